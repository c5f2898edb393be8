// The session's threads: the source's reader hands blocks over a bounded
// queue; this thread records, decodes, measures and draws them. Ctrl-C asks
// the source to stop: what it has read is recorded and measured whole. A
// second Ctrl-C ends at once, once the recording's header is written.
#include "meter/live/live_session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "files/open_file.h"
#include "meter/live/live_display.h"
#include "meter/live/live_meter.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace vorelspin::meter {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "vorelspin-meter: ";
constexpr int kExitUnreadable = 1;
constexpr int kExitUnmeasurable = 2;

// Blocks read ahead of the measuring, at most: a stream read at full speed
// waits for the measuring rather than filling the memory.
constexpr std::size_t kQueuedBlocks = 64;
// How often the measuring thread looks for a second Ctrl-C while it waits.
constexpr std::chrono::milliseconds kInterruptPoll{50};

// What the interrupt handler may touch: lock-free atomics, and the
// temporary recording's name, set before the handler is installed.
std::atomic<int> gInterrupts{0};
std::atomic<bool> gHeaderWritten{false};
std::atomic<bool> gSessionDone{false};
#ifdef _WIN32
std::wstring gTemporaryPath;
#else
std::string gTemporaryPath;
#endif

// The second interrupt, once the header is written, ends the program at
// once: only async-signal-safe calls from here.
void endAtOnce() {
    if (!gTemporaryPath.empty()) {
#ifdef _WIN32
        DeleteFileW(gTemporaryPath.c_str());
#else
        unlink(gTemporaryPath.c_str());
#endif
    }
#ifdef _WIN32
    ExitProcess(kExitUnmeasurable);
#else
    _exit(kExitUnmeasurable);
#endif
}

void interrupted() {
    const int count = gInterrupts.fetch_add(1) + 1;
    if (count == 1) {
        requestCaptureStop();
    } else if (gHeaderWritten.load()) {
        endAtOnce();
    }
}

#ifdef _WIN32
BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    interrupted();
    if (event == CTRL_CLOSE_EVENT) {
        // The console ends the process when this returns (and after 5 s in
        // any case): the session gets that long to write its figures.
        for (int waited = 0; waited < 90 && !gSessionDone.load(); ++waited) {
            Sleep(50);
        }
    }
    return TRUE;
}
#else
extern "C" void onInterruptSignal(int) {
    interrupted();
}
#endif

// While it lives, Ctrl-C (and on Windows Ctrl-Break and the console's
// close) ends the session instead of the program.
class InterruptHandler {
  public:
    explicit InterruptHandler(const LiveSessionSettings& settings) {
        gInterrupts = 0;
        gHeaderWritten = false;
        gSessionDone = false;
        if (settings.temporaryRecording) {
#ifdef _WIN32
            gTemporaryPath = files::pathFromUtf8(settings.recordingPath).wstring();
#else
            gTemporaryPath = settings.recordingPath;
#endif
        }
#ifdef _WIN32
        SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
        // Without SA_RESTART, so that a read blocked in the source returns.
        struct sigaction action {};
        action.sa_handler = onInterruptSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGINT, &action, &earlier_);
        // A copy of the recording into a pipe whose reader has gone then
        // fails as a write, named, instead of ending the program with the
        // session's figures unmeasured and its temporary recording left.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &earlierPipe_);
#endif
    }
    InterruptHandler(const InterruptHandler&) = delete;
    InterruptHandler& operator=(const InterruptHandler&) = delete;
    ~InterruptHandler() {
        gSessionDone = true;
#ifdef _WIN32
        SetConsoleCtrlHandler(onConsoleEvent, FALSE);
#else
        sigaction(SIGINT, &earlier_, nullptr);
        sigaction(SIGPIPE, &earlierPipe_, nullptr);
#endif
        gTemporaryPath.clear();
    }

    static bool endsAtOnce() {
        return gInterrupts.load() >= 2;
    }
    static void headerWritten() {
        gHeaderWritten = true;
    }

  private:
#ifndef _WIN32
    struct sigaction earlier_ {};
    struct sigaction earlierPipe_ {};
