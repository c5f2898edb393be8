// A small JSON writer for the summary export: indented, keys in the order
// written, strings escaped, numbers that read back exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorelspin::meter {

class JsonWriter {
  public:
    // Indented, a value a line; or all on one line, as a line of JSON Lines.
    enum class Layout { indented, oneLine };

    JsonWriter() = default;
    // Writing a piece of a larger document: as if inside `openScopes` arrays
    // or objects that already hold an item, except for the separator before
    // the first value, which is the caller's.
    explicit JsonWriter(Layout layout, std::size_t openScopes = 0);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // Inside an object: the next value's name.
    void key(std::string_view name);

    void string(std::string_view text);
    // NaN and infinities are not JSON: they are written as null.
    void number(double value);
    void number(const std::optional<double>& value);
    void integer(std::int64_t value);
    void null();

    // The document, ending with a newline.
    std::string finish();
    // What was written, as it stands: a piece of a document.
    std::string piece();

  private:
    void startValue();
    // A newline, then the indent of the scopes open.
    void breakAndIndent();

    std::string text_;
    // One entry per open object or array: whether it holds anything yet.
    std::vector<bool> scopeHasItems_;
    bool valueFollowsKey_ = false;
    Layout layout_ = Layout::indented;
};

// `text` as a JSON string literal with its quotes. Paths need not be UTF-8
// (a Linux file name is any bytes): a byte that does not start a valid UTF-8
// sequence becomes U+FFFD, so the document stays valid JSON.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace vorelspin::meter
