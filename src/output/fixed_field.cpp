// A table row holds up to five fields and the files some 14,500 of them, so
// the conversion is most of what writing a result costs.
#include "output/fixed_field.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace vorelspin {
namespace {

// The widest fixed form of a double is a sign, 309 integer digits, the point
// and the decimals; the writers ask for 3 or 4, and the buffer holds up to
// kMaximumDecimals.
constexpr int kMaximumDecimals = 17;
constexpr int kFieldCapacity = 1 + 309 + 1 + kMaximumDecimals + 12;

}  // namespace

void appendFixedField(std::string& text, double value, int width, int decimals) {
    char digits[kFieldCapacity];
    int length = 0;
    if (std::isfinite(value) && decimals >= 0 && decimals <= kMaximumDecimals) {
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value,
                                                std::chars_format::fixed, decimals);
        if (error == std::errc{}) {
            length = static_cast<int>(end - digits);
        }
    }
    if (length == 0) {
        // printf writes inf and nan with their sign, and ignores the decimals.
        length = std::snprintf(digits, sizeof digits, "%.*f", decimals, value);
        if (length < 0 || length >= kFieldCapacity) {
            return;
        }
    }
    if (length < width) {
        text.append(static_cast<std::size_t>(width - length), ' ');
    }
    text.append(digits, static_cast<std::size_t>(length));
}

}  // namespace vorelspin