#endif
};

// A block of whole frames as the source gave them.
struct Block {
    std::vector<unsigned char> bytes;
    std::size_t frames = 0;
};

// The reader's blocks, in order; its end, with the failure that ended it.
class BlockQueue {
  public:
    // False once the queue is closed: the reader then stops.
    bool push(Block block) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return closed_ || blocks_.size() < kQueuedBlocks; });
        if (closed_) {
            return false;
        }
        blocks_.push_back(std::move(block));
        ready_.notify_one();
        return true;
    }
    void end(std::optional<Failure> failure) {
        const std::lock_guard lock(mutex_);
        ended_ = true;
        failure_ = std::move(failure);
        ready_.notify_one();
    }
    void close() {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        room_.notify_all();
    }

    enum class Next { block, end, waiting };
    // Waits up to `timeout` for the next block or the end.
    Next pop(Block& block, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_for(lock, timeout, [&] { return !blocks_.empty() || ended_; })) {
            return Next::waiting;
        }
        if (blocks_.empty()) {
            return Next::end;
        }
        block = std::move(blocks_.front());
        blocks_.pop_front();
        room_.notify_one();
        return Next::block;
    }
    std::optional<Failure> failure() const {
        const std::lock_guard lock(mutex_);
        return failure_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<Block> blocks_;
    bool ended_ = false;
    bool closed_ = false;
    std::optional<Failure> failure_;
};

void readSource(CaptureSource& source, std::size_t blockFrames, BlockQueue& queue) {
    const std::size_t bytesPerFrame = source.format().bytesPerFrame();
    while (true) {
        Block block;
        block.bytes.resize(blockFrames * bytesPerFrame);
        Result<std::size_t> read = source.read(block.bytes, blockFrames);
        if (!read) {
            queue.end(read.failure());
            return;
        }
        if (read.value() == 0) {
            queue.end(std::nullopt);
            return;
        }
        block.frames = read.value();
        block.bytes.resize(block.frames * bytesPerFrame);
        if (!queue.push(std::move(block))) {
            return;
        }
    }
}

// The live figures of a channel hold a few MiB and a screen has room for
// few: beyond these, --channel picks one, and the final figures have all.
constexpr int kMostLiveChannels = 8;

std::vector<int> followedChannels(const LiveSessionSettings& settings, int channelCount) {
    std::vector<int> channels;
    if (settings.channel) {
        channels.push_back(*settings.channel);
    } else {
        for (int channel = 0; channel < std::min(channelCount, kMostLiveChannels); ++channel) {
            channels.push_back(channel);
        }
    }
    return channels;
}

void removeTemporary(const LiveSessionSettings& settings) {
    if (settings.temporaryRecording) {
        std::error_code ignored;
        fs::remove(files::pathFromUtf8(settings.recordingPath), ignored);
    }
}

// The blocks as they come, until the source ends or fails, a block cannot
// be recorded or decoded, or a second Ctrl-C ends the session at once.
class Session {
  public:
    Session(const LiveSessionSettings& settings, const LiveOutputs& outputs, CaptureSource& source,
            WavRecorder& recorder, WavRecorder* copy)
        : outputs_(outputs),
          source_(source),
          recorder_(recorder),
          copy_(copy),
          format_(source.format()),
          meter_(LiveMeterSettings{static_cast<double>(format_.format.sampleRate),
                                   format_.format.channelCount,
                                   followedChannels(settings, format_.format.channelCount),
                                   settings.nominalFrequencyHz, settings.rpm, settings.parts}),
          display_(outputs.display, outputs.terminal, outputs.displayOnStandardError) {}

    enum class End { finished, failed, atOnce };

