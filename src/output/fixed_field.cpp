// A table row holds up to five fields and the files some 14,500 of them, so
// the conversion is most of what writing a result costs.
#include "output/fixed_field.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <system_error>

namespace vorelspin {
namespace {

// The widest fixed form of a double is a sign, 309 integer digits, the point
// and the decimals; the writers ask for 3 or 4, and the buffer holds up to
// kMaximumDecimals.
constexpr int kMaximumDecimals = 17;
constexpr int kFieldCapacity = 1 + 309 + 1 + kMaximumDecimals + 12;

constexpr double kPowersOfTen[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
constexpr int kFastestDecimals = 4;

// The common case without a general conversion. The product |value| x 10^d is
// rounded once, so it lies within half a unit in its last place, less than
// product x 2^-53, of the exact one. When its fraction is further than four
// times that from one half, the exact product rounds to the same integer as
// the rounded one does, and that integer's digits are printf's. Anything
// nearer a half-way point, or too large for the integer, is left to the exact
// conversion. Returns the length written, 0 when it declined.
int writeScaledInteger(char* digits, double value, int decimals) {
    if (decimals < 1 || decimals > kFastestDecimals) {
        return 0;
    }
    const double product = std::fabs(value) * kPowersOfTen[decimals];
    if (!(product < 0x1p52)) {
        return 0;  // also NaN and infinity
    }
    // Truncation is the floor here: the product is not negative and below
    // 2^52, so the whole part and the fraction are both exact.
    std::uint64_t rounded = static_cast<std::uint64_t>(product);
    const double fraction = product - static_cast<double>(rounded);
    const double margin = product * 0x1p-51 + 0x1p-1000;
    if (fraction > 0.5 + margin) {
        ++rounded;
    } else if (!(fraction < 0.5 - margin)) {
        return 0;
    }
    // The digits from the last, with the point after the first `decimals`
    // of them and at least one digit before it.
    char reversed[24];
    int count = 0;
    do {
        if (count == decimals) {
            reversed[count++] = '.';
        }
        reversed[count++] = static_cast<char>('0' + rounded % 10);
        rounded /= 10;
    } while (rounded != 0 || count <= decimals + 1);
    int length = 0;
    // printf shows the sign of a negative value that rounds to zero, and of -0.
    if (std::signbit(value)) {
        digits[length++] = '-';
    }
    while (count > 0) {
        digits[length++] = reversed[--count];
    }
    return length;
}

}  // namespace

void appendFixedField(std::string& text, double value, int width, int decimals) {
    char digits[kFieldCapacity];
    int length = writeScaledInteger(digits, value, decimals);
    if (length == 0 && std::isfinite(value) && decimals >= 0 && decimals <= kMaximumDecimals) {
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
