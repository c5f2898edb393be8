// The figures' words and precision. Percent figures have three decimals,
// "± x.xxx %" as the standard writes the weighted peak; the exports carry
// every digit.
#include "meter/report/figure_rows.h"

#include <algorithm>

#include "meter/report/number_text.h"
#include "meter/statistics/platter.h"

namespace vorelspin::meter {
namespace {

// These set only what is shown. A row's text is rounded, while its value field keeps the unrounded
// number, so changing a constant here alters the columns' look but not the exported digits.
constexpr int kPercentDecimals = 3;
constexpr int kFrequencyDecimals = 3;
constexpr int kLineFrequencyDecimals = 2;

// Adds no leading blanks, so callers put their own two-column prefix before it; spectrumLineText
// uses it bare in the middle of a line.
std::string percent(double value) {
    return fixedText(value, kPercentDecimals) + " %";
}

// The sign stands in the column before the digits, where the others have a
// blank, so that every figure's digits line up.
std::string signedPercent(double value) {
    // Text that comes back with a sign gets one blank before it, text without a sign gets two. "
    // +0.120 %" and "  0.000 %" therefore both start their digits in the third column.
    const std::string text = fixedText(value, kPercentDecimals, true);
    return (text.front() == '+' || text.front() == '-' ? " " : "  ") + text + " %";
}

// The sign and its blank fill the same two columns as the blanks before the other figures,
// although "±" takes two bytes in UTF-8.
std::string peakPercent(double value) {
    return "\u00B1 " + percent(value);
}


// A missing value still yields a row, with words in place of digits, because the side-by-side
// table matches rows by position.
FigureRow optionalPercentRow(std::string_view key, std::string label,
                             const std::optional<double>& value) {
    return {key,
            std::move(label),
            value ? "  " + percent(*value) : std::string{"  n/a (segment too short)"},
            value,
            {}};
}

// The text opens with one blank and the first item adds the second, giving the usual two-column
// prefix: "  4.00 Hz 0.100 %, 8.00 Hz 0.050 %".
std::string strongestLines(const std::vector<SpectrumPeak>& peaks) {
    if (peaks.empty()) {
        return "  none";
    }
    std::string text = " ";
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        text += i == 0 ? " " : ", ";
        text += spectrumLineText(peaks[i]);
    }
    return text;
}

// Needs both the rate and the amplitude; if either is missing, the row has no value. The advice to
// use --rpm appears only when no rpm was given, since otherwise the reader has already followed
// it.
FigureRow revolutionRow(const Figures& figures, std::optional<int> rpm) {
    constexpr std::string_view key = "once_per_revolution_percent";
    if (!figures.revolutionHz || !figures.oncePerRevolutionPercent) {
        return {key,
                "once per revolution",
                rpm ? std::string{"  n/a"} : std::string{"  none found (--rpm 33|45|78 names it)"},
                std::nullopt,
                {}};
    }
    // The label says whether the rate was given or detected, because a detected one may be some
    // other periodic fault.
    const std::string source = rpm ? platterSpeedName(*rpm) : std::string{"found in the spectrum"};
    return {key,
            "once per revolution (" + fixedText(*figures.revolutionHz, kFrequencyDecimals) +
                " Hz, " + source + ")",
            "  " + percent(*figures.oncePerRevolutionPercent),
            figures.oncePerRevolutionPercent,
            {}};
}

// "3 (27 ms) at 7.10, 15.55, 22.90 s": the count, the time lost in all, and
// where the first few start.
constexpr std::size_t kDropoutsNamed = 5;
// Applies to the start times, in seconds; the total length is printed in whole milliseconds.
constexpr int kDropoutDecimals = 2;

// No number stands behind it: the exports carry the dropouts as a list.
FigureRow dropoutsRow(const std::vector<Dropout>& dropouts) {
    // The row is returned even without dropouts, to keep the number of rows the same for each
    // segment.
    if (dropouts.empty()) {
        return {kDropoutsKey, "dropouts", "  none", std::nullopt, {}};
    }
    // Summed in seconds and scaled once when printed: 0.012 s and 0.015 s give "2 (27 ms)".
    double lost = 0.0;
    for (const Dropout& dropout : dropouts) {
        lost += dropout.durationSeconds;
    }
    std::string text = "  " + std::to_string(dropouts.size()) + " (" +
                       fixedText(1000.0 * lost, 0) + " ms) at ";
    // With seven dropouts, five starts are listed and " and 2 more" follows. The size check before
    // the subtraction keeps the unsigned difference above zero.
    const std::size_t named = std::min(dropouts.size(), kDropoutsNamed);
    for (std::size_t i = 0; i < named; ++i) {
        text += (i == 0 ? "" : ", ") + fixedText(dropouts[i].startSeconds, kDropoutDecimals);
    }
    text += " s";
    if (dropouts.size() > named) {
        text += " and " + std::to_string(dropouts.size() - named) + " more";
    }
    return {kDropoutsKey, "dropouts", std::move(text), std::nullopt, {}};
}

}  // namespace

