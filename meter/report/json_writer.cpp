// The JSON writer. RFC 8259 asks for UTF-8 and escaped control characters;
// everything else passes through as it is.
#include "meter/report/json_writer.h"

#include <cmath>
#include <cstdio>

#include "meter/report/number_text.h"
#include "meter/report/utf8_text.h"

namespace vorelspin::meter {
namespace {

constexpr std::string_view kIndent = "  ";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

// Appends to what is already in `out`, which is how key() and string() write straight into the
// document text.
void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    while (!text.empty()) {
        // Plain char may be signed; unsigned, a byte such as 0xC3 is 195 and reaches the
        // multi-byte branch instead of passing the test for c < 0x20.
        const auto c = static_cast<unsigned char>(text[0]);
        std::size_t consumed = 1;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // A valid sequence is copied whole. A zero length still consumes one byte, so the loop
            // advances and the scan resumes at the next byte: 'a', 0xFF, 'b' becomes 'a', U+FFFD,
            // 'b'.
            const std::size_t length = utf8SequenceLength(text);
            if (length == 0) {
                out += kReplacementCharacter;
            } else {
                out += text.substr(0, length);
                consumed = length;
            }
        }
        text.remove_prefix(consumed);
    }
    out += '"';
}

// The preset scopes start as empty, so with openScopes 2 the first indented value gets a newline
// and four spaces but no comma; the second gets the comma too.
JsonWriter::JsonWriter(Layout layout, std::size_t openScopes)
    : scopeHasItems_(openScopes, false), layout_(layout) {}

void JsonWriter::breakAndIndent() {
    if (layout_ == Layout::oneLine) {
        return;
    }
    text_ += '\n';
    for (std::size_t level = 0; level < scopeHasItems_.size(); ++level) {
        text_ += kIndent;
    }
}

// Runs before each key and value. In an object the key takes the comma and the indent, and its
// flag makes the value's own call write nothing: key a, integer 1, key b gives {"a": 1, "b": on
// one line. With no scope open, nothing is written between values.
void JsonWriter::startValue() {
    if (valueFollowsKey_) {
        valueFollowsKey_ = false;
        return;
    }
    if (!scopeHasItems_.empty()) {
        if (scopeHasItems_.back()) {
            text_ += layout_ == Layout::oneLine ? ", " : ",";
        }
        scopeHasItems_.back() = true;
        breakAndIndent();
    }
}

void JsonWriter::beginObject() {
    startValue();
    text_ += '{';
    scopeHasItems_.push_back(false);
}

void JsonWriter::endObject() {
    // A scope must be open, as back() needs an element. Popping before the break puts the brace
    // one level out, in line with its opener; an empty object stays {}.
    const bool hadItems = scopeHasItems_.back();
    scopeHasItems_.pop_back();
    if (hadItems) {
        breakAndIndent();
    }
    text_ += '}';
}

void JsonWriter::beginArray() {
    startValue();
    text_ += '[';
    scopeHasItems_.push_back(false);
}

void JsonWriter::endArray() {
    const bool hadItems = scopeHasItems_.back();
    scopeHasItems_.pop_back();
    if (hadItems) {
        breakAndIndent();
    }
    text_ += ']';
}

void JsonWriter::key(std::string_view name) {
    startValue();
    appendJsonString(text_, name);
    text_ += ": ";
    valueFollowsKey_ = true;
}

void JsonWriter::string(std::string_view text) {
    startValue();
    appendJsonString(text_, text);
}

void JsonWriter::number(double value) {
    startValue();
    // "0.0004", "3150" and "5e-324" are all JSON numbers.
    const std::string digits = shortestText(value);
    // An empty text means the value has no JSON number, and null keeps the key or array slot
    // filled.
    text_ += digits.empty() ? std::string{"null"} : digits;
}

void JsonWriter::number(const std::optional<double>& value) {
    if (value) {
        number(*value);
    } else {
        null();
    }
}

void JsonWriter::integer(std::int64_t value) {
    startValue();
    text_ += std::to_string(value);
}

void JsonWriter::null() {
    startValue();
    text_ += "null";
}

std::string JsonWriter::finish() {
    text_ += '\n';
    // Open scopes are not closed here, so end them first. The text is moved out, so take it once,
    // as the last call.
    return std::move(text_);
}

std::string JsonWriter::piece() {
    return std::move(text_);
}

}  // namespace vorelspin::meter
