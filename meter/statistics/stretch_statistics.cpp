#include "meter/statistics/stretch_statistics.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>

#include "meter/statistics/platter.h"

namespace vorelspin::meter {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoSigmaShare = 0.95;
constexpr double kFarFromNominalPercent = 3.0;
// The report shows a speed error to 0.001 %; the note is judged on that.
constexpr double kSpeedErrorStepsPerPercent = 1000.0;
// Drift RMS needs at least one period of its lowest frequency.
constexpr double kMinimumDriftRmsSeconds = 20.0;
// Lines are sought over the band the unweighted figure is quoted for.
constexpr double kLowestLineHz = 0.3;
constexpr double kHighestLineHz = 200.0;
// Turntable rotation rates: 33 1/3, 45 and 78 rpm.
constexpr double kRevolutionRatesHz[] = {platterRevolutionHz(33), platterRevolutionHz(45),
                                         platterRevolutionHz(78)};
// A listed line within this share of a rotation rate is taken as the
// platter's: 33 1/3 and 45 rpm lie 35 % apart, and a deck 2 % off speed is
// far off already.
constexpr double kRevolutionTolerance = 0.02;
// A line within this share of a part's rate, or of twice or three times
// it, is that part's.
constexpr double kPartTolerance = 0.015;
constexpr int kPartHarmonics = 3;
constexpr const char* kPlatterPart = "platter";
// The lock-in's Hann weighting over whole revolutions needs two of them to
// shut out the mean and the rate's own harmonics.
constexpr double kLeastRevolutions = 2.0;

constexpr double lagrangeWeight(int point, double t) {
    const double nodes[4] = {-1.0, 0.0, 1.0, 2.0};
    double weight = 1.0;
    for (int k = 0; k < 4; ++k) {
        if (k != point) {
            weight *= (t - nodes[k]) / (nodes[point] - nodes[k]);
        }
    }
    return weight;
}

}  // namespace

DetectorInput interpolatedPeaks(const DeviationBands::Sample& before,
                                const DeviationBands::Sample& here,
                                const DeviationBands::Sample& next,
                                const DeviationBands::Sample& after) {
    static constexpr double kWeights[3][4] = {{lagrangeWeight(0, 0.25), lagrangeWeight(1, 0.25),
                                               lagrangeWeight(2, 0.25), lagrangeWeight(3, 0.25)},
                                              {lagrangeWeight(0, 0.5), lagrangeWeight(1, 0.5),
                                               lagrangeWeight(2, 0.5), lagrangeWeight(3, 0.5)},
                                              {lagrangeWeight(0, 0.75), lagrangeWeight(1, 0.75),
                                               lagrangeWeight(2, 0.75), lagrangeWeight(3, 0.75)}};
    DetectorInput input{};
    input.weighted[0] = here.weighted;
    input.unweighted[0] = here.unweighted;
    for (int q = 0; q < 3; ++q) {
        const double* w = kWeights[q];
        input.weighted[q + 1] = w[0] * before.weighted + w[1] * here.weighted +
                                w[2] * next.weighted + w[3] * after.weighted;
        input.unweighted[q + 1] = w[0] * before.unweighted + w[1] * here.unweighted +
                                  w[2] * next.unweighted + w[3] * after.unweighted;
    }
    return input;
}

void DeviationTally::add(double raw, const DeviationBands::Sample& bands,
                         const DetectorInput& peaks) {
    ++count;
    sumRaw += raw;
    sumWeighted2 += bands.weighted * bands.weighted;
    sumUnweighted2 += bands.unweighted * bands.unweighted;
    sumWow2 += bands.wow * bands.wow;
    sumFlutter2 += bands.flutter * bands.flutter;
    for (int q = 0; q < 4; ++q) {
        weighted.add(std::fabs(peaks.weighted[q]));
        unweighted.add(std::fabs(peaks.unweighted[q]));
    }
}

