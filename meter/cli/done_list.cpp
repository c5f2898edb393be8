// A small strict JSON reader (RFC 8259) for one line at a time: it checks the
// whole line and keeps only the top-level "path" and "status", as the meter
// wrote them.
#include "meter/cli/done_list.h"

#include <cstdint>

#include "meter/report/utf8_text.h"

namespace vorelspin::meter {
namespace {

// A recursive descent over one line with a single cursor, at_. Each parsing method starts on its
// construct's first byte and leaves at_ just past what it read, or returns false with error_ set.
// Nothing backtracks, so a false has to go straight up to read(). The text is only viewed and must
// outlive the reader; at_ and error_ are not reset, so one reader serves one line.
class LineReader {
  public:
    explicit LineReader(std::string_view text) : text_(text) {}

    // Returns a path only for a line that passed every check. "path" may already be stored when a
    // later member turns out malformed, hence the resets: readDoneList() tests nothing but the
    // path to tell a good line from a bad one.
    DoneLine read() {
        DoneLine line;
        skipBlanks();
        if (!peek('{')) {
            line.error = "not a JSON object";
            return line;
        }
        if (!object(0, &line)) {
            line.path.reset();
            line.error = error_;
            return line;
        }
        skipBlanks();
        // After {"path":"a"} x the cursor stands at index 13, and the message says byte 14.
        if (at_ != text_.size()) {
            line.path.reset();
            line.error = "text after the object at byte " + std::to_string(at_ + 1);
            return line;
        }
        // Also reached when "path" holds a number, null or an object: such a value is checked but
        // not kept.
        if (!line.path) {
            line.error = "no \"path\" string";
        }
        return line;
    }

  private:
    // Keeps the first message, the one nearest the cause, and returns false so that a caller can
    // fail in one statement. Bytes are counted from 1.
    bool fail(const std::string& what) {
        if (error_.empty()) {
            error_ = what + " at byte " + std::to_string(at_ + 1);
        }
        return false;
    }

    bool peek(char c) const { return at_ < text_.size() && text_[at_] == c; }

    bool expect(char c) {
        if (!peek(c)) {
            return fail(std::string{"expected '"} + c + "'");
        }
        ++at_;
        return true;
    }

    // A newline is not among the blanks, since readDoneList() splits on it; '\r' is, so that CRLF
    // lines pass.
    void skipBlanks() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r')) {
            ++at_;
        }
    }

    // `top`, given for the line's own object, receives its "path" and
    // "status" members.
    bool object(std::size_t depth, DoneLine* top) {
        // Nested values recurse on the call stack, and this bound keeps a line of endless brackets
        // from exhausting it. The line's own object has depth 0.
        if (depth >= kMostJsonDepth) {
            return fail("nested too deep");
        }
        if (!expect('{')) {
            return false;
        }
        skipBlanks();
        // The empty object is settled before the loop, which demands a key on each round. That is
        // also why {"a":1,} is refused: after the comma a quote has to follow.
        if (peek('}')) {
            ++at_;
            return true;
        }
        while (true) {
            skipBlanks();
            std::string key;
            if (!string(&key)) {
                return false;
            }
            skipBlanks();
            if (!expect(':')) {
                return false;
            }
            skipBlanks();
            std::optional<std::string>* member =
                top == nullptr ? nullptr
                : key == "path" ? &top->path
                : key == "status" ? &top->status
                                  : nullptr;
            // The value is read into a local first, so a string that breaks off leaves the member
            // as it was. With duplicate keys the last string wins.
            if (member != nullptr && peek('"')) {
                std::string value;
                if (!string(&value)) {
                    return false;
                }
                *member = std::move(value);
            } else if (!value(depth + 1)) {
                return false;
            }
            skipBlanks();
            if (peek(',')) {
                ++at_;
                continue;
            }
            return expect('}');
        }
    }

    bool array(std::size_t depth) {
        if (depth >= kMostJsonDepth) {
            return fail("nested too deep");
        }
        // Skipped unchecked: value() comes here only after seeing the bracket.
        ++at_;  // '['
        skipBlanks();
        if (peek(']')) {
            ++at_;
            return true;
        }
        while (true) {
            skipBlanks();
            if (!value(depth + 1)) {
                return false;
            }
            skipBlanks();
            if (peek(',')) {
                ++at_;
                continue;
            }
            return expect(']');
        }
    }

    // Chooses by the first byte alone. The depth goes on unchanged, as the caller has already
    // added its one.
    bool value(std::size_t depth) {
        if (at_ >= text_.size()) {
            return fail("missing value");
        }
        switch (text_[at_]) {
            case '{':
                return object(depth, nullptr);
            case '[':
                return array(depth);
            case '"':
                return string(nullptr);
            case 't':
                return word("true");
            case 'f':
                return word("false");
            case 'n':
                return word("null");
            default:
                return number();
        }
    }

