// Capture from a WASAPI endpoint in shared mode, event-driven: the frames
// arrive in the engine's mix format (usually 32-bit float) at the rate the
// endpoint runs at, which no --rate can change without resampling, so a
// --rate that differs is refused rather than converted.
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <propidl.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "files/open_file.h"
#include "meter/capture/capture_format.h"
#include "meter/capture/device_backends.h"

namespace vorelspin::meter {
namespace {

// The engine's buffer, in 100-ns units: half a second of room to fall behind.
constexpr REFERENCE_TIME kBufferDuration = 5000000;
// How long a wait for a packet lasts before the stop is looked at again.
constexpr DWORD kStopPollMilliseconds = 100;

// PKEY_Device_FriendlyName, spelled out: the header's definition needs the
// GUID library that the Windows package does not link.
constexpr PROPERTYKEY kFriendlyName = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};

// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT's first field; the rest is every
// wrapped format tag's.
constexpr unsigned long kSubtypeFloat = 3;

Failure unreadable(const std::string& source, const std::string& what) {
    return Failure{FailureKind::unreadable, source + ": " + what};
}

// The cast makes the signed HRESULT print as the eight hex digits Windows documents, such as
// 0x88890004. With the prefix and the terminator that takes 11 of the 16 characters.
std::string hresultText(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

// A COM pointer released at the end of its scope.
template <typename T>
class ComPtr {
  public:
    ComPtr() = default;
    // A copy would release the same reference twice, so ownership can only be moved.
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    // The moved-from pointer is emptied, which leaves exactly one owner to call Release.
    ComPtr(ComPtr&& other) noexcept : pointer_(other.pointer_) { other.pointer_ = nullptr; }
    ~ComPtr() {
        if (pointer_ != nullptr) {
            pointer_->Release();
        }
    }
    T* operator->() const { return pointer_; }
    T* get() const { return pointer_; }
    // For calls that hand back a new reference. The old pointer is overwritten without a Release,
    // so this is to be used on an empty ComPtr only.
    T** out() { return &pointer_; }
    void** outVoid() { return reinterpret_cast<void**>(&pointer_); }

  private:
    T* pointer_ = nullptr;
};

// COM for this thread, as long as the source or the listing needs it. A
// thread that has COM in another mode already keeps it.
class ComApartment {
  public:
    ComApartment() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        // Every successful CoInitializeEx, S_FALSE for a thread already initialized included,
        // needs its own CoUninitialize. A failed one, as when the thread is in another mode, must
        // not be balanced, or it would undo someone else's initialization. Both calls count per
        // thread, so the object has to be destroyed on the thread that made it.
        if (SUCCEEDED(result_)) {
            CoUninitialize();
        }
    }

  private:
    HRESULT result_;
};

struct CoTaskFree {
    void operator()(void* memory) const { CoTaskMemFree(memory); }
};

// Fits the handle CreateEventW returns, which is null on failure, so that unique_ptr's own null
// test tells whether there is anything to close.
struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};

// Gives an empty string when the name cannot be had: a missing name only makes messages and
// listings poorer and stops neither.
std::string friendlyName(IMMDevice* device) {
    ComPtr<IPropertyStore> properties;
    if (FAILED(device->OpenPropertyStore(STGM_READ, properties.out()))) {
        return "";
    }
    PROPVARIANT value;
    PropVariantInit(&value);
    std::string name;
    if (SUCCEEDED(properties->GetValue(kFriendlyName, &value)) && value.vt == VT_LPWSTR &&
        value.pwszVal != nullptr) {
        // wchar_t is 16 bits on Windows, so the text can be viewed as UTF-16. It is converted into
        // a string of its own before PropVariantClear frees the original.
        name = files::utf8FromUtf16(std::u16string_view(
            reinterpret_cast<const char16_t*>(value.pwszVal), std::wcslen(value.pwszVal)));
    }
    PropVariantClear(&value);
    return name;
}

// COM must already be initialized on this thread, so both callers construct a ComApartment before
// calling.
Result<ComPtr<IMMDeviceEnumerator>> deviceEnumerator(const std::string& source) {
    ComPtr<IMMDeviceEnumerator> enumerator;
    const HRESULT created = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                             __uuidof(IMMDeviceEnumerator), enumerator.outVoid());
    if (FAILED(created)) {
        return unreadable(
            source, "the system's audio devices cannot be listed (" + hresultText(created) + ")");
    }
    return enumerator;
}

