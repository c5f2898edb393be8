// The platter speeds: 33 is read as 33 1/3 rpm, in the rate and in the name.
#include <gtest/gtest.h>

#include <string>

#include "meter/statistics/platter.h"

namespace vorelspin::meter {
namespace {

TEST(Platter, EachSpeedsRevolutionRateAndName) {
    struct Case {
        int rpm;
        double revolutionHz;
        std::string name;
    };
    // 33 1/3 turns a minute is 5/9 of a turn a second.
    const Case cases[] = {{33, 5.0 / 9.0, "33 1/3 rpm"}, {45, 0.75, "45 rpm"}, {78, 1.3, "78 rpm"}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(platterRevolutionHz(c.rpm), c.revolutionHz) << c.rpm;
        EXPECT_EQ(platterSpeedName(c.rpm), c.name);
    }
}

}  // namespace
}  // namespace vorelspin::meter
