// Number texts for the report and the exports.
#include "meter/report/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace vorelspin::meter {
namespace {

// The longest plain-decimal text before the exponent form is used.
constexpr std::size_t kFixedTextLimit = 24;

}  // namespace

std::string shortestText(double value) {
    if (!std::isfinite(value)) {
        return {};
    }
    // Plain decimals ("0.0004") read best in a spreadsheet; only where they
    // grow long (5e-324, 1e300) does the exponent form take over.
    char buffer[kFixedTextLimit];
    const auto [fixedEnd, fixedError] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (fixedError == std::errc{}) {
        return std::string(buffer, fixedEnd);
    }
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc{} ? std::string(buffer, end) : std::string{};
}

std::string fixedText(double value, int decimals, bool showSign) {
    if (!std::isfinite(value)) {
        return "n/a";
    }
    char buffer[64];
    // %f of a value near DBL_MAX has over 300 digits; such a figure is no
    // measurement, and snprintf cuts it off rather than overflowing.
    std::snprintf(buffer, sizeof buffer, showSign ? "%+.*f" : "%.*f", decimals, value);
    // A figure that rounds to zero reads as zero, not as "-0.000" or "+0.000".
    std::string text = buffer;
    if (text.find_first_not_of("+-0.") == std::string::npos) {
        text.erase(0, text.find_first_not_of("+-"));
    }
    return text;
}

}  // namespace vorelspin::meter
