// A sinusoid of amplitude A spreads, by Parseval, A^2 N sum(w^2) / 4 over the
// positive-frequency bins of a windowed frame; nearly all of it within the Hann
// window's main lobe of +-2 bins. Summing the lobe's power gives the line's
// amplitude without the 1.4 dB scalloping loss of reading one bin.
#include "meter/statistics/deviation_spectrum.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>

namespace vorelspin::meter {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr std::size_t kLobeBins = 3;       // summed on each side of a peak
constexpr double kLineAboveFloor = 100.0;  // in power: 20 dB
// In power, -40 dB: the Hann window's side lobes six bins and more from a
// line are below -55 dB, so what is weaker than this beside a strong line is
// its leakage, not a line of its own.
constexpr double kLineBelowStrongest = 1e-4;

// The twiddles and the periodic Hann window of one frame length, each value
// from its own angle, so no error builds up across a transform. They are made
// once per length for the whole program and only read after that, by any
// thread.
struct FrameTables {
    std::vector<double> twiddleRe, twiddleIm;
    std::vector<double> window;
};

const FrameTables& tablesFor(std::size_t n) {
    static std::mutex mutex;
    static std::map<std::size_t, std::unique_ptr<const FrameTables>> made;
    const std::lock_guard<std::mutex> lock(mutex);
    auto& tables = made[n];
    if (!tables) {
        auto fresh = std::make_unique<FrameTables>();
        fresh->twiddleRe.resize(n / 2);
        fresh->twiddleIm.resize(n / 2);
        for (std::size_t k = 0; k < n / 2; ++k) {
            const double angle = -2.0 * kPi * static_cast<double>(k) / static_cast<double>(n);
            fresh->twiddleRe[k] = std::cos(angle);
            fresh->twiddleIm[k] = std::sin(angle);
        }
        fresh->window.resize(n);
        const double step = 2.0 * kPi / static_cast<double>(n);
        for (std::size_t i = 0; i < n; ++i) {
            fresh->window[i] = 0.5 - 0.5 * std::cos(step * static_cast<double>(i));
        }
        tables = std::move(fresh);
    }
    return *tables;
}

}  // namespace

void fourierTransform(std::vector<std::complex<double>>& data) {
    const std::size_t n = data.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(data[i], data[j]);
        }
    }
    // A stage of length L uses every (n / L)-th twiddle.
    const FrameTables& tables = tablesFor(n);
    const std::vector<double>& twiddleRe = tables.twiddleRe;
    const std::vector<double>& twiddleIm = tables.twiddleIm;
    // The array of complex numbers is an array of (re, im) pairs.
    double* x = reinterpret_cast<double*>(data.data());
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const std::size_t half = length / 2;
        const std::size_t stride = n / length;
        for (std::size_t start = 0; start < n; start += length) {
            for (std::size_t k = 0; k < half; ++k) {
                const double wr = twiddleRe[k * stride];
                const double wi = twiddleIm[k * stride];
                double* even = x + 2 * (start + k);
                double* odd = x + 2 * (start + k + half);
                const double oddRe = wr * odd[0] - wi * odd[1];
                const double oddIm = wr * odd[1] + wi * odd[0];
                odd[0] = even[0] - oddRe;
                odd[1] = even[1] - oddIm;
                even[0] += oddRe;
                even[1] += oddIm;
            }
        }
    }
}

std::size_t spectrumFrameLength(std::size_t samples) {
    if (samples < kMinSpectrumFrame) {
        return 0;
    }
    std::size_t length = kMinSpectrumFrame;
    while (length * 2 <= samples && length * 2 <= kMaxSpectrumFrame) {
        length *= 2;
    }
    return length;
}

// The periodic Hann window (the half-overlapping frames sum to a constant),
// shared by every spectrum of a length, so that a spectrum holds only its
// power sums.
// Its sum is N / 2 and its sum of squares 3 N / 8.
WelchSpectrum::WelchSpectrum(std::size_t frameLength, double sampleRate)
    : frameLength_(frameLength), sampleRate_(sampleRate), power_(frameLength / 2 + 1, 0.0) {}

// A real frame of N samples is transformed as N / 2 complex ones (even
// samples the real parts, odd the imaginary), which halves the work and the
// buffer; its spectrum is then untangled from that half-length one:
// X[k] = E[k] + e^(-2 pi i k / N) O[k], with E and O the transforms of the
// even and odd samples, E[k] = (Z[k] + conj Z[N/2 - k]) / 2 and
// O[k] = (Z[k] - conj Z[N/2 - k]) / 2i.
void WelchSpectrum::addFrame(const double* samples) {
    const std::size_t half = frameLength_ / 2;
    // One frame at a time per thread: its buffer is kept for the next.
    thread_local std::vector<std::complex<double>> data;
    data.resize(half);
    const FrameTables& tables = tablesFor(frameLength_);
    const std::vector<double>& window = tables.window;
    for (std::size_t n = 0; n < half; ++n) {
        data[n] = {samples[2 * n] * window[2 * n], samples[2 * n + 1] * window[2 * n + 1]};
    }
    fourierTransform(data);
    for (std::size_t k = 0; k <= half; ++k) {
        const std::complex<double> z = data[k % half];
        const std::complex<double> mirror = std::conj(data[(half - k) % half]);
        const std::complex<double> even = 0.5 * (z + mirror);
        const std::complex<double> odd = std::complex<double>(0.0, -0.5) * (z - mirror);
        // e^(-2 pi i k / N): the table's twiddles cover k < N / 2; k = N / 2 is -1.
        const std::complex<double> twiddle =
            k < half ? std::complex<double>(tables.twiddleRe[k], tables.twiddleIm[k])
                     : std::complex<double>(-1.0, 0.0);
        power_[k] += std::norm(even + twiddle * odd);
    }
    ++frames_;
}