// The endpoint --list-devices numbers `endpoint`, or the default one.
Result<ComPtr<IMMDevice>> findEndpoint(IMMDeviceEnumerator* enumerator, std::optional<int> endpoint,
                                       const std::string& source) {
    ComPtr<IMMDevice> device;
    if (!endpoint) {
        const HRESULT found = enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, device.out());
        if (FAILED(found)) {
            return unreadable(
                source, "this machine has no default capture device (" + hresultText(found) + ")");
        }
        return device;
    }
    ComPtr<IMMDeviceCollection> endpoints;
    UINT count = 0;
    // The same query, for active capture endpoints, as listWasapiDevices makes, so the numbers
    // agree as long as no device comes or goes in between. If it fails, the count of 0 leads to
    // the refusal below.
    if (FAILED(enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, endpoints.out())) ||
        FAILED(endpoints->GetCount(&count))) {
        count = 0;
    }
    // Numbers run from 0 to count - 1: with 2 devices, 2 is refused. A negative number would wrap
    // to a huge UINT and be refused as well.
    if (static_cast<UINT>(*endpoint) >= count) {
        return unreadable(source, "no such capture device: this machine has " +
                                      std::to_string(count) +
                                      " (--list-devices lists those there are)");
    }
    if (FAILED(endpoints->Item(static_cast<UINT>(*endpoint), device.out()))) {
        return unreadable(source, "the capture device cannot be opened");
    }
    return device;
}

// The mix format as the layout the format chunk describes.
Result<SampleLayout> mixLayout(const WAVEFORMATEX& mix, const std::string& source) {
    SampleLayout layout;
    layout.channelCount = mix.nChannels;
    layout.sampleRate = mix.nSamplesPerSec;
    // The container size, whereas validBits may be narrowed below: 24 valid bits in a 32-bit
    // container give 4 bytes and 24 bits.
    layout.bytesPerSample = mix.wBitsPerSample / 8;
    layout.validBits = mix.wBitsPerSample;
    bool isFloat = mix.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    // The extensible structure adds 22 bytes to the 18 of WAVEFORMATEX, and cbSize must promise
    // them before the cast reads that far.
    if (mix.wFormatTag == WAVE_FORMAT_EXTENSIBLE && mix.cbSize >= 22) {
        const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(mix);
        isFloat = extensible.SubFormat.Data1 == kSubtypeFloat;
        // A zero here names no bit count, so the container's full width stands.
        if (extensible.Samples.wValidBitsPerSample != 0) {
            layout.validBits = extensible.Samples.wValidBitsPerSample;
        }
    }
    layout.encoding = isFloat ? SampleEncoding::ieeeFloat : SampleEncoding::pcmInteger;
    // Fewer than 8 bits divide down to 0 bytes. Zero channels or zero bytes would make the frame
    // size 0, by which read() divides.
    if (layout.channelCount < 1 || layout.bytesPerSample < 1) {
        return unreadable(source, "gives a mix format of " + std::to_string(mix.nChannels) +
                                      " channels of " + std::to_string(mix.wBitsPerSample) +
                                      " bits, which no recording holds");
    }
    return layout;
}

class WasapiSource final : public CaptureSource {
  public:
    WasapiSource(std::string name, CaptureFormat format)
        : name_(std::move(name)), format_(std::move(format)) {}

