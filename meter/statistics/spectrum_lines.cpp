// A line of amplitude A at f in a stretch of N samples reads, Hann-weighted,
// |sum w x e^(-2 pi i f t)| = A sum(w) / 2 at exactly f, whatever the
// frame grid: the fit is sought near each Welch peak on a grid of a quarter
// of 1/T (a zoom: the series mixed down to the peak, summed in short blocks
// and transformed), then read exactly at the refined rate.
#include "meter/statistics/spectrum_lines.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "meter/demodulation/windowed_sinc.h"

namespace vorelspin::meter {
namespace {

constexpr double kPi = std::numbers::pi;
// The lines reach this high; the decimated rate stays above twice it and a
// transition of 80 Hz.
constexpr double kTopLineHz = 200.0;
constexpr double kLeastLineRate = 480.0;
// A Blackman window's transition from pass to its 74 dB stop takes about
// 5.5 / length of the rate.
constexpr double kBlackmanTransition = 5.5;

// Candidates: Welch peaks 3 dB above their neighbourhood's mean power, the
// strongest this many.
constexpr std::size_t kCandidates = 12;
constexpr double kCandidateAboveFloor = 2.0;
// The neighbourhood the local floor is the median of, in bins either side.
constexpr std::size_t kFloorBins = 32;
// A line stands 10 dB (in power) above the local floor.
constexpr double kLineAboveFloor = 10.0;
// A candidate's line is sought this many Welch bins either side of it: the
// Hann lobe's half width and a half bin more.
constexpr double kSearchBins = 2.5;
// The zoom's blocks are short enough that the phase of the farthest offset
// turns by at most this (radians) across a half block.
constexpr double kBlockPhase = 0.05;
constexpr std::size_t kZoomStepsPerBin = 4;  // grid steps per 1/T
// A peak within this many 1/T of a stronger one and weaker than this share
// of it is that one's side lobe (the Hann window's first is 31.5 dB down);
// within kSameLine it is the same line.
constexpr double kSideLobeReach = 6.0;
constexpr double kSideLobeShare = 0.05;
constexpr double kSameLine = 2.0;
// Samples between exact phases in the recurrences below.
constexpr std::size_t kPhaseResync = 1024;

double hann(std::size_t m, std::size_t n) {
    const double s = std::sin(kPi * (static_cast<double>(m) + 0.5) / static_cast<double>(n));
    return s * s;
}

struct Peak {
    double frequencyHz = 0.0;
    double amplitude = 0.0;  // of the series, through the filter
    double floor = 0.0;      // the local floor's amplitude, the same way
};

class LineReader {
  public:
    LineReader(const WelchSpectrum& spectrum, const LineSeries& series, const LineFilter& filter)
        : spectrum_(spectrum), series_(series), filter_(filter) {
        const std::size_t n = series.values.size();
        for (std::size_t m = 0; m < n; ++m) {
            weights_ += hann(m, n);
        }
        seconds_ = static_cast<double>(n) / filter.rate();
    }

    double resolutionHz() const { return 1.0 / seconds_; }