void WelchSpectrum::merge(const WelchSpectrum& other) {
    if (other.frames_ == 0) {
        return;
    }
    if (frames_ == 0 && power_.empty()) {
        *this = other;
        return;
    }
    for (std::size_t k = 0; k < power_.size() && k < other.power_.size(); ++k) {
        power_[k] += other.power_[k];
    }
    frames_ += other.frames_;
}

WelchSpectrum::Line WelchSpectrum::lineAt(std::size_t bin) const {
    const std::size_t first = bin > kLobeBins ? bin - kLobeBins : 0;
    const std::size_t last = std::min(bin + kLobeBins, power_.size() - 1);
    double lobe = 0.0;
    for (std::size_t k = first; k <= last; ++k) {
        lobe += power_[k];
    }
    const double meanLobe = lobe / static_cast<double>(frames_);
    Line line;
    const double length = static_cast<double>(frameLength_);
    const double windowEnergy = 0.375 * length;
    line.amplitude = std::sqrt(4.0 * meanLobe / (length * windowEnergy));
    // Parabola through the log powers of the peak and its neighbours.
    double offset = 0.0;
    if (bin > 0 && bin + 1 < power_.size() && power_[bin] > 0.0) {
        const double left = std::log(std::max(power_[bin - 1], 1e-300));
        const double centre = std::log(power_[bin]);
        const double right = std::log(std::max(power_[bin + 1], 1e-300));
        const double curvature = left - 2.0 * centre + right;
        if (curvature < 0.0) {
            offset = std::clamp(0.5 * (left - right) / curvature, -0.5, 0.5);
        }
    }
    line.frequencyHz = (static_cast<double>(bin) + offset) * binHz();
    return line;
}

std::vector<WelchSpectrum::Line> WelchSpectrum::strongestLines(std::size_t count, double lowHz,
                                                               double highHz) const {
    std::vector<Line> lines;
    if (frames_ == 0) {
        return lines;
    }
    const auto firstBin =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(lowHz / binHz())));
    const auto lastBin = std::min<std::size_t>(
        power_.size() - 2, static_cast<std::size_t>(std::max(0.0, std::floor(highHz / binHz()))));
    if (firstBin > lastBin) {
        return lines;
    }
    // A line is a local maximum standing kLineAboveFloor above the band's
    // median power: the spectrum of a clean tone's noise has local maxima
    // too, which are no lines.
    std::vector<double> band(power_.begin() + static_cast<std::ptrdiff_t>(firstBin),
                             power_.begin() + static_cast<std::ptrdiff_t>(lastBin) + 1);
    std::nth_element(band.begin(), band.begin() + static_cast<std::ptrdiff_t>(band.size() / 2),
                     band.end());
    const double floor = band[band.size() / 2];
    std::vector<std::size_t> peaks;
    for (std::size_t k = firstBin; k <= lastBin; ++k) {
        if (power_[k] > kLineAboveFloor * floor && power_[k] >= power_[k - 1] &&
            power_[k] > power_[k + 1]) {
            peaks.push_back(k);
        }
    }
    std::sort(peaks.begin(), peaks.end(),
              [this](std::size_t a, std::size_t b) { return power_[a] > power_[b]; });
    std::vector<std::size_t> chosen;
    for (std::size_t peak : peaks) {
        if (chosen.size() == count || power_[peak] < kLineBelowStrongest * power_[peaks.front()]) {
            break;
        }
        const bool apart = std::all_of(chosen.begin(), chosen.end(), [peak](std::size_t other) {
            return (peak > other ? peak - other : other - peak) > 2 * kLobeBins;
        });
        if (apart) {
            chosen.push_back(peak);
            lines.push_back(lineAt(peak));
        }
    }
    return lines;
}

WelchSpectrum::Line WelchSpectrum::lineNear(double frequencyHz) const {
    if (frames_ == 0) {
        return {};
    }
    const double position = frequencyHz / binHz();
    const auto centre = static_cast<std::size_t>(
        std::clamp(std::round(position), 1.0, static_cast<double>(power_.size() - 2)));
    std::size_t best = centre;
    for (std::size_t k = centre > 2 ? centre - 2 : 1; k <= std::min(centre + 2, power_.size() - 2);
         ++k) {
        if (power_[k] > power_[best]) {
            best = k;
        }
    }
    return lineAt(best);
}

void WelchSpectrum::amplitudeSpectrum(double highHz, std::vector<double>& frequencyHz,
                                      std::vector<double>& amplitude) const {
    frequencyHz.clear();
    amplitude.clear();
    if (frames_ == 0) {
        return;
    }
    // Scaled so that a line reads its amplitude at its bin when it falls on one.
    const double windowSum = 0.5 * static_cast<double>(frameLength_);
    for (std::size_t k = 0; k < power_.size() && static_cast<double>(k) * binHz() <= highHz; ++k) {
        frequencyHz.push_back(static_cast<double>(k) * binHz());
        amplitude.push_back(2.0 * std::sqrt(power_[k] / static_cast<double>(frames_)) / windowSum);
    }
}

}  // namespace vorelspin::meter
