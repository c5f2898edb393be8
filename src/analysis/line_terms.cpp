// The angle is accumulated, not recomputed as i x increment: the two round
// differently, and the stages' figures follow the accumulated angle.
#include "analysis/line_terms.h"

#include <cmath>

namespace vorelspin {

void evaluateLineTerms(double increment, LineTerms& terms) {
    double angle = 0.0;
    for (std::size_t i = 0; i < terms.sine.size(); ++i) {
        terms.sine[i] = std::sin(angle);
        terms.cosine[i] = std::cos(angle);
        angle = angle + increment;
    }
}

}  // namespace vorelspin
