// The words of a command line as the tools read them: options start with
// "-" and take their value after "=" or as the next word; "--" ends the
// options; every other word stands for itself (a file).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorelspin::command_line {

struct CommandWord {
    bool isOption = false;
    std::string_view text;  // the whole word as given
    std::string_view name;  // an option's name ("--rate"); the word itself otherwise
    std::optional<std::string_view> inlineValue;  // what followed "=" in the word
};

class CommandWords {
  public:
    explicit CommandWords(const std::vector<std::string>& arguments) : arguments_(arguments) {}

    // The next word, or none at the end. "--" is not returned: the words
    // after it are never options.
    std::optional<CommandWord> next();

    // The value of the option just returned: what followed its "=", or else
    // the next word, which is then used up; none when the line ends first.
    std::optional<std::string_view> valueOf(const CommandWord& option);

  private:
    const std::vector<std::string>& arguments_;
    std::size_t index_ = 0;
    bool optionsEnded_ = false;
};

}  // namespace vorelspin::command_line
