// Writes one result file into outputDirectory, whole or not at all.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "run/workspace.h"

namespace vorelspin {

// The text of one result file, built in memory so that the file itself is
// written by one call whose failure names its own reason.
class ResultText {
  public:
    // Appends printf-formatted text.
    [[gnu::format(printf, 2, 3)]] void print(const char* format, ...);
    void put(char character) { text_.push_back(character); }
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

// Creates outputDirectory (with missing parents) when it does not exist.
// Prints one message and sets fileOperationFailed when that fails.
void prepareOutputDirectory(AnalysisWorkspace& workspace);

// Formats "%s/<fileName>" into outputFilePath, lets writeBody compose the
// text, writes it into a temporary file beside the target in text mode and
// renames that over the old file only when the write and the close
// succeeded. A failure prints one line naming the file and the reason,
// removes the temporary file, leaves an earlier file of that name untouched
// and sets fileOperationFailed.
void writeResultFile(AnalysisWorkspace& workspace, const char* fileName,
                     const std::function<void(ResultText&)>& writeBody);

}  // namespace vorelspin