    // The mean power of a frame's bin around bin k: the median of the
    // neighbourhood, over the median's share of the mean for the average of
    // so many frames (ln 2 for one; 1 - 1/(3F) is near enough for all).
    double meanPowerAround(std::size_t k) const {
        const std::vector<double>& power = spectrum_.power();
        const std::size_t first = k > kFloorBins ? k - kFloorBins : 1;
        const std::size_t last = std::min(k + kFloorBins, power.size() - 1);
        std::vector<double> near(power.begin() + static_cast<std::ptrdiff_t>(first),
                                 power.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        const auto middle = near.begin() + static_cast<std::ptrdiff_t>(near.size() / 2);
        std::nth_element(near.begin(), middle, near.end());
        const double frames = static_cast<double>(spectrum_.frameCount());
        return *middle / frames / (1.0 - 1.0 / (3.0 * frames));
    }

    // The amplitude the noise of the local floor reads at frequencyHz over
    // the whole series: a Welch bin's reading (16 p / L^2) scaled by the
    // frame's length over the series' (its noise averages down as 1/T).
    double floorAt(double frequencyHz) const {
        const auto k =
            static_cast<std::size_t>(std::clamp(std::round(frequencyHz / spectrum_.binHz()), 1.0,
                                                static_cast<double>(spectrum_.power().size() - 2)));
        const double length = static_cast<double>(spectrum_.frameLength());
        const double frameSeconds = length / spectrum_.sampleRate();
        const double welch = 16.0 * meanPowerAround(k) / (length * length);
        return std::sqrt(welch * frameSeconds / seconds_) * filter_.gainAt(frequencyHz);
    }

    // The Hann-weighted fit at exactly frequencyHz: the line's amplitude.
    double amplitudeAt(double frequencyHz) const {
        const std::vector<double>& x = series_.values;
        const std::size_t n = x.size();
        const double turn = -2.0 * kPi * frequencyHz / filter_.rate();
        const std::complex<double> step = std::polar(1.0, turn);
        std::complex<double> sum = 0.0;
        std::complex<double> rotor = 1.0;
        for (std::size_t m = 0; m < n; ++m) {
            if (m % kPhaseResync == 0) {
                rotor = std::polar(1.0, turn * static_cast<double>(m));
            }
            sum += hann(m, n) * x[m] * rotor;
            rotor *= step;
        }
        return 2.0 * std::abs(sum) / weights_;
    }

    // The local maxima of the fit within kSearchBins Welch bins of
    // centreHz, read on the zoom's grid.
    std::vector<Peak> peaksNear(double centreHz) const {
        const std::vector<double>& x = series_.values;
        const std::size_t n = x.size();
        const double rate = filter_.rate();
        const double reach = kSearchBins * spectrum_.binHz();
        const auto block =
            static_cast<std::size_t>(std::max(1.0, std::floor(kBlockPhase * rate / (kPi * reach))));
        const std::size_t blocks = (n + block - 1) / block;
        std::size_t size = 2;
        while (size < kZoomStepsPerBin * blocks) {
            size *= 2;
        }
        std::vector<std::complex<double>> zoom(size);
        const double turn = -2.0 * kPi * centreHz / rate;
        const std::complex<double> step = std::polar(1.0, turn);
        for (std::size_t b = 0; b < blocks; ++b) {
            std::complex<double> rotor = std::polar(1.0, turn * static_cast<double>(b * block));
            std::complex<double> sum = 0.0;
            for (std::size_t m = b * block; m < std::min(n, (b + 1) * block); ++m) {
                sum += hann(m, n) * x[m] * rotor;
                rotor *= step;
            }
            zoom[b] = sum;
        }
        fourierTransform(zoom);
        // Grid step q is an offset of q x (rate / block) / size.
        const double stepHz = rate / static_cast<double>(block) / static_cast<double>(size);
        const auto steps = static_cast<std::ptrdiff_t>(std::ceil(reach / stepHz));
        const auto level = [&](std::ptrdiff_t q) {
            const auto index = static_cast<std::size_t>(
                (q % static_cast<std::ptrdiff_t>(size) + static_cast<std::ptrdiff_t>(size)) %
                static_cast<std::ptrdiff_t>(size));
            return std::norm(zoom[index]);
        };
        std::vector<Peak> peaks;
        for (std::ptrdiff_t q = -steps + 1; q < steps; ++q) {
            const double here = level(q);
            const double left = level(q - 1);
            const double right = level(q + 1);
            if (!(here > 0.0) || here < left || here <= right) {
                continue;
            }
            // A parabola through the log levels: the peak between grid steps.
            const double a = std::log(std::max(left, 1e-300));
            const double c = std::log(here);
            const double e = std::log(std::max(right, 1e-300));
            const double curvature = a - 2.0 * c + e;
            double offset = 0.0;
            double top = c;
            if (curvature < 0.0) {
                offset = std::clamp(0.5 * (a - e) / curvature, -0.5, 0.5);
                top = c - 0.25 * (a - e) * offset;
            }
            Peak peak;
            peak.frequencyHz = centreHz + (static_cast<double>(q) + offset) * stepHz;
            peak.amplitude = 2.0 * std::sqrt(std::exp(top)) / weights_;
            peaks.push_back(peak);
        }
        return peaks;
    }

  private:
    const WelchSpectrum& spectrum_;
    const LineSeries& series_;
    const LineFilter& filter_;
    double weights_ = 0.0;
    double seconds_ = 1.0;
};

}  // namespace

LineFilter::LineFilter(double spectrumRate) : spectrumRate_(spectrumRate) {
    decimation_ = std::max(1, static_cast<int>(std::floor(spectrumRate / kLeastLineRate)));
    rate_ = spectrumRate / decimation_;
    if (decimation_ == 1) {
        taps_ = {1.0};
        return;
    }
    // From the top line to where a fold lands on it.
    const double transition = rate_ - 2.0 * kTopLineHz;
    auto length =
        static_cast<std::size_t>(std::ceil(kBlackmanTransition * spectrumRate / transition));
    length |= 1u;                                      // odd: a whole-sample delay
    const double cutoff = 0.5 * rate_ / spectrumRate;  // in cycles per spectrum sample
    taps_ = windowedSincTaps(length, cutoff, [length](std::size_t j) {
        const double phase = 2.0 * kPi * static_cast<double>(j) / static_cast<double>(length - 1);
        return 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase);
    });
}

double LineFilter::apply(const double* oldest) const {
    double sum = 0.0;
    for (std::size_t j = 0; j < taps_.size(); ++j) {
        sum += taps_[j] * oldest[j];
    }
    return sum;
}

double LineFilter::gainAt(double frequencyHz) const {
    std::complex<double> sum = 0.0;
    const double turn = -2.0 * kPi * frequencyHz / spectrumRate_;
    for (std::size_t j = 0; j < taps_.size(); ++j) {
        sum += taps_[j] * std::polar(1.0, turn * static_cast<double>(j));
    }
    return std::abs(sum);
}

void LineSeries::push(std::int64_t m, double value) {
    if (values.empty()) {
        first = m;
    }
    values.push_back(value);
}

void LineSeries::append(const LineSeries& later) {
    if (later.values.empty()) {
        return;
    }
    if (values.empty()) {
        *this = later;
        return;
    }
    if (later.first == first + static_cast<std::int64_t>(values.size())) {
        values.insert(values.end(), later.values.begin(), later.values.end());
    }
}

std::vector<SpectrumPeak> spectrumLines(const WelchSpectrum& spectrum, const LineSeries& series,
                                        const LineFilter& filter, double lowHz, double highHz,
                                        const LinePercent& percent) {
    constexpr std::size_t kLeastSamples = 16;
    std::vector<SpectrumPeak> lines;
    const std::vector<double>& power = spectrum.power();
    if (spectrum.frameCount() == 0 || power.size() < 4 || series.values.size() < kLeastSamples) {
        return lines;
    }
    const LineReader reader(spectrum, series, filter);
    const double bin = spectrum.binHz();
    // Lines up to highHz, and a line at highHz itself, whose peak bin may
    // lie just above it.
    const double topHz = highHz + 0.5 * bin;
    const auto firstBin =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(lowHz / bin)));
    const auto lastBin =
        std::min<std::size_t>(power.size() - 2, static_cast<std::size_t>(std::ceil(topHz / bin)));
    // A line's percent, read from the series through the filter.
    const auto seriesPercent = [&](double hz, double amplitude) {
        const double gain = filter.gainAt(hz);
        return gain > 0.0 ? percent(hz, amplitude / gain) : 0.0;
    };

    struct Candidate {
        double frequencyHz;
        double percent;
    };
    std::vector<Candidate> candidates;
    for (std::size_t k = firstBin; k <= lastBin; ++k) {
        if (power[k] < power[k - 1] || power[k] <= power[k + 1] ||
            power[k] / static_cast<double>(spectrum.frameCount()) <=
                kCandidateAboveFloor * reader.meanPowerAround(k)) {
            continue;
        }
        const WelchSpectrum::Line lobe = spectrum.lineAt(k);
        const double lobePercent = percent(lobe.frequencyHz, lobe.amplitude);
        // The lobe holds the line's power and the noise's beside it.
        if (lobePercent >= 0.9 * kLeastLinePercent) {
            candidates.push_back({static_cast<double>(k) * bin, lobePercent});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.percent > b.percent; });
    candidates.resize(std::min(candidates.size(), kCandidates));

    std::vector<Peak> peaks;
    for (const Candidate& candidate : candidates) {
        for (Peak& peak : reader.peaksNear(candidate.frequencyHz)) {
            if (peak.frequencyHz < lowHz || peak.frequencyHz > topHz) {
                continue;
            }
            peak.floor = reader.floorAt(peak.frequencyHz);
            // The zoom reads within 0.1 % of the fit: a margin for the
            // thresholds, which the fit's own reading then decides.
            if (peak.amplitude * peak.amplitude >=
                    0.9 * kLineAboveFloor * peak.floor * peak.floor &&
                seriesPercent(peak.frequencyHz, peak.amplitude) >= 0.9 * kLeastLinePercent) {
                peaks.push_back(peak);
            }
        }
    }
    std::stable_sort(peaks.begin(), peaks.end(),
                     [](const Peak& a, const Peak& b) { return a.amplitude > b.amplitude; });
    const double resolution = reader.resolutionHz();
    std::vector<Peak> chosen;
    for (const Peak& peak : peaks) {
        const bool own = std::none_of(chosen.begin(), chosen.end(), [&](const Peak& stronger) {
            const double apart = std::fabs(peak.frequencyHz - stronger.frequencyHz) / resolution;
            return apart < kSameLine ||
                   (apart < kSideLobeReach && peak.amplitude < kSideLobeShare * stronger.amplitude);
        });
        if (own) {
            chosen.push_back(peak);
        }
    }
    for (const Peak& peak : chosen) {
        const double amplitude = reader.amplitudeAt(peak.frequencyHz);
        const double linePercent = seriesPercent(peak.frequencyHz, amplitude);
        if (amplitude * amplitude >= kLineAboveFloor * peak.floor * peak.floor &&
            linePercent >= kLeastLinePercent && peak.frequencyHz <= topHz) {
            lines.push_back({peak.frequencyHz, linePercent, {}});
        }
    }
    std::stable_sort(lines.begin(), lines.end(), [](const SpectrumPeak& a, const SpectrumPeak& b) {
        return a.amplitudePercent > b.amplitudePercent;
    });
    lines.resize(std::min(lines.size(), kMostLines));
    return lines;
}

}  // namespace vorelspin::meter