void DeviationTally::merge(const DeviationTally& other) {
    count += other.count;
    sumRaw += other.sumRaw;
    sumWeighted2 += other.sumWeighted2;
    sumUnweighted2 += other.sumUnweighted2;
    sumWow2 += other.sumWow2;
    sumFlutter2 += other.sumFlutter2;
    weighted.merge(other.weighted);
    unweighted.merge(other.unweighted);
}

double DeviationTally::meanRaw() const {
    return count > 0 ? sumRaw / static_cast<double>(count) : 0.0;
}

void TenthSums::add(std::int64_t tenth, double raw) {
    if (sums.empty()) {
        first = tenth;
    }
    // Samples come in order, so a tenth is either the last one or the next.
    const auto index = static_cast<std::size_t>(tenth - first);
    if (index >= sums.size()) {
        sums.resize(index + 1, 0.0);
        counts.resize(index + 1, 0);
    }
    sums[index] += raw;
    ++counts[index];
}

void TenthSums::append(const TenthSums& later) {
    if (later.sums.empty()) {
        return;
    }
    if (sums.empty()) {
        *this = later;
        return;
    }
    for (std::size_t i = 0; i < later.sums.size(); ++i) {
        const std::int64_t tenth = later.first + static_cast<std::int64_t>(i);
        if (tenth < first) {
            continue;
        }
        const auto index = static_cast<std::size_t>(tenth - first);
        if (index >= sums.size()) {
            sums.resize(index + 1, 0.0);
            counts.resize(index + 1, 0);
        }
        sums[index] += later.sums[i];
        counts[index] += later.counts[i];
    }
}

DriftReader::DriftReader(double deviationRate, std::int64_t tenthSamples)
    : tenthSamples_(tenthSamples), tenthRate_(deviationRate / static_cast<double>(tenthSamples)) {
    band_ = designDriftBand(tenthRate_);
    stepResponse_ = band_;
}

void DriftReader::add(const TenthSums& tenths, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < tenths.sums.size(); ++i) {
        const std::int64_t tenth = tenths.first + static_cast<std::int64_t>(i);
        if (tenths.counts[i] == static_cast<std::uint32_t>(tenthSamples_)) {
            addWhole(tenth, tenths.sums[i] / static_cast<double>(tenthSamples_));
        }
    }
}

void DriftReader::addWhole(std::int64_t tenth, double mean) {
    if (series_.empty() || tenth != nextTenth_) {
        series_.push_back({mean, 0, 0.0, 0.0, 0.0});
        band_.reset();
        stepResponse_.reset();
    }
    nextTenth_ = tenth + 1;
    Series& series = series_.back();
    const double y = band_.process(mean - series.origin);
    const double s = stepResponse_.process(1.0);
    series.sumY2 += y * y;
    series.sumYS += y * s;
    series.sumS2 += s * s;
    ++series.tenths;

    // Steps of ten whole tenths in a row, on the pass's clock.
    const std::int64_t step = tenth / kTenthsPerStep;
    if (step != step_) {
        step_ = step;
        stepTenths_ = 0;
        stepSum_ = 0.0;
    }
    if (tenth % kTenthsPerStep != stepTenths_) {
        stepTenths_ = kTenthsPerStep + 1;  // a tenth is missing: not a whole step
        return;
    }
    stepSum_ += mean;
    if (++stepTenths_ == kTenthsPerStep) {
        const double stepMean = stepSum_ / kTenthsPerStep;
        lowest_ = steps_ == 0 ? stepMean : std::min(lowest_, stepMean);
        highest_ = steps_ == 0 ? stepMean : std::max(highest_, stepMean);
        ++steps_;
    }
}

std::optional<double> DriftReader::stepRange() const {
    if (steps_ < 2) {
        return std::nullopt;
    }
    return highest_ - lowest_;
}