// The peak's part is appended after a blank only when there is one, so a plain line ends at the
// percent sign.
std::string spectrumLineText(const SpectrumPeak& peak) {
    return fixedText(peak.frequencyHz, kLineFrequencyDecimals) + " Hz " +
           percent(peak.amplitudePercent) + (peak.part.empty() ? "" : " " + peak.part);
}

std::string speedErrorLabel(double nominalFrequencyHz) {
    return "speed error against " + shortestText(nominalFrequencyHz) + " Hz (+ is fast)";
}

// Each push below happens whatever the figures hold, so two calls return equally many rows in the
// same order. writeComparison indexes one segment's rows by another's count; a row added only
// under a condition would break that.
std::vector<FigureRow> figureRows(const Figures& figures, std::optional<int> rpm) {
    std::vector<FigureRow> rows;
    rows.push_back({"mean_frequency_hz",
                    std::string{kMeanFrequencyLabel},
                    "  " + fixedText(figures.meanFrequencyHz, kFrequencyDecimals) + " Hz",
                    figures.meanFrequencyHz,
                    {}});
    FigureRow speed{"speed_error_percent",
                    speedErrorLabel(figures.nominalFrequencyHz),
                    signedPercent(figures.speedErrorPercent),
                    figures.speedErrorPercent,
                    {}};
    // The flag arrives with the figures, and the 3 % here is wording only: changing this text does
    // not move the threshold.
    if (figures.farFromNominal) {
        speed.note = "note: the tone is far (over 3 %) from the nominal " +
                     shortestText(figures.nominalFrequencyHz) +
                     " Hz; if the test tone was another, give it with --nominal HZ";
    }
    rows.push_back(std::move(speed));
    rows.push_back({"weighted_peak_2sigma_percent",
                    std::string{kWeightedPeakLabel},
                    peakPercent(figures.weightedPeak2SigmaPercent),
                    figures.weightedPeak2SigmaPercent,
                    {}});
    rows.push_back({"unweighted_peak_2sigma_percent",
                    std::string{kUnweightedPeakLabel},
                    peakPercent(figures.unweightedPeak2SigmaPercent),
                    figures.unweightedPeak2SigmaPercent,
                    {}});
    rows.push_back({"weighted_rms_percent",
                    std::string{kWeightedRmsLabel},
                    "  " + percent(figures.weightedRmsPercent),
                    figures.weightedRmsPercent,
                    {}});
    rows.push_back({"wow_rms_percent",
                    "wow RMS (0.5-6 Hz)",
                    "  " + percent(figures.wowRmsPercent),
                    figures.wowRmsPercent,
                    {}});
    rows.push_back({"flutter_rms_percent",
                    "flutter RMS (6-200 Hz)",
                    "  " + percent(figures.flutterRmsPercent),
                    figures.flutterRmsPercent,
                    {}});
    rows.push_back(optionalPercentRow("drift_span_percent",
                                      "drift, span of the mean speed over 1 s steps",
                                      figures.driftSpanPercent));
    rows.push_back(optionalPercentRow("drift_rms_percent", "drift RMS (0.05-0.5 Hz)",
                                      figures.driftRmsPercent));
    // The empty key keeps figureCell from writing data attributes for a row that has no single
    // number.
    rows.push_back(
        {{}, "strongest lines", strongestLines(figures.spectrumPeaks), std::nullopt, {}});
    rows.push_back(revolutionRow(figures, rpm));
    rows.push_back(dropoutsRow(figures.dropouts));
    return rows;
}

}  // namespace vorelspin::meter
