// Inputs and half-run workspaces shared by the benchmarks: generated tone
// files in a scratch folder, console streams, and a workspace brought up to
// any stage of a run so that one stage alone can be timed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "run/stages.h"
#include "run/workspace.h"

namespace vorelspin::bench {

struct Recording {
    std::filesystem::path path;
    double startSeconds = 0.0;
};

// Every stage benchmark and the whole run use this one: 12 s of 96 kHz 24-bit
// tone, analysed from 1 s.
const Recording& smallRecording();

// The same 12 s of tone at another rate and sample size, analysed from 1 s;
// written on first use.
const Recording& smallRecording(std::int32_t rate, int bits);

// A 96 kHz 24-bit recording of just under 2 GiB whose block starts 12 s before
// its end. The file is sparse: only its last 14 s hold tone, so it costs 8 MB.
const Recording& largeRecording();

// The program path a whole run is given: its folder holds PolarFooter and
// receives Results.
const std::string& programPath();

// Removes the scratch folder with everything in it; called once at exit.
void removeScratch();

// Minor page faults of the process so far: first touches of fresh memory,
// which a whole run pays for its block buffers.
long minorFaults();

// One stream to /dev/null, shared by every console that only writes.
std::FILE* nullConsole();

// A console reading `text`; fmemopen needs a writable buffer that outlives
// the stream, hence the owner.
class Answers {
  public:
    explicit Answers(const char* text);
    ~Answers();
    Answers(const Answers&) = delete;
    Answers& operator=(const Answers&) = delete;
    std::FILE* stream() const { return stream_; }

  private:
    std::string text_;
    std::FILE* stream_ = nullptr;
};

// A workspace that has run every stage up to and including `last` (a stage
// of the run's list, such as trackChunks). Outputs go to the Results folder
// beside programPath(). Aborts the process with a message when a stage ends
// the run or a file operation fails, so no benchmark times a broken run.
std::unique_ptr<AnalysisWorkspace> workspaceAfter(vorelspin::Stage last,
                                                  const Recording& recording = smallRecording());

}  // namespace vorelspin::bench