    // Each step runs only if those before it succeeded, so `result` keeps the first error for the
    // one report at the end. WASAPI fixes the order: the client is initialized before it takes an
    // event or gives a service, and an event-driven stream needs its event before Start. `mix`
    // must be the format that format_ was made from, since packets are copied without conversion.
    Result<Done> start(IMMDevice* device, const WAVEFORMATEX* mix) {
        HRESULT result =
            device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client_.outVoid());
        if (SUCCEEDED(result)) {
            result =
                client_->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                                    kBufferDuration, 0, mix, nullptr);
        }
        if (SUCCEEDED(result)) {
            // An auto-reset event, at first unsignaled: a signal that comes before the wait is
            // kept until one wait consumes it.
            event_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
            result = event_ ? client_->SetEventHandle(event_.get()) : E_OUTOFMEMORY;
        }
        if (SUCCEEDED(result)) {
            result = client_->GetService(__uuidof(IAudioCaptureClient), capture_.outVoid());
        }
        if (SUCCEEDED(result)) {
            result = client_->Start();
        }
        if (FAILED(result)) {
            return failure(result, "cannot start capturing");
        }
        return Done{};
    }

    // Stops the stream while its event and interfaces still exist; the members are released after
    // this body. The client is null when start() failed at Activate.
    ~WasapiSource() override {
        if (client_.get() != nullptr) {
            client_->Stop();
        }
    }

    std::string name() const override { return name_; }
    const CaptureFormat& format() const override { return format_; }

    Result<std::size_t> read(std::span<unsigned char> bytes, std::size_t maxFrames) override {
        const std::size_t frameBytes = format_.bytesPerFrame();
        maxFrames = std::min(maxFrames, bytes.size() / frameBytes);
        // The stop is checked before every attempt, so a silent device holds up a requested stop
        // for about one poll at most.
        while (maxFrames > 0 && !captureStopRequested()) {
            if (pending_.empty()) {
                Result<bool> took = takePacket();
                if (!took) {
                    return took.failure();
                }
                if (!took.value()) {
                    // A timeout and a signal are treated alike, because the loop asks for a packet
                    // again either way. A packet arriving between the empty check and this wait
                    // has already signaled the event, so it is not slept through.
                    WaitForSingleObject(event_.get(), kStopPollMilliseconds);
                    continue;
                }
            }
            // A packet may exceed the caller's room, and the rest waits in pending_. With 480
            // frames pending and maxFrames 256, this call returns 256 and the next returns 224
            // without asking the device.
            const std::size_t frames = std::min(maxFrames, pending_.size() / frameBytes);
            std::copy_n(pending_.begin(), frames * frameBytes, bytes.begin());
            pending_.erase(pending_.begin(),
                           pending_.begin() + static_cast<std::ptrdiff_t>(frames * frameBytes));
            return frames;
        }
        return std::size_t{0};
    }

  private:
    // One packet of the engine, copied whole: WASAPI releases a packet all
    // at once. False when none is waiting.
    Result<bool> takePacket() {
        UINT32 waiting = 0;
        HRESULT result = capture_->GetNextPacketSize(&waiting);
        if (FAILED(result)) {
            return failure(result, "cannot be read");
        }
        if (waiting == 0) {
            return false;
        }
        BYTE* data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        result = capture_->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
        if (FAILED(result)) {
            return failure(result, "cannot be read");
        }
        // The first packet after the start may carry the flag for the
        // stream's own beginning; any later one is audio lost, which would
        // read as a jump of the tone's phase, a false flutter.
        if ((flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY) != 0 && started_) {
            capture_->ReleaseBuffer(frames);
            return unreadable(name_,
                              "capture overrun: audio was lost (the meter did not read "
                              "the device in time)");
        }
        started_ = true;
        const std::size_t count = static_cast<std::size_t>(frames) * format_.bytesPerFrame();
        // With this flag the packet's data is to be ignored, yet its frames still count: leaving
        // them out would shorten the recording and shift all that follows. Zeros take their place.
        if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0) {
            pending_.assign(count, 0);
        } else {
            pending_.assign(data, data + count);
        }
        capture_->ReleaseBuffer(frames);
        return true;
    }

    // An unplugged or disabled device gets plain words; any other error keeps its code so that it
    // can be looked up.
    Failure failure(HRESULT result, const std::string& what) const {
        if (result == AUDCLNT_E_DEVICE_INVALIDATED) {
            return unreadable(name_, "the device has gone away");
        }
        return unreadable(name_, what + " (" + hresultText(result) + ")");
    }

    // Declared first so that it is destroyed last: the COM interfaces below must be released
    // before COM is shut down on this thread.
    ComApartment apartment_;
    std::string name_;
    CaptureFormat format_;
    ComPtr<IAudioClient> client_;
    ComPtr<IAudioCaptureClient> capture_;
    std::unique_ptr<void, HandleCloser> event_;
    // Whole frames taken from the engine and not yet handed out.
    std::vector<unsigned char> pending_;
    bool started_ = false;
};