    bool word(std::string_view literal) {
        // Compares just the literal's length: "truex" passes here and fails in the caller, which
        // wants a comma or a closing bracket.
        if (text_.substr(at_, literal.size()) != literal) {
            return fail("not a JSON value");
        }
        at_ += literal.size();
        return true;
    }

    bool digits() {
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            ++at_;
        }
        return at_ > start || fail("expected a digit");
    }

    // Checks the form without converting, so no number is too large.
    bool number() {
        if (peek('-')) {
            ++at_;
        }
        // A leading zero stands alone: in 012 reading stops after the 0, and the caller then
        // refuses the 1.
        if (peek('0')) {
            ++at_;
        } else if (!digits()) {
            return false;
        }
        if (peek('.')) {
            ++at_;
            if (!digits()) {
                return false;
            }
        }
        if (peek('e') || peek('E')) {
            ++at_;
            if (peek('+') || peek('-')) {
                ++at_;
            }
            if (!digits()) {
                return false;
            }
        }
        return true;
    }

    bool hex4(std::uint32_t& code) {
        // at_ never exceeds the size, so the unsigned subtraction cannot wrap.
        if (text_.size() - at_ < 4) {
            return fail("a \\u escape cut short");
        }
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            const std::uint32_t digit = c >= '0' && c <= '9'   ? static_cast<std::uint32_t>(c - '0')
                                        : c >= 'a' && c <= 'f' ? static_cast<std::uint32_t>(c - 'a' + 10)
                                        : c >= 'A' && c <= 'F' ? static_cast<std::uint32_t>(c - 'A' + 10)
                                                               : 16;
            if (digit == 16) {
                return fail("not a hex digit");
            }
            code = code * 16 + digit;
        }
        return true;
    }

    // A \u escape, with its low surrogate when it is a high one; a lone
    // surrogate is no character, and U+FFFD stands for it.
    bool unicodeEscape(std::string* out) {
        std::uint32_t code = 0;
        if (!hex4(code)) {
            return false;
        }
        if (code >= 0xD800 && code < 0xDC00 && text_.substr(at_, 2) == "\\u") {
            at_ += 2;
            std::uint32_t low = 0;
            if (!hex4(low)) {
                return false;
            }
            code = low >= 0xDC00 && low < 0xE000 ? 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00)
                                                 : 0xFFFD;
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        if (out != nullptr) {
            appendUtf8(*out, static_cast<char32_t>(code));
        }
        return true;
    }

    // With a null `out` the string is checked but not stored. Bytes from 0x80 up are copied as
    // they stand.
    bool string(std::string* out) {
        if (!expect('"')) {
            return false;
        }
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') {
                return true;
            }
            // Without the cast, UTF-8 bytes would be negative where char is signed and be taken
            // for control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                return fail("a control character in a string");
            }
            if (c != '\\') {
                if (out != nullptr) {
                    *out += c;
                }
                continue;
            }
            if (at_ >= text_.size()) {
                break;
            }
            const char escaped = text_[at_++];
            static constexpr std::string_view kFrom = "\"\\/bfnrt";
            static constexpr std::string_view kTo = "\"\\/\b\f\n\r\t";
            // The two tables run in parallel: 'n' is at index 5 in kFrom, and kTo[5] is the
            // newline. An entry added to one needs its partner in the other.
            if (const std::size_t which = kFrom.find(escaped); which != std::string_view::npos) {
                if (out != nullptr) {
                    *out += kTo[which];
                }
            } else if (escaped == 'u') {
                if (!unicodeEscape(out)) {
                    return false;
                }
            } else {
                return fail("an unknown escape");
            }
        }
        return fail("a string cut short");
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string error_;
};

bool blank(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

}  // namespace

DoneLine readDoneLine(std::string_view line) {
    return LineReader{line}.read();
}

// Stops at the first malformed line, keeping the paths gathered before it. wholeBytes is the
// length up to and including the last newline reached: a 12-byte line, its newline and a cut tail
// give 13.
DoneList readDoneList(std::string_view text) {
    DoneList list;
    std::size_t start = 0;
    // Blank lines are counted too, so malformedLine is the line's true place in the text.
    for (std::size_t number = 1; start < text.size(); ++number) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            // A last line without its newline is not parsed, even if its JSON is complete; a tail
            // of blanks alone counts as whole.
            list.lastLineCut = !blank(text.substr(start));
            if (!list.lastLineCut) {
                list.wholeBytes = text.size();
            }
            return list;
        }
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        list.wholeBytes = start;
        if (blank(line)) {
            continue;
        }
        DoneLine done = readDoneLine(line);
        if (!done.path) {
            list.malformedLine = number;
            list.malformedReason = std::move(done.error);
            return list;
        }
        // A failed path goes into both sets. It is copied here first, because the insert below
        // moves it away.
        if (done.status == "failed") {
            list.failedPaths.insert(*done.path);
        }
        list.paths.insert(std::move(*done.path));
    }
    return list;
}

}  // namespace vorelspin::meter
