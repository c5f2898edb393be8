// Bins are 0.002 percentage points wide and centred on bin 250. The index is
// truncated toward zero, not rounded down, so the centre bin is twice as wide
// as the others and a nonzero multiple of 0.002 lands on the side away from 0.
#include "output/histograms.h"

#include "output/result_file.h"

namespace vorelspin {
namespace {

struct HistogramCounts {
    std::int32_t raw = 0;
    std::int32_t weighted = 0;
    std::int32_t offScale = 0;
};

// Checked on the product before truncation: NaN and anything beyond the
// outermost bins is off-scale, and no out-of-range double becomes an integer.
void addToHistogram(double deviation, Histogram& histogram, std::int32_t& kindCount,
                    std::int32_t& offScale) {
    const double product = deviation * -kBinsPerPercent;
    if (!(product > -(kCentreBin + 1.0) && product < kCentreBin + 1.0)) {
        ++offScale;
        return;
    }
    const int bin = kCentreBin - static_cast<int>(product);
    ++histogram[static_cast<std::size_t>(bin)];
    ++kindCount;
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
void reportLimit(AnalysisWorkspace& workspace, const char* format, const Histogram& histogram,
                 std::int32_t count) {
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
    HistogramCounts counts;
    for (int chunk = kFirstHistogramChunk; chunk <= kLastHistogramChunk; ++chunk) {
        const auto i = static_cast<std::size_t>(chunk);
        addToHistogram(workspace.rateLeft[i], workspace.rawHistogram, counts.raw, counts.offScale);
        addToHistogram(workspace.rateRight[i], workspace.rawHistogram, counts.raw, counts.offScale);
        addToHistogram(workspace.weightedLeft[i], workspace.weightedHistogram, counts.weighted,
                       counts.offScale);
        addToHistogram(workspace.weightedRight[i], workspace.weightedHistogram, counts.weighted,
                       counts.offScale);
    }
    std::FILE* out = workspace.consoleOut;
    if (counts.offScale > 0) {
        std::fprintf(out, " %d values offscale for histogram plot.\n", counts.offScale);
    }
    std::fprintf(out, "Histogram left + right raw count %d\n", counts.raw);
    std::fprintf(out, "  weighted count %d\n", counts.weighted);

    writeResultFile(workspace, "Histograms.csv", [&](ResultText& file) {
        for (int bin = 0; bin < kHistogramBins; ++bin) {
            const auto b = static_cast<std::size_t>(bin);
            file.rowEnd({(bin - kCentreBin) / kBinsPerPercent,
                         shareInPercent(workspace.rawHistogram[b], counts.raw),
                         shareInPercent(workspace.weightedHistogram[b], counts.weighted)});
        }
    });

    reportLimit(workspace, "Limit raw of %d at +/- %d [ %5.3lf percent]\n", workspace.rawHistogram,
                counts.raw);
    reportLimit(workspace, "Limit weighted %d at +/- %d [ %5.3lf percent]\n",
                workspace.weightedHistogram, counts.weighted);
}

}  // namespace vorelspin
