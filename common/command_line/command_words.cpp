// A lone "-" is a word of its own (a file called "-"), not an option.
#include "command_line/command_words.h"

namespace vorelspin::command_line {

std::optional<CommandWord> CommandWords::next() {
    while (index_ < arguments_.size()) {
        // Advancing the index here uses the word up whichever branch follows. The size test also
        // covers an empty word, so word[0] is read only when it exists.
        const std::string_view word = arguments_[index_++];
        if (optionsEnded_ || word.size() < 2 || word[0] != '-') {
            return CommandWord{false, word, word, std::nullopt};
        }
        if (word == "--") {
            optionsEnded_ = true;
            continue;
        }
        CommandWord option{true, word, word, std::nullopt};
        // Only the first "=" splits: "--out=a=b" gives "--out" and "a=b". "--out=" gives an empty
        // value that is still present, so valueOf takes no further word.
        if (const std::size_t equals = word.find('='); equals != std::string_view::npos) {
            option.name = word.substr(0, equals);
            option.inlineValue = word.substr(equals + 1);
        }
        return option;
    }
    return std::nullopt;
}

std::optional<std::string_view> CommandWords::valueOf(const CommandWord& option) {
    if (option.inlineValue) {
        return option.inlineValue;
    }
    if (index_ < arguments_.size()) {
        return std::string_view(arguments_[index_++]);
    }
    return std::nullopt;
}

}  // namespace vorelspin::command_line
