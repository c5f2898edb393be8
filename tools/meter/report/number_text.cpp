// Number texts for the report and the exports.
#include "meter/report/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace vorelspin::meter {

std::string shortestText(double value) {
    if (!std::isfinite(value)) {
        return {};
    }
    char buffer[32];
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
    return buffer;
}

}  // namespace vorelspin::meter
