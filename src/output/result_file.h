// Writes one result file into outputDirectory, whole or not at all.
#pragma once

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "run/workspace.h"

namespace vorelspin {

// The text of one result file, built in memory so that the file itself is
// written by one call whose failure names its own reason.
class ResultText {
  public:
    // The table fields' "%6.4lf": at least six characters, four decimals.
    static constexpr int kTableWidth = 6;
    static constexpr int kTableDecimals = 4;

    // Appends printf-formatted text.
    [[gnu::format(printf, 2, 3)]] void print(const char* format, ...);
    void put(char character) { text_.push_back(character); }
    void append(std::string_view characters) { text_.append(characters); }
    // One number as "%<width>.<decimals>lf" writes it.
    void field(double value, int width, int decimals);
    // The rest of a table row: each value as "%6.4lf", separated by ", ",
    // then the line end.
    void rowEnd(std::initializer_list<double> values);
    const std::string& text() const { return text_; }
    void reserve(std::size_t bytes) { text_.reserve(bytes); }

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
