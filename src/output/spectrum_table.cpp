// The spectrum does not depend on the table: a failed write loses the table
// only, and the run goes on to the weighted series.
#include "output/spectrum_table.h"

#include "output/result_file.h"

namespace vorelspin {

void writeSpectrumTable(AnalysisWorkspace& workspace) {
    writeResultFile(workspace, "Spectra.csv", [&](ResultText& file) {
        for (std::int32_t line = 0; line < workspace.spectrumLineCount; ++line) {
            const auto k = static_cast<std::size_t>(line);
            file.rowEnd({workspace.spectrumFrequency[k], workspace.amplitudeLeft[k],
                         workspace.amplitudeRight[k], workspace.weightedAmplitudeLeft[k],
                         workspace.weightedAmplitudeRight[k]});
        }
    });
}

}  // namespace vorelspin