    End run() {
        const std::size_t blockFrames = std::max<std::size_t>(
            1, static_cast<std::size_t>(kLiveBlockSeconds * format_.format.sampleRate));
        BlockQueue queue;
        std::thread reader([&] { readSource(source_, blockFrames, queue); });
        std::optional<Failure> failure;
        const End end = measureBlocks(queue, failure);
        // The reader may wait for room, or in a read that a stop ends.
        queue.close();
        if (end != End::finished) {
            requestCaptureStop();
        }
        reader.join();
        if (end == End::finished) {
            failure = queue.failure();
        }
        // A terminal read at full speed skips redraws: the last one shows all.
        if (outputs_.terminal && end != End::atOnce) {
            display_.show(source_.name(), meter_.reading());
        }
        display_.finish();
        if (failure) {
            outputs_.errors << kPrefix << failure->message << '\n';
            outputs_.errors.flush();
            return End::failed;
        }
        return end;
    }

  private:
    End measureBlocks(BlockQueue& queue, std::optional<Failure>& failure) {
        Block block;
        while (true) {
            if (InterruptHandler::endsAtOnce()) {
                return End::atOnce;
            }
            switch (queue.pop(block, kInterruptPoll)) {
                case BlockQueue::Next::waiting:
                    continue;
                case BlockQueue::Next::end:
                    return End::finished;
                case BlockQueue::Next::block:
                    break;
            }
            if (Result<Done> measured = measure(block); !measured) {
                failure = measured.failure();
                return End::failed;
            }
        }
    }

    // The block recorded, decoded and measured; the display drawn when due.
    Result<Done> measure(const Block& block) {
        if (Result<Done> recorded = recorder_.append(block.bytes); !recorded) {
            return recorded.failure();
        }
        if (Result<Done> copied = copy_ ? copy_->append(block.bytes) : Result<Done>{Done{}};
            !copied) {
            return copied.failure();
        }
        samples_.resize(block.frames * static_cast<std::size_t>(format_.format.channelCount));
        if (Result<Done> decoded =
                decodeFrames(format_.format, block.bytes, block.frames, frames_, samples_);
            !decoded) {
            return decoded.failure();
        }
        frames_ += block.frames;
        meter_.push(samples_.data(), block.frames);
        if (display_.due(static_cast<double>(frames_) / format_.format.sampleRate,
                         LiveDisplay::Clock::now())) {
            display_.show(source_.name(), meter_.reading());
        }
        return Done{};
    }

    const LiveOutputs& outputs_;
    CaptureSource& source_;
    WavRecorder& recorder_;
    WavRecorder* copy_;
    CaptureFormat format_;
    LiveMeter meter_;
    LiveDisplay display_;
    std::vector<double> samples_;
    std::uint64_t frames_ = 0;
};

// What --record named: the file measured, or the device or pipe that was
// given a copy; empty without --record.
std::string recordedTo(const LiveSessionSettings& settings) {
    if (!settings.recordingCopyPath.empty()) {
        return settings.recordingCopyPath;
    }
    return settings.temporaryRecording ? std::string{} : settings.recordingPath;
}

std::string recordingName(const LiveSessionSettings& settings, const CaptureSource& source) {
    const std::string recorded = recordedTo(settings);
    return recorded.empty() ? source.name() : source.name() + " (recorded to " + recorded + ")";
}

// A channel asked for that the source lacks ends the session before it
// reads (status 2); beyond the channels the live figures follow, a note.
std::optional<int> refuseChannels(const LiveSessionSettings& settings, const CaptureSource& source,
                                  std::ostream& errors) {
    const int channelCount = source.format().format.channelCount;
    if (settings.channel && *settings.channel >= channelCount) {
        errors << kPrefix << source.name() << ": no channel " << *settings.channel + 1
               << " to measure: the source has " << channelCount << '\n';
        return kExitUnmeasurable;
    }
    if (!settings.channel && channelCount > kMostLiveChannels) {
        errors << kPrefix << source.name() << ": " << channelCount
               << " channels; the live figures follow channels 1 to " << kMostLiveChannels
               << " (--channel N follows another), the final figures every one\n";
    }
    return std::nullopt;
}

}  // namespace

