// The platter speeds --rpm names, in one place: the revolution rate the
// once-per-revolution line is read at, and the speed's name in the report.
#pragma once

#include <string>

namespace vorelspin::meter {

// Revolutions per second at `rpm` (33, 45 or 78). 33 names the LP's
// 33 1/3 rpm, which no whole number can.
constexpr double platterRevolutionHz(int rpm) {
    return rpm == 33 ? 100.0 / 3.0 / 60.0 : static_cast<double>(rpm) / 60.0;
}

// "33 1/3 rpm", "45 rpm", "78 rpm".
inline std::string platterSpeedName(int rpm) {
    return rpm == 33 ? std::string{"33 1/3 rpm"} : std::to_string(rpm) + " rpm";
}

}  // namespace vorelspin::meter