std::optional<double> DriftReader::bandRms(double meanRaw, double minimumSeconds) const {
    std::uint64_t tenths = 0;
    double sum = 0.0;
    for (const Series& series : series_) {
        // sum (y - a s)^2 with a = mean - origin: the band of the deviation
        // from the mean instead of from the first tenth.
        const double a = meanRaw - series.origin;
        sum += std::max(0.0, series.sumY2 - 2.0 * a * series.sumYS + a * a * series.sumS2);
        tenths += series.tenths;
    }
    if (tenths == 0 || static_cast<double>(tenths) < minimumSeconds * tenthRate_) {
        return std::nullopt;
    }
    return std::sqrt(sum / static_cast<double>(tenths));
}

bool isFarFromNominal(double speedErrorPercent) {
    // A mean of 3244.5 Hz against 3150 Hz is 3.0000000000000027 % and one of
    // 3055.5 Hz is -2.9999999999999916 %: both are 3.000 % to the reader.
    return std::round(std::fabs(speedErrorPercent) * kSpeedErrorStepsPerPercent) >
           kFarFromNominalPercent * kSpeedErrorStepsPerPercent;
}

Figures figuresOf(const StretchFigureSource& source, const FigureSettings& settings) {
    Figures figures;
    figures.startSeconds = source.startSeconds;
    figures.endSeconds = source.endSeconds;
    const DeviationTally& tally = *source.tally;
    const double meanRaw = tally.meanRaw();
    figures.meanFrequencyHz = source.carrierHz * (1.0 + meanRaw);
    figures.nominalFrequencyHz = settings.nominalFrequencyHz;
    figures.speedErrorPercent =
        toPercent(figures.meanFrequencyHz / settings.nominalFrequencyHz - 1.0);
    figures.farFromNominal = isFarFromNominal(figures.speedErrorPercent);

    // The bands are of the deviation from the oscillator, in its units;
    // relative to the stretch's own mean speed they are this much larger.
    const double toMean = 1.0 / (1.0 + meanRaw);
    const auto relative = [toMean](double value) { return toPercent(value * toMean); };
    const double n = static_cast<double>(std::max<std::uint64_t>(tally.count, 1));
    if (source.drift) {
        if (const auto range = source.drift->stepRange()) {
            figures.driftSpanPercent = relative(*range);
        }
        if (const auto rms = source.drift->bandRms(meanRaw, kMinimumDriftRmsSeconds)) {
            figures.driftRmsPercent = relative(*rms);
        }
    }
    figures.weightedPeak2SigmaPercent = relative(source.weightedPeak);
    figures.unweightedPeak2SigmaPercent = relative(source.unweightedPeak);
    figures.weightedRmsPercent = relative(std::sqrt(tally.sumWeighted2 / n));
    figures.wowRmsPercent = relative(std::sqrt(tally.sumWow2 / n));
    figures.flutterRmsPercent = relative(std::sqrt(tally.sumFlutter2 / n));

    if (source.spectrum && source.spectrum->frameCount() > 0 && source.lines) {
        const WelchSpectrum& spectrum = *source.spectrum;
        const LineFilter filter(spectrum.sampleRate());
        figures.spectrumPeaks =
            spectrumLines(spectrum, *source.lines, filter, kLowestLineHz, kHighestLineHz,
                          [&](double hz, double amplitude) {
                              return relative(throughBand(*source.unweightedBand, hz, amplitude));
                          });
    }
    // The parts turn as fast as the tone says the deck runs.
    const double speed = figures.meanFrequencyHz / settings.nominalFrequencyHz;
    std::vector<MachinePart> parts = settings.parts;
    if (settings.rpm) {
        parts.push_back({kPlatterPart, platterRevolutionHz(*settings.rpm)});
    }
    labelLines(figures.spectrumPeaks, parts, speed);
    if (settings.rpm) {
        const double rate = platterRevolutionHz(*settings.rpm);
        figures.revolutionHz = rate * speed;
        if (source.tenths) {
            if (const auto amplitude =
                    lockInAmplitude(*source.tenths, source.tenthSamples, source.deviationRate,
                                    *figures.revolutionHz)) {
                figures.oncePerRevolutionPercent = relative(*amplitude);
            }
        }
    } else {
        for (const SpectrumPeak& peak : figures.spectrumPeaks) {
            const bool rotation = std::any_of(
                std::begin(kRevolutionRatesHz), std::end(kRevolutionRatesHz), [&](double rate) {
                    return std::fabs(peak.frequencyHz / rate - 1.0) <= kRevolutionTolerance;
                });
            if (rotation) {
                figures.revolutionHz = peak.frequencyHz;
                figures.oncePerRevolutionPercent = peak.amplitudePercent;
                break;
            }
        }
    }
    return figures;
}

