// Capture from an ALSA device: interleaved frames at exactly the rate and
// channels asked, in the widest integer format the device takes, read a
// period at a time while the stop is looked at between short waits.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "meter/capture/capture_format.h"
#include "meter/capture/device_backends.h"

namespace vorelspin::meter {
namespace {

constexpr std::uint32_t kDefaultRate = 48000;
constexpr int kDefaultChannels = 2;
// A period of 50 ms keeps each reading of a live display fresh; a buffer of
// half a second gives the session room to fall behind for a moment without
// losing audio.
constexpr unsigned int kPeriodMicroseconds = 50000;
constexpr unsigned int kBufferMicroseconds = 500000;
// How long a wait for a period lasts before the stop is looked at again.
constexpr int kStopPollMilliseconds = 100;

// The formats asked for, widest first; the format chunk then says which one
// the device gave. A device's own resolution is kept where it has one.
struct DeviceFormat {
    snd_pcm_format_t alsa;
    SampleEncoding encoding;
    int bytesPerSample;
    const char* name;
};
constexpr std::array<DeviceFormat, 4> kFormats = {{
    {SND_PCM_FORMAT_S32_LE, SampleEncoding::pcmInteger, 4, "S32_LE"},
    {SND_PCM_FORMAT_S24_3LE, SampleEncoding::pcmInteger, 3, "S24_3LE"},
    {SND_PCM_FORMAT_S16_LE, SampleEncoding::pcmInteger, 2, "S16_LE"},
    {SND_PCM_FORMAT_FLOAT_LE, SampleEncoding::ieeeFloat, 4, "FLOAT_LE"},
}};

// ALSA prints its own errors to standard error ("ALSA lib pcm.c:2666:
// Unknown PCM nosuch"); the meter says each failure once, in its own words.
void quietAlsaError(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsaErrors() {
    snd_lib_error_set_handler(quietAlsaError);
}

Failure unreadable(const std::string& source, const std::string& what) {
    return Failure{FailureKind::unreadable, source + ": " + what};
}

std::string alsaReason(int error) {
    return snd_strerror(error);
}

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

struct HwParamsFree {
    void operator()(snd_pcm_hw_params_t* params) const { snd_pcm_hw_params_free(params); }
};
using HwParams = std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree>;

std::string rangeText(unsigned int lowest, unsigned int highest, const char* unit) {
    return lowest == highest ? std::to_string(lowest) + unit
                             : std::to_string(lowest) + " to " + std::to_string(highest) + unit;
}

// The rate, channels and format, each exactly as asked or refused with what
// the device offers instead: a rate other than the one asked would be
// measured as a wrong speed.
Result<SampleLayout> negotiate(snd_pcm_t* pcm, snd_pcm_hw_params_t* params,
                               const std::string& source, const CaptureRequest& request) {
    const std::uint32_t rate = request.sampleRate.value_or(kDefaultRate);
    const int channels = request.channelCount.value_or(kDefaultChannels);
    int error = snd_pcm_hw_params_any(pcm, params);
    if (error < 0) {
        return unreadable(source, "gives no capture configuration: " + alsaReason(error));
    }
    // No resampling by a plug device: the samples must be the device's own.
    snd_pcm_hw_params_set_rate_resample(pcm, params, 0);
    error = snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (error < 0) {
        return unreadable(source, "cannot capture interleaved frames: " + alsaReason(error));
    }
    unsigned int lowest = 0;
    unsigned int highest = 0;
    if (channels < 1 ||
        snd_pcm_hw_params_test_channels(pcm, params, static_cast<unsigned int>(channels)) < 0) {
        snd_pcm_hw_params_get_channels_min(params, &lowest);
        snd_pcm_hw_params_get_channels_max(params, &highest);
        return unreadable(source, "cannot capture " + std::to_string(channels) +
                                      " channels: it offers " + rangeText(lowest, highest, ""));
    }
    snd_pcm_hw_params_set_channels(pcm, params, static_cast<unsigned int>(channels));
    if (snd_pcm_hw_params_test_rate(pcm, params, rate, 0) < 0) {
        int dir = 0;
        snd_pcm_hw_params_get_rate_min(params, &lowest, &dir);
        snd_pcm_hw_params_get_rate_max(params, &highest, &dir);
        return unreadable(source, "cannot capture at " + std::to_string(rate) + " Hz: it offers " +
                                      rangeText(lowest, highest, " Hz") +
                                      " (give one of those with --rate)");
    }
    snd_pcm_hw_params_set_rate(pcm, params, rate, 0);
    const auto format = std::find_if(kFormats.begin(), kFormats.end(), [&](const DeviceFormat& f) {
        return snd_pcm_hw_params_test_format(pcm, params, f.alsa) == 0;
    });
    if (format == kFormats.end()) {
        return unreadable(source,
                          "offers none of the sample formats S32_LE, S24_3LE, S16_LE or "
                          "FLOAT_LE at " +
                              std::to_string(rate) + " Hz");
    }
    snd_pcm_hw_params_set_format(pcm, params, format->alsa);
    unsigned int period = kPeriodMicroseconds;
    unsigned int buffer = kBufferMicroseconds;
    int dir = 0;
    snd_pcm_hw_params_set_buffer_time_near(pcm, params, &buffer, &dir);
    snd_pcm_hw_params_set_period_time_near(pcm, params, &period, &dir);
    error = snd_pcm_hw_params(pcm, params);
    if (error < 0) {
        return unreadable(source, "refuses " + std::to_string(channels) + " channels of " +
                                      format->name + " at " + std::to_string(rate) +
                                      " Hz: " + alsaReason(error));
    }
    SampleLayout layout{format->encoding, channels, format->bytesPerSample,
                        8 * format->bytesPerSample, rate};
    // A card whose converter gives 24 bits in a 32-bit container says so.
    const int significant = snd_pcm_hw_params_get_sbits(params);
    if (format->encoding == SampleEncoding::pcmInteger && significant > 0 &&
        significant < layout.validBits) {
        layout.validBits = significant;
    }
    return layout;
}

class AlsaSource final : public CaptureSource {
  public:
    AlsaSource(PcmHandle pcm, std::string name, CaptureFormat format)
        : pcm_(std::move(pcm)), name_(std::move(name)), format_(std::move(format)) {}

    std::string name() const override { return name_; }
    const CaptureFormat& format() const override { return format_; }

    Result<std::size_t> read(std::span<unsigned char> bytes, std::size_t maxFrames) override {
        maxFrames = std::min(maxFrames, bytes.size() / format_.bytesPerFrame());
        while (maxFrames > 0 && !captureStopRequested()) {
            const int ready = snd_pcm_wait(pcm_.get(), kStopPollMilliseconds);
            if (ready == 0 || ready == -EINTR) {
                continue;
            }
            const snd_pcm_sframes_t got =
                ready < 0 ? ready
                          : snd_pcm_readi(pcm_.get(), bytes.data(),
                                          static_cast<snd_pcm_uframes_t>(maxFrames));
            if (got > 0) {
                return static_cast<std::size_t>(got);
            }
            if (got == 0 || got == -EAGAIN || got == -EINTR) {
                continue;
            }
            return failure(static_cast<int>(got));
        }
        return std::size_t{0};
    }

  private:
    // An overrun or a suspend loses audio, and a gap in the tone reads as a
    // jump of its phase, a false flutter: the session ends rather than
    // measure across it.
    Failure failure(int error) const {
        if (error == -EPIPE) {
            return unreadable(name_,
                              "capture overrun: audio was lost (the meter did not read "
                              "the device in time)");
        }
        if (error == -ESTRPIPE) {
            return unreadable(name_, "the device was suspended: audio was lost");
        }
        if (error == -ENODEV || error == -EBADFD) {
            return unreadable(name_, "the device has gone away");
        }
        return unreadable(name_, "cannot be read: " + alsaReason(error));
    }

    PcmHandle pcm_;
    std::string name_;
    CaptureFormat format_;
};

}  // namespace

Result<std::unique_ptr<CaptureSource>> openAlsaSource(const std::string& device,
                                                      const CaptureRequest& request) {
    silenceAlsaErrors();
    const std::string source = "alsa:" + device;
    snd_pcm_t* opened = nullptr;
    const int error = snd_pcm_open(&opened, device.c_str(), SND_PCM_STREAM_CAPTURE, 0);
    if (error < 0) {
        return unreadable(source, "cannot be opened for capture: " + alsaReason(error) +
                                      " (--list-devices lists the devices there are)");
    }
    PcmHandle pcm(opened);
    snd_pcm_hw_params_t* allocated = nullptr;
    if (snd_pcm_hw_params_malloc(&allocated) < 0) {
        return unreadable(source, "cannot be configured: out of memory");
    }
    HwParams params(allocated);
    Result<SampleLayout> layout = negotiate(pcm.get(), params.get(), source, request);
    if (!layout) {
        return layout.failure();
    }
    Result<CaptureFormat> format = captureFormatFor(source, layout.value());
    if (!format) {
        return format.failure();
    }
    const int started = snd_pcm_start(pcm.get());
    if (started < 0) {
        return unreadable(source, "cannot start capturing: " + alsaReason(started));
    }
    return std::unique_ptr<CaptureSource>(
        std::make_unique<AlsaSource>(std::move(pcm), source, std::move(format.value())));
}

Result<std::vector<CaptureDevice>> listAlsaDevices() {
    silenceAlsaErrors();
    void** hints = nullptr;
    std::vector<CaptureDevice> devices;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0) {
        return devices;  // no cards, no configuration: nothing to list
    }
    for (void** hint = hints; *hint != nullptr; ++hint) {
        char* name = snd_device_name_get_hint(*hint, "NAME");
        char* description = snd_device_name_get_hint(*hint, "DESC");
        char* direction = snd_device_name_get_hint(*hint, "IOID");
        // No IOID: the device both plays and captures.
        if (name != nullptr && (direction == nullptr || std::strcmp(direction, "Input") == 0)) {
            std::string text = description != nullptr ? description : "";
            std::replace(text.begin(), text.end(), '\n', ' ');
            devices.push_back({std::string("alsa:") + name, text});
        }
        std::free(name);
        std::free(description);
        std::free(direction);
    }
    snd_device_name_free_hint(hints);
    return devices;
}

}  // namespace vorelspin::meter
