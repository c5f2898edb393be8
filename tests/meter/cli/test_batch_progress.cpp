// The progress line's text: files done of all, the time taken, and the time
// left at the rate so far.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "meter/cli/batch_progress.h"

namespace vorelspin::meter {
namespace {

TEST(BatchProgress, TheLineSaysWhatIsDoneAndWhatIsLeft) {
    struct Case {
        std::size_t done;
        std::size_t total;
        double elapsed;
        std::string line;
    };
    const Case cases[] = {
        // Nothing done yet: no rate to tell the time left from.
        {0, 10000, 0.4, "vorelspin-meter: 0 of 10000 files, 0:00 elapsed"},
        // 42 s for 120 files: 0.35 s a file, 9880 more take 3458 s.
        {120, 10000, 42.0, "vorelspin-meter: 120 of 10000 files, 0:42 elapsed, about 57:38 left"},
        {1, 2, 3599.6, "vorelspin-meter: 1 of 2 files, 1:00:00 elapsed, about 1:00:00 left"},
        {1, 1, 61.0, "vorelspin-meter: 1 of 1 file, 1:01 elapsed"},
        {3, 3, 7325.0, "vorelspin-meter: 3 of 3 files, 2:02:05 elapsed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(progressLine(c.done, c.total, c.elapsed), c.line);
    }
}

// Drawn in place and cleared without a trace; never when not asked for.
TEST(BatchProgress, DrawsInPlaceAndClearsTheLine) {
    std::ostringstream terminal;
    {
        BatchProgress progress{terminal, 5, true};
        progress.update(1);
        // Within a quarter of a second of the last drawing: not drawn again.
        progress.update(2);
    }
    EXPECT_EQ(terminal.str(),
              "\r\x1b[Kvorelspin-meter: 1 of 5 files, 0:00 elapsed, about 0:00 left\r\x1b[K");
    std::ostringstream quiet;
    {
        BatchProgress progress{quiet, 5, false};
        progress.update(1);
    }
    EXPECT_EQ(quiet.str(), "");
}

}  // namespace
}  // namespace vorelspin::meter
