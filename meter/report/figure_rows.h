// A segment's figures as rows of a label and a value, in the words and the
// precision the console prints them: the console report and the HTML report
// both read their tables from here, so the two never name a figure apart.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meter/measure/measurement.h"

namespace vorelspin::meter {

struct FigureRow {
    // The figure's key in the JSON export (and CSV column); empty for a row
    // that is not one number (the strongest lines).
    std::string_view key;
    std::string label;
    // As the console prints it, its blanks before the digits included, so
    // that signs and "±" line up in a column of text.
    std::string text;
    // The number behind the text, every digit, where there is one.
    std::optional<double> value;
    // A warning that goes with the figure (a tone far from the nominal).
    std::string note;
};

// Every figure of a segment, in the console's order. `rpm` as measured: it
// names where the revolution rate came from.
std::vector<FigureRow> figureRows(const Figures& figures, std::optional<int> rpm);

// The dropouts' row, of no one number: every segment has it, so that
// segments set side by side have the same rows; the console prints it only
// for a segment that has any.
inline constexpr std::string_view kDropoutsKey = "dropouts";

// The labels the summary tables head their columns with.
inline constexpr std::string_view kMeanFrequencyLabel = "mean tone frequency";
inline constexpr std::string_view kWeightedPeakLabel =
    "weighted peak, 2 sigma (AES6/IEC 60386/DIN 45507)";
inline constexpr std::string_view kUnweightedPeakLabel = "unweighted peak, 2 sigma (0.5-200 Hz)";
inline constexpr std::string_view kWeightedRmsLabel = "WRMS (JIS/NAB)";

// A line of the spectrum as the figures list it: "4.00 Hz 0.100 %".
std::string spectrumLineText(const SpectrumPeak& peak);

// "speed error against 3150 Hz (+ is fast)".
std::string speedErrorLabel(double nominalFrequencyHz);

}  // namespace vorelspin::meter
