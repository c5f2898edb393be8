// What a live session shows: on a terminal, the figures redrawn in place
// twice a second; elsewhere (a file, a pipe) one line per second of audio.
// The texts are pure functions of the readings.
#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "meter/live/live_meter.h"

namespace vorelspin::meter {

// The bar's reach: a speed error of up to 1 % either way, in tenths.
inline constexpr double kBarReachPercent = 1.0;
inline constexpr int kBarHalfCells = 10;
// Every line of the screen fits a terminal this wide.
inline constexpr std::size_t kScreenColumns = 80;

// "-1% [----------|---*------] +1%": the speed error's place on a scale of
// +-1 %, a cell a tenth of a percent; '<' or '>' at the end beyond it, and
// no mark without a reading.
std::string speedBar(std::optional<double> speedErrorPercent);

// A channel's reading as three lines, empty ones while it has no figures:
// the speed, the 2-sigma figures, then WRMS, drift and the strongest line.
std::vector<std::string> channelLines(const LiveChannelReading& channel);

// Every line of the screen: the source and the time, then each channel's.
std::vector<std::string> screenLines(const std::string& sourceName, const LiveReading& reading);

// One line of every channel's figures, for a log of one line per second.
std::string logLine(const LiveReading& reading);

class LiveDisplay {
  public:
    using Clock = std::chrono::steady_clock;

    // `terminal`: redraw in place (ANSI cursor-up and clear-line, which it
    // enables on Windows consoles); otherwise write a line per second.
    LiveDisplay(std::ostream& out, bool terminal, bool standardError);
    LiveDisplay(const LiveDisplay&) = delete;
    LiveDisplay& operator=(const LiveDisplay&) = delete;
    ~LiveDisplay();

    // Whether a reading is due after `audioSeconds` of audio: on a terminal
    // every half second of it, but no more often than twice a second of
    // `now` (a pipe read at full speed); otherwise every second of audio.
    bool due(double audioSeconds, Clock::time_point now);
    void show(const std::string& sourceName, const LiveReading& reading);
    // The cursor comes back, below the last screen.
    void finish();

  private:
    std::ostream& out_;
    bool terminal_;
    double interval_;
    double nextAudio_;
    std::optional<Clock::time_point> lastDrawn_;
    std::size_t linesDrawn_ = 0;
    bool finished_ = false;
};

}  // namespace vorelspin::meter