std::string liveRecordingPath(const std::optional<std::string>& recordPath) {
    if (recordPath) {
        return *recordPath;
    }
    std::error_code error;
    fs::path folder = fs::temp_directory_path(error);
    if (error) {
        folder = fs::current_path(error);
    }
    // Named by the time the session began (UTC) and the process: the plot
    // document of a session without --record is named after it.
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
    const unsigned long process = GetCurrentProcessId();
#else
    gmtime_r(&now, &utc);
    const long process = static_cast<long>(getpid());
#endif
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    const std::string name =
        std::string{"vorelspin-live-"} + stamp + "-" + std::to_string(process) + ".wav";
    return files::utf8FromPath(folder / name);
}

int runLiveSession(const LiveSessionSettings& settings, const LiveOutputs& outputs,
                   const ReportLiveRecording& report, const OpenCaptureSource& open) {
    // From the start: a Ctrl-C while a pipe's header is awaited ends the
    // session as one with nothing read, not the program with no word.
    const InterruptHandler interrupts(settings);
    Result<std::unique_ptr<CaptureSource>> opened = open(settings.source, settings.request);
    if (!opened) {
        // A source stopped before its audio has nothing to measure, whatever
        // its header reader made of the bytes it had; a stream that is no
        // WAV is nothing to measure either, as the same bytes in a file are.
        if (captureStopRequested()) {
            outputs.errors << kPrefix
                           << (settings.source == "-" ? "standard input" : settings.source)
                           << ": stopped before any audio arrived: nothing measured\n";
            return kExitUnmeasurable;
        }
        outputs.errors << kPrefix << opened.failure().message << '\n';
        return opened.failure().exitStatus();
    }
    CaptureSource& source = *opened.value();
    if (const std::optional<int> refused = refuseChannels(settings, source, outputs.errors)) {
        return *refused;
    }
    // The copy first: a pipe's open waits for its reader, and the recording
    // measured is then not left behind when the copy cannot be made.
    std::optional<WavRecorder> copy;
    if (!settings.recordingCopyPath.empty()) {
        Result<WavRecorder> copied =
            WavRecorder::create(settings.recordingCopyPath, source.format(), false);
        if (!copied) {
            outputs.errors << kPrefix << copied.failure().message << '\n';
            return kExitUnreadable;
        }
        copy.emplace(std::move(copied).value());
    }
    Result<WavRecorder> created =
        WavRecorder::create(settings.recordingPath, source.format(),
                            settings.replaceRecording || settings.temporaryRecording);
    if (!created) {
        outputs.errors << kPrefix << created.failure().message << '\n';
        return kExitUnreadable;
    }
    WavRecorder recorder = std::move(created).value();
    WavRecorder* const copyRecorder = copy ? &*copy : nullptr;
    const Session::End end = Session(settings, outputs, source, recorder, copyRecorder).run();
    int status = end == Session::End::finished ? 0 : kExitUnreadable;
    for (WavRecorder* finishing : {&recorder, copyRecorder}) {
        Result<Done> finished = finishing ? finishing->finish() : Result<Done>{Done{}};
        if (!finished) {
            outputs.errors << kPrefix << finished.failure().message << '\n';
            status = kExitUnreadable;
        }
    }
    InterruptHandler::headerWritten();
    if (end == Session::End::atOnce) {
        outputs.errors << kPrefix << "ended at once; "
                       << (settings.temporaryRecording
                               ? std::string{"nothing measured"}
                               : "the recording " + settings.recordingPath + " holds what was read")
                       << '\n';
        removeTemporary(settings);
        return kExitUnmeasurable;
    }
    // The final figures stand apart from the live ones.
    outputs.display << '\n';
    outputs.display.flush();
    const int reported = report(settings.recordingPath, recordingName(settings, source));
    removeTemporary(settings);
    return status == kExitUnreadable ? status : reported;
}

int listLiveDevices(std::ostream& output, std::ostream& errors) {
    Result<std::vector<CaptureDevice>> devices = listCaptureDevices();
    if (!devices) {
        errors << kPrefix << devices.failure().message << '\n';
        return kExitUnreadable;
    }
    if (devices.value().empty()) {
        output << "no capture devices found\n";
    }
    for (const CaptureDevice& device : devices.value()) {
        output << device.source << "  " << device.description << '\n';
    }
    return 0;
}

}  // namespace vorelspin::meter