// The reverse of wasapiEndpoint: 2 becomes "wasapi:2", which --live accepts again.
std::string endpointWord(std::optional<int> endpoint) {
    return endpoint ? "wasapi:" + std::to_string(*endpoint) : std::string("wasapi");
}

}  // namespace

Result<std::unique_ptr<CaptureSource>> openWasapiSource(std::optional<int> endpoint,
                                                        const CaptureRequest& request) {
    // Declared before every COM pointer here, so it outlives them. The source initializes COM for
    // itself before this one ends, so COM stays up in between.
    const ComApartment apartment;
    const std::string word = endpointWord(endpoint);
    Result<ComPtr<IMMDeviceEnumerator>> enumerator = deviceEnumerator(word);
    if (!enumerator) {
        return enumerator.failure();
    }
    Result<ComPtr<IMMDevice>> device = findEndpoint(enumerator.value().get(), endpoint, word);
    if (!device) {
        return device.failure();
    }
    const std::string name = word + " (" + friendlyName(device.value().get()) + ")";
    // Used only to ask for the mix format. The source activates a client of its own in start(), as
    // its name and format must be settled before it is constructed.
    ComPtr<IAudioClient> probe;
    WAVEFORMATEX* mixFormat = nullptr;
    HRESULT result =
        device.value()->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, probe.outVoid());
    if (SUCCEEDED(result)) {
        result = probe->GetMixFormat(&mixFormat);
    }
    if (FAILED(result)) {
        return unreadable(name, "gives no capture format (" + hresultText(result) + ")");
    }
    // GetMixFormat allocates the structure with COM's allocator, so it is freed by CoTaskMemFree.
    // It has to live until start() has passed it to Initialize.
    const std::unique_ptr<WAVEFORMATEX, CoTaskFree> mix(mixFormat);
    Result<SampleLayout> layout = mixLayout(*mix, name);
    if (!layout) {
        return layout.failure();
    }
    // Shared mode captures at the engine's rate and channels; another rate
    // would need resampling, which would change the speed being measured.
    if (request.sampleRate && *request.sampleRate != layout.value().sampleRate) {
        return unreadable(name, "the device runs at " + std::to_string(layout.value().sampleRate) +
                                    " Hz, not the " + std::to_string(*request.sampleRate) +
                                    " Hz --rate asks for (set the rate in the system's sound "
                                    "settings, or leave --rate out)");
    }
    // A channel count left out of the request accepts whatever the endpoint gives.
    if (request.channelCount && *request.channelCount != layout.value().channelCount) {
        return unreadable(name, "the device gives " + std::to_string(layout.value().channelCount) +
                                    " channels, not " + std::to_string(*request.channelCount));
    }
    Result<CaptureFormat> format = captureFormatFor(name, layout.value());
    if (!format) {
        return format.failure();
    }
    auto source = std::make_unique<WasapiSource>(name, std::move(format.value()));
    Result<Done> started = source->start(device.value().get(), mix.get());
    // Returning here destroys the source, which stops and releases whatever start() had already
    // set up.
    if (!started) {
        return started.failure();
    }
    return std::unique_ptr<CaptureSource>(std::move(source));
}

Result<std::vector<CaptureDevice>> listWasapiDevices() {
    const ComApartment apartment;
    std::vector<CaptureDevice> devices;
    Result<ComPtr<IMMDeviceEnumerator>> enumerator = deviceEnumerator("wasapi");
    if (!enumerator) {
        return devices;  // no audio system: no devices
    }
    ComPtr<IMMDeviceCollection> endpoints;
    UINT count = 0;
    if (FAILED(enumerator.value()->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE,
                                                      endpoints.out())) ||
        FAILED(endpoints->GetCount(&count))) {
        return devices;
    }
    for (UINT i = 0; i < count; ++i) {
        ComPtr<IMMDevice> device;
        // An endpoint that cannot be opened is left out, but the others keep their own index: if 1
        // fails, the list shows 0 and 2, the numbers findEndpoint expects.
        if (SUCCEEDED(endpoints->Item(i, device.out()))) {
            devices.push_back({"wasapi:" + std::to_string(i), friendlyName(device.get())});
        }
    }
    return devices;
}

}  // namespace vorelspin::meter
