// Bins are 0.002 percentage points wide and centred on bin 250. The index is
// truncated toward zero, not rounded down, so the centre bin is twice as wide
// as the others and a nonzero multiple of 0.002 lands on the side away from 0.
#include "output/histograms.h"

#include "output/result_file.h"

namespace vorelspin {
namespace {

// Each kind's values in range and off-scale; the console reports the
// off-scale values of both kinds together.
struct KindCounts {
    std::int32_t inRange = 0;
    std::int32_t offScale = 0;
};

// 800 chunks of two channels.
constexpr std::int32_t kValuesPerKind = 2 * (kLastHistogramChunk - kFirstHistogramChunk + 1);
// A band of 95 % cannot be found among the values in range once more than
// 5 % of them are missing: it would be 95 % of what is left.
constexpr std::int32_t kFewestInRange = kValuesPerKind * 95 / 100;

// Checked on the product before truncation: NaN and anything beyond the
// outermost bins is off-scale, and no out-of-range double becomes an integer.
void addToHistogram(double deviation, Histogram& histogram, KindCounts& counts) {
    const double product = deviation * -kBinsPerPercent;
    if (!(product > -(kCentreBin + 1.0) && product < kCentreBin + 1.0)) {
        ++counts.offScale;
        return;
    }
    const int bin = kCentreBin - static_cast<int>(product);
    ++histogram[static_cast<std::size_t>(bin)];
    ++counts.inRange;
}

// A kind that counted nothing shows 0.0000 rather than 0 / 0.
double shareInPercent(std::int32_t binCount, std::int32_t total) {
    if (total == 0) {
        return 0.0;
    }
    return static_cast<double>(binCount) * 100.0 / static_cast<double>(total);
}

// The centre bin starts the sum but is never tested alone, so the narrowest
// band reported is one bin each side. Every counted value lies in bins 0..500,
// so the search always ends by s = 250.
void reportLimit(AnalysisWorkspace& workspace, const char* kind, const char* format,
                 const Histogram& histogram, const KindCounts& counts) {
    if (counts.inRange < kFewestInRange) {
        std::fprintf(workspace.consoleOut,
                     "Limit %s beyond +/- 0.502 percent [%d of %d values off-scale]\n", kind,
                     counts.offScale, kValuesPerKind);
        return;
    }
    const std::int32_t count = counts.inRange;
    const auto threshold = static_cast<std::int32_t>(static_cast<double>(count) * 0.95);
    std::int32_t sum = histogram[kCentreBin];
    for (int s = 1; s <= kCentreBin; ++s) {
        sum += histogram[static_cast<std::size_t>(kCentreBin + s)] +
               histogram[static_cast<std::size_t>(kCentreBin - s)];
        if (sum >= threshold) {
            std::fprintf(workspace.consoleOut, format, sum, s,
                         static_cast<double>(s) / kBinsPerPercent);
            return;
        }
    }
}

}  // namespace

void writeHistogramsAndLimits(AnalysisWorkspace& workspace) {
    KindCounts raw;
    KindCounts weighted;
    for (int chunk = kFirstHistogramChunk; chunk <= kLastHistogramChunk; ++chunk) {
        const auto i = static_cast<std::size_t>(chunk);
        addToHistogram(workspace.rateLeft[i], workspace.rawHistogram, raw);
        addToHistogram(workspace.rateRight[i], workspace.rawHistogram, raw);
        addToHistogram(workspace.weightedLeft[i], workspace.weightedHistogram, weighted);
        addToHistogram(workspace.weightedRight[i], workspace.weightedHistogram, weighted);
    }
    std::FILE* out = workspace.consoleOut;
    const std::int32_t offScale = raw.offScale + weighted.offScale;
    if (offScale > 0) {
        std::fprintf(out, " %d values offscale for histogram plot.\n", offScale);
    }
    std::fprintf(out, "Histogram left + right raw count %d\n", raw.inRange);
    std::fprintf(out, "  weighted count %d\n", weighted.inRange);

    writeResultFile(workspace, "Histograms.csv", [&](ResultText& file) {
        for (int bin = 0; bin < kHistogramBins; ++bin) {
            const auto b = static_cast<std::size_t>(bin);
            file.rowEnd({(bin - kCentreBin) / kBinsPerPercent,
                         shareInPercent(workspace.rawHistogram[b], raw.inRange),
                         shareInPercent(workspace.weightedHistogram[b], weighted.inRange)});
        }
    });

    reportLimit(workspace, "raw", "Limit raw of %d at +/- %d [ %5.3lf percent]\n",
                workspace.rawHistogram, raw);
    reportLimit(workspace, "weighted", "Limit weighted %d at +/- %d [ %5.3lf percent]\n",
                workspace.weightedHistogram, weighted);
}

}  // namespace vorelspin
