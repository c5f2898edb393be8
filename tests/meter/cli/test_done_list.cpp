// The reader of --skip-done: an earlier run's --jsonl, cut anywhere by a run
// that was stopped, or a file that is not one at all.
#include <gtest/gtest.h>

#include <string>

#include "meter/cli/done_list.h"

namespace vorelspin::meter {
namespace {

TEST(DoneList, TakesThePathsOfWholeLinesAndIgnoresALastLineCutShort) {
    const std::string whole =
        "{\"index\": 0, \"path\": \"a.wav\", \"channels\": [{\"channel\": 1, \"segments\": "
        "[{\"start_s\": 1.5e0, \"spectrum_peaks\": [], \"part\": null}]}]}\n"
        "\n"
        "{\"index\": 2, \"path\": \"dir/\\u00e9\\ud83c\\udfb5 \\\"q\\\".wav\", \"status\": "
        "\"failed\", \"message\": \"cannot open\", \"ok\": true}\n";
    const DoneList done = readDoneList(whole + "{\"index\": 3, \"path\": \"c.w");
    EXPECT_EQ(done.paths, (std::unordered_set<std::string>{
                              "a.wav", "dir/\xC3\xA9\xF0\x9F\x8E\xB5 \"q\".wav"}));
    // A failed file is done, and known as one that failed: not by a
    // "status" nested deeper than the line's own object.
    EXPECT_EQ(done.failedPaths,
              (std::unordered_set<std::string>{"dir/\xC3\xA9\xF0\x9F\x8E\xB5 \"q\".wav"}));
    EXPECT_TRUE(readDoneList("{\"path\": \"a.wav\", \"x\": {\"status\": \"failed\"}}\n")
                    .failedPaths.empty());
    EXPECT_TRUE(done.lastLineCut);
    EXPECT_EQ(done.wholeBytes, whole.size());
    EXPECT_FALSE(done.malformedLine);

    const DoneList complete = readDoneList(whole);
    EXPECT_FALSE(complete.lastLineCut);
    EXPECT_EQ(complete.wholeBytes, whole.size());
    EXPECT_TRUE(readDoneList("").paths.empty());
}

TEST(DoneList, AMalformedLineIsNamedByItsNumber) {
    struct Case {
        std::string line;
        std::string reason;
    };
    const Case cases[] = {
        {"not json", "not a JSON object"},
        {"{\"path\": 3}", "no \"path\" string"},
        {"{\"index\": 1}", "no \"path\" string"},
        {"{\"path\": \"a\",}", "expected '\"' at byte 14"},
        {"{\"path\": \"a\"} x", "text after the object at byte 15"},
        {"{\"path\": \"a\", \"n\": 01}", "expected '}' at byte 21"},
        {"{\"path\": \"a\\x\"}", "an unknown escape at byte 14"},
        {"{\"path\": \"a\", \"n\": [1, tru]}", "not a JSON value at byte 24"},
        {"{\"path\": \"a\", \"n\": " + std::string(100, '[') + std::string(100, ']') + "}",
         "nested too deep at byte 83"},
    };
    for (const Case& c : cases) {
        const DoneList done = readDoneList("{\"path\": \"first.wav\"}\n" + c.line + "\n");
        ASSERT_TRUE(done.malformedLine) << c.line;
        EXPECT_EQ(*done.malformedLine, 2u) << c.line;
        EXPECT_EQ(done.malformedReason, c.reason) << c.line;
    }
}

}  // namespace
}  // namespace vorelspin::meter
