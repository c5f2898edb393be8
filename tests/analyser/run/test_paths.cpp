#include <gtest/gtest.h>

#include "run/paths.h"

namespace vorelspin {
namespace {

struct SeparatorCase {
    const char* path;
    const char* before;
    const char* after;
};

// A forward slash wins wherever it appears; a backslash counts only when the
// path has no slash at all.
TEST(Paths, CutAtTheLastSeparator) {
    const SeparatorCase cases[] = {
        {"vorelspin", "vorelspin", "vorelspin"},
        {"/opt/vorelspin/vorelspin", "/opt/vorelspin", "vorelspin"},
        {"C:\\Tools\\Vorelspin\\vorelspin.exe", "C:\\Tools\\Vorelspin", "vorelspin.exe"},
        {"Z:/mixed\\dir\\vorelspin.exe", "Z:", "mixed\\dir\\vorelspin.exe"},
        {"a\\b/c\\d", "a\\b", "c\\d"},
        {"/vorelspin", "", "vorelspin"},
        {"dir/", "dir", ""},
        {"", "", ""},
    };
    for (const SeparatorCase& c : cases) {
        EXPECT_EQ(textBeforeLastSeparator(c.path), c.before) << c.path;
        EXPECT_EQ(textAfterLastSeparator(c.path), c.after) << c.path;
    }
}

TEST(Paths, LongPathsAreKeptWhole) {
    const std::string directory(5000, 'd');
    EXPECT_EQ(textBeforeLastSeparator(directory + "/vorelspin"), directory);
}

}  // namespace
}  // namespace vorelspin
