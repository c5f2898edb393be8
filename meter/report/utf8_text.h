// Reading UTF-8 in texts that may not be UTF-8: file names on Linux are any
// bytes, and the JSON and plot exports must stay valid whatever they hold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorelspin::meter {

inline constexpr char32_t kReplacementCodePoint = 0xFFFD;

// The length (1 to 4) of the well-formed UTF-8 sequence at the start of
// `text`, or 0 when it does not start one.
std::size_t utf8SequenceLength(std::string_view text);

// The code point of the well-formed sequence of `length` bytes at the start
// of `text`, as found by utf8SequenceLength.
char32_t decodeUtf8(std::string_view text, std::size_t length);

// Appends the UTF-8 sequence of `codePoint` (at most U+10FFFF, no surrogate).
void appendUtf8(std::string& text, char32_t codePoint);

}  // namespace vorelspin::meter
