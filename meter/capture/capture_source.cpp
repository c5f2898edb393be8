// Which source a --live word names, the stop every source listens for, and
// the devices of every interface this build has.
#include "meter/capture/capture_source.h"

#include <atomic>
#include <charconv>
#include <optional>
#include <string_view>

#include "meter/capture/device_backends.h"
#include "meter/capture/wav_pipe_source.h"
#include "meter/wav/sample_decoding.h"

namespace vorelspin::meter {
namespace {

// Set from a signal handler or Windows' console-control thread: only a
// lock-free atomic may be touched there.
std::atomic<bool> stopRequested{false};
// The build fails where this atomic would take a lock, since a handler that interrupted the lock's
// holder would wait for it forever.
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr std::string_view kAlsaPrefix = "alsa:";
constexpr std::string_view kWasapiName = "wasapi";

// The openers here report an unbuilt interface or an unknown word with this kind, so a caller
// handles both like a device that cannot be opened.
Failure unreadable(const std::string& what) {
    return Failure{FailureKind::unreadable, what};
}

Result<std::unique_ptr<CaptureSource>> openStandardInputSource(const CaptureRequest& request) {
    Result<std::unique_ptr<ByteStream>> input = standardInputBytes();
    if (!input) {
        return input.failure();
    }
    return openWavPipeSource(std::move(input.value()), "standard input", request);
}

Result<std::unique_ptr<CaptureSource>> openAlsa(std::string_view device,
                                                const CaptureRequest& request) {
#ifdef VORELSPIN_HAVE_ALSA
    // A bare "alsa:" leaves an empty device after the prefix is cut, and ALSA is then asked for
    // its "default" device.
    return openAlsaSource(device.empty() ? std::string("default") : std::string(device), request);
#else
    (void)device;
    (void)request;
    return unreadable("ALSA capture was not built into this vorelspin-meter");
#endif
}

// "wasapi" or "wasapi:N"; nullopt for any other word, so that it is refused
// as an unknown source.
std::optional<std::optional<int>> wasapiEndpoint(std::string_view source) {
    // The outer optional says whether the word is a WASAPI one at all, the inner whether it
    // carries a number. Here the inner one is empty, which means the default endpoint, and must
    // not be confused with the nullopt returned below.
    if (source == kWasapiName) {
        return std::optional<int>{};
    }
    // At least one character must follow the colon: "wasapi:" has 7 characters, fewer than the 8
    // required, and is refused. The size is tested before the colon's place is indexed.
    if (!source.starts_with(kWasapiName) || source.size() < kWasapiName.size() + 2 ||
        source[kWasapiName.size()] != ':') {
        return std::nullopt;
    }
    const std::string_view digits = source.substr(kWasapiName.size() + 1);
    int endpoint = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), endpoint);
    // The whole tail must be a number from 0 up. "2x" stops at the x, "99999999999" overflows an
    // int, and "-1" parses but is negative; each is refused.
    if (error != std::errc{} || end != digits.data() + digits.size() || endpoint < 0) {
        return std::nullopt;
    }
    return std::optional<int>{endpoint};
}

Result<std::unique_ptr<CaptureSource>> openWasapi(std::optional<int> endpoint,
                                                  const CaptureRequest& request) {
#ifdef _WIN32
    return openWasapiSource(endpoint, request);
#else
    (void)endpoint;
    (void)request;
    return unreadable("WASAPI capture is built only into the Windows vorelspin-meter");
#endif
}

}  // namespace

Result<std::unique_ptr<CaptureSource>> openCaptureSource(const std::string& source,
                                                         const CaptureRequest& request) {
    if (source == "-") {
        return openStandardInputSource(request);
    }
    if (std::string_view(source).starts_with(kAlsaPrefix)) {
        return openAlsa(std::string_view(source).substr(kAlsaPrefix.size()), request);
    }
    if (const std::optional<std::optional<int>> endpoint = wasapiEndpoint(source)) {
        return openWasapi(*endpoint, request);
    }
    return unreadable("unknown live source '" + source + "': use -, alsa:DEVICE or wasapi[:N]");
}

// Nothing clears the flag again, so one request ends every later read in this process too. Relaxed
// order is enough because the flag publishes no other data.
void requestCaptureStop() {
    stopRequested.store(true, std::memory_order_relaxed);
}

bool captureStopRequested() {
    return stopRequested.load(std::memory_order_relaxed);
}

std::vector<std::string> captureInterfaces() {
    std::vector<std::string> interfaces;
#ifdef VORELSPIN_HAVE_ALSA
    interfaces.emplace_back("ALSA");
#endif
#ifdef _WIN32
    interfaces.emplace_back("WASAPI");
#endif
    return interfaces;
}

Result<std::vector<CaptureDevice>> listCaptureDevices() {
    std::vector<CaptureDevice> devices;
    using Lister = Result<std::vector<CaptureDevice>> (*)();
    // The closing nullptr keeps the array from being empty in a build with neither interface,
    // which C++ does not allow, and it ends the loop below.
    const Lister listers[] = {
#ifdef VORELSPIN_HAVE_ALSA
        listAlsaDevices,
#endif
#ifdef _WIN32
        listWasapiDevices,
#endif
        nullptr,
    };
    for (const Lister list : listers) {
        if (list == nullptr) {
            break;
        }
        Result<std::vector<CaptureDevice>> listed = list();
        // One interface's failure discards what earlier ones listed, so a lister that merely finds
        // nothing has to return an empty list.
        if (!listed) {
            return listed.failure();
        }
        devices.insert(devices.end(), listed.value().begin(), listed.value().end());
    }
    return devices;
}

Result<Done> decodeFrames(const WavFormat& format, std::span<const unsigned char> bytes,
                          std::size_t frames, std::uint64_t firstFrame,
                          std::span<double> interleaved) {
    const std::size_t channels = static_cast<std::size_t>(format.channelCount);
    const std::size_t frameBytes = channels * static_cast<std::size_t>(format.bytesPerSample);
    // The zero test comes first because it also rules out zero channels, by which the last test
    // divides. Dividing the sizes, rather than multiplying the frames, keeps a huge frame count
    // from overflowing: 4800 bytes at 2 channels of 3 bytes hold 800 frames.
    if (frameBytes == 0 || bytes.size() / frameBytes < frames ||
        interleaved.size() / channels < frames) {
        return Failure{FailureKind::unreadable,
                       "live audio: " + std::to_string(frames) +
                           " frames do not fit the buffers they are decoded between"};
    }
    const std::size_t samples = frames * channels;
    decodeSamples(format.encoding, format.bytesPerSample, bytes.data(), samples,
                  interleaved.data());
    // Only float samples can be NaN or infinite, so integer ones skip this scan. It looks at the
    // decoded samples alone, as the caller's buffer may be longer.
    if (format.encoding == SampleEncoding::ieeeFloat) {
        const std::optional<std::size_t> bad =
            firstSampleNotALevel(interleaved.first(samples), channels, {});
        if (bad) {
            // The flat index is split into frame and channel: index 7 of 2 channels with
            // firstFrame 1000 is frame 1003, channel 1.
            return sampleNotALevel("live audio", interleaved[*bad], firstFrame + *bad / channels,
                                   static_cast<int>(*bad % channels));
        }
    }
    return Done{};
}

}  // namespace vorelspin::meter
