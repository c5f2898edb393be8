// The powers are formed by successive multiplication and the terms summed in
// a fixed order, so both spectrum stages get the same gain to the last bit.
#include "analysis/weighting.h"

#include <cmath>

namespace vorelspin {

double weightingGain(double frequency) {
    const double x = std::log10(frequency);
    const double x2 = x * x;
    const double x3 = x2 * x;
    const double x4 = x3 * x;
    const double x5 = x4 * x;
    const double x6 = x5 * x;
    const double lowOrders = 0.61156 + 1.1433 * x - 0.32082 * x2 - 1.1668 * x3 + 0.24473 * x4;
    return lowOrders + 0.40948 * x5 - 0.14516 * x6;
}

}  // namespace vorelspin
