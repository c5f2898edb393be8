// The live texts, and the terminal they are redrawn on.
#include "meter/live/live_display.h"

#include <algorithm>
#include <cmath>

#include "console/console.h"
#include "meter/report/number_text.h"

namespace vorelspin::meter {
namespace {

// Stands where a figure has no value yet.
constexpr std::string_view kNotYet = "--";
// ANSI: the cursor up a line, the line cleared, the cursor hidden and shown.
constexpr std::string_view kLineUp = "\x1b[1A";
// The erase sequence leaves the cursor's column as it is, so the carriage return goes first to
// start the new text at the left edge.
constexpr std::string_view kClearLine = "\r\x1b[2K";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

// Seconds of audio between two redraws; times kShortestRedrawGap it also gives the least clock
// time between them, 0.8 x 0.5 = 0.4 s.
constexpr double kTerminalSeconds = 0.5;
// Of a tick: the least clock time between two redraws.
constexpr double kShortestRedrawGap = 0.8;
constexpr double kLogSeconds = 1.0;

std::string percentText(std::optional<double> percent) {
    return percent ? fixedText(*percent, 3) + " %" : std::string{kNotYet};
}

// Channels are counted from 0 inside and from 1 on screen.
std::string channelName(const LiveChannelReading& channel) {
    return "channel " + std::to_string(channel.channel + 1);
}

// The live meter gives no level for a block whose RMS is not above zero, hence the wording without
// one.
std::string levelText(const LiveChannelReading& channel) {
    return channel.levelDbfs ? "level " + fixedText(*channel.levelDbfs, 1) + " dBFS"
                             : std::string{"digital silence"};
}

std::string speedLine(const LiveChannelReading& channel) {
    std::string line = channelName(channel) + "  " + fixedText(channel.meanFrequencyHz, 3) +
                       " Hz  " + fixedText(channel.speedErrorPercent, 3, true) + " %";
    if (channel.rpm) {
        line += " (" + fixedText(*channel.rpm, 3) + " rpm)";
    }
    return line + "  " + speedBar(channel.speedErrorPercent);
}

// "0.100 / 0.099 %": the last 5 s, then since the start.
std::string recentAndAll(std::optional<double> recent, double sinceStart) {
    // The recent figure is missing until a full 5 s has been counted, while the since-start one
    // exists from the first finished step.
    return (recent ? fixedText(*recent, 3) : std::string{kNotYet}) + " / " +
           fixedText(sinceStart, 3) + " %";
}

std::string twoSigmaLine(const LiveChannelReading& channel) {
    return "  2-sigma 5 s / all: weighted " +
           recentAndAll(channel.weightedRecentPercent, channel.weightedSinceStartPercent) +
           "  unweighted " +
           recentAndAll(channel.unweightedRecentPercent, channel.unweightedSinceStartPercent);
}

// Each of the three figures waits for its own amount of audio, so any of them can still read "--"
// beside the others.
std::string restLine(const LiveChannelReading& channel) {
    std::string line = "  WRMS " + percentText(channel.weightedRmsRecentPercent) +
                       "  drift (60 s) " + percentText(channel.driftSpanPercent) + "  line ";
    if (channel.strongestLine) {
        const SpectrumPeak& strongest = *channel.strongestLine;
        line += fixedText(strongest.frequencyHz, 2) + " Hz " +
                fixedText(strongest.amplitudePercent, 3) + " %" +
                (strongest.part.empty() ? "" : " " + strongest.part);
    } else {
        line += kNotYet;
    }
    return line;
}

// Cut to the terminal's narrowest width, at a character's first byte: a
// line that wrapped would take two rows, and the redraw counts one.
std::string fitted(std::string line) {
    // The size is in bytes, so a line with multibyte characters may be cut short of 80 columns.
    if (line.size() <= kScreenColumns) {
        return line;
    }
    std::size_t end = kScreenColumns;
    // line[end] is the first byte to go. While it is a UTF-8 continuation byte, the cut would
    // split a character, so it moves back to that character's first byte: one held in bytes 79 and
    // 80 is dropped whole, leaving 79 bytes.
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0u) == 0x80u) {
        --end;
    }
    line.resize(end);
    return line;
}

}  // namespace

std::string speedBar(std::optional<double> speedErrorPercent) {
    std::string cells(2 * kBarHalfCells + 1, '-');
    cells[kBarHalfCells] = '|';
    // NaN would fail both range tests below and reach lround, which has no defined result for it.
    if (speedErrorPercent && std::isfinite(*speedErrorPercent)) {
        // In cells from the centre: 0.34 % gives 3.4, which rounds to 3 and marks cell 13 of 0 to
        // 20.
        const double tenths = *speedErrorPercent / kBarReachPercent * kBarHalfCells;
        // The half cell lets whatever still rounds to the end cell keep its star: 1.04 % is drawn
        // there, 1.06 % becomes '>'.
        if (tenths > kBarHalfCells + 0.5) {
            cells.back() = '>';
        } else if (tenths < -kBarHalfCells - 0.5) {
            cells.front() = '<';
        } else {
            // Bounded above, so the cell index fits.
            const auto cell = static_cast<int>(std::lround(tenths)) + kBarHalfCells;
            // At exactly 10.5 the test above does not hold, yet lround gives 11 and the index
            // would be 21; the clamp keeps it at 20.
            cells[static_cast<std::size_t>(std::clamp(cell, 0, 2 * kBarHalfCells))] = '*';
        }
    } else {
        // Blank cells tell a missing reading from one of zero, whose star replaces the centre
        // mark.
        std::fill(cells.begin(), cells.end(), ' ');
        cells[kBarHalfCells] = '|';
    }
    return "-1% [" + cells + "] +1%";
}