void labelLines(std::vector<SpectrumPeak>& lines, const std::vector<MachinePart>& parts,
                double speed) {
    for (SpectrumPeak& line : lines) {
        double nearest = kPartTolerance;
        for (const MachinePart& part : parts) {
            for (int times = 1; times <= kPartHarmonics; ++times) {
                const double off =
                    std::fabs(line.frequencyHz / (times * part.rateHz * speed) - 1.0);
                if (line.part.empty() ? off <= nearest : off < nearest) {
                    nearest = off;
                    line.part = part.name + " x" + std::to_string(times);
                }
            }
        }
    }
}

double throughBand(const FilterCascade& band, double frequencyHz, double amplitude) {
    // Below this the band has shut, and a division would read its leakage
    // as a line.
    constexpr double kLeastGain = 1e-6;
    const double gain = band.gainAt(frequencyHz);
    return gain > kLeastGain ? amplitude / gain : 0.0;
}

std::optional<double> lockInAmplitude(const TenthSums& tenths, std::int64_t tenthSamples,
                                      double deviationRate, double rateHz) {
    const auto whole = [&](std::size_t i) {
        return tenths.counts[i] == static_cast<std::uint32_t>(tenthSamples);
    };
    std::size_t first = 0;
    while (first < tenths.sums.size() && !whole(first)) {
        ++first;
    }
    std::size_t end = first;
    while (end < tenths.sums.size() && whole(end)) {
        ++end;
    }
    const double tenthRate = deviationRate / static_cast<double>(tenthSamples);
    const double revolutions = std::floor(static_cast<double>(end - first) * rateHz / tenthRate);
    if (!(rateHz > 0.0) || revolutions < kLeastRevolutions) {
        return std::nullopt;
    }
    // The tenths nearest to whole revolutions: a part of a tenth over them
    // is shut out by the weighting.
    const auto count = std::min(
        end - first, static_cast<std::size_t>(std::llround(revolutions * tenthRate / rateHz)));
    const double n = static_cast<double>(count);
    const double perTenth = static_cast<double>(tenthSamples);
    double mean = 0.0;
    for (std::size_t j = 0; j < count; ++j) {
        mean += tenths.sums[first + j] / perTenth;
    }
    mean /= n;
    // The phase counts from the pass's tenth 0, so that the sums are those
    // of the grid's own clock.
    double re = 0.0, im = 0.0, weights = 0.0;
    for (std::size_t j = 0; j < count; ++j) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * kPi * (static_cast<double>(j) + 0.5) / n);
        const double value = (tenths.sums[first + j] / perTenth - mean) * window;
        const double tenth =
            static_cast<double>(tenths.first + static_cast<std::int64_t>(first + j));
        const double phase = 2.0 * kPi * rateHz * tenth / tenthRate;
        re += value * std::cos(phase);
        im -= value * std::sin(phase);
        weights += window;
    }
    // A tenth is the mean of tenthSamples samples: a boxcar, whose gain at
    // the rate is sin(pi f M / r) / (M sin(pi f / r)).
    const double x = kPi * rateHz / deviationRate;
    const double averaging = std::sin(x * perTenth) / (perTenth * std::sin(x));
    return 2.0 * std::sqrt(re * re + im * im) / weights / averaging;
}

double twoSigmaOf(const DeviationHistogram& histogram) {
    return histogram.percentile(kTwoSigmaShare);
}

}  // namespace vorelspin::meter