// Three lines in every state, so a channel keeps its rows when its state changes and the redraw
// overwrites all of its old text.
std::vector<std::string> channelLines(const LiveChannelReading& channel) {
    using State = LiveChannelReading::State;
    switch (channel.state) {
        case State::noTone:
            return {channelName(channel) + "  no tone, " + levelText(channel), "", ""};
        case State::settling:
            return {channelName(channel) + "  tone found, settling (" + levelText(channel) + ")",
                    "", ""};
        case State::unmeasurable:
            return {channelName(channel) + "  cannot measure: " + channel.reason, "", ""};
        case State::measuring:
            break;
    }
    return {speedLine(channel), twoSigmaLine(channel), restLine(channel)};
}

std::vector<std::string> screenLines(const std::string& sourceName, const LiveReading& reading) {
    std::vector<std::string> lines{fitted(sourceName + "  " + fixedText(reading.audioSeconds, 1) +
                                          " s  (Ctrl-C ends the session)")};
    for (const LiveChannelReading& channel : reading.channels) {
        for (std::string& line : channelLines(channel)) {
            lines.push_back(fitted(std::move(line)));
        }
    }
    return lines;
}

std::string logLine(const LiveReading& reading) {
    std::string line = fixedText(reading.audioSeconds, 1) + " s";
    for (const LiveChannelReading& channel : reading.channels) {
        for (const std::string& part : channelLines(channel)) {
            // The second and third lines bring their own two-space indent, which serves as the
            // separator here; only a line without one is given it.
            line += part.empty() ? "" : (part.starts_with("  ") ? part : "  " + part);
        }
    }
    return line;
}

LiveDisplay::LiveDisplay(std::ostream& out, bool terminal, bool standardError)
    : out_(out),
      terminal_(terminal),
      interval_(terminal ? kTerminalSeconds : kLogSeconds),
      nextAudio_(interval_) {
    // Escapes are enabled before the first one is written, on the standard stream that
    // standardError names.
    if (terminal_) {
        console::enableTerminalEscapes(standardError ? console::StandardStream::errors
                                                     : console::StandardStream::output);
        out_ << kHideCursor;
        out_.flush();
    }
}

LiveDisplay::~LiveDisplay() {
    finish();
}

// Answering true also moves the schedule on, so the caller should draw after each true answer.
bool LiveDisplay::due(double audioSeconds, Clock::time_point now) {
    if (audioSeconds < nextAudio_) {
        return false;
    }
    // A stream read faster than it plays is drawn about twice a second of
    // the clock, no more. The clock's gap is a little shorter than a tick,
    // and a tick refused stays due, so that audio that arrives a few
    // milliseconds early is drawn on time or with the next block, never a
    // whole tick later.
    if (terminal_ && lastDrawn_ &&
        now - *lastDrawn_ < std::chrono::duration<double>(kShortestRedrawGap * kTerminalSeconds)) {
        return false;
    }
    // The next multiple of the interval beyond this audio, so ticks passed over are not made up:
    // at 1.7 s with a 0.5 s interval, floor(3.4) + 1 = 4 gives 2.0 s.
    nextAudio_ = (std::floor(audioSeconds / interval_) + 1.0) * interval_;
    lastDrawn_ = now;
    return true;
}

void LiveDisplay::show(const std::string& sourceName, const LiveReading& reading) {
    if (!terminal_) {
        out_ << logLine(reading) << '\n';
        out_.flush();
        return;
    }
    // Each screen ends in a newline, leaving the cursor just below it, so going up by the lines
    // last drawn reaches its first row. Other output to the terminal in between would shift the
    // redraw.
    for (std::size_t i = 0; i < linesDrawn_; ++i) {
        out_ << kLineUp;
    }
    const std::vector<std::string> lines = screenLines(sourceName, reading);
    for (const std::string& line : lines) {
        out_ << kClearLine << line << '\n';
    }
    linesDrawn_ = lines.size();
    out_.flush();
}

void LiveDisplay::finish() {
    // The destructor calls this too, so the flag keeps an earlier explicit call from being
    // repeated.
    if (finished_) {
        return;
    }
    finished_ = true;
    if (terminal_) {
        out_ << kShowCursor;
        out_.flush();
    }
}

}  // namespace vorelspin::meter
