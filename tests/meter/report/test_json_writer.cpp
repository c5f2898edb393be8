// The JSON writer's strings and numbers: what any file name and any double
// become, checked against the JSON grammar and the bits of the double.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "meter/report/json_writer.h"

namespace vorelspin::meter::testing {
namespace {

std::string jsonString(std::string_view text) {
    std::string out;
    appendJsonString(out, text);
    return out;
}

TEST(JsonString, EscapesAndReplacesWhatJsonCannotHold) {
    struct Case {
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"plain/take 1.wav", R"("plain/take 1.wav")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"tab\tline\nreturn\r", R"("tab\tline\nreturn\r")"},
        {std::string("nul\0bell\x07"
                     "del\x7f",
                     13),
         R"("nul\u0000bell\u0007del\u007f")"},
        // Well-formed UTF-8 of two, three and four bytes passes as it is.
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E",
         "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E\""},
        // Latin-1 bytes, a lone continuation byte, an overlong '/', a
        // surrogate and a sequence cut short: each bad byte one U+FFFD.
        {"caf\xE9", "\"caf\xEF\xBF\xBD\""},
        {"\x80x", "\"\xEF\xBF\xBDx\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jsonString(c.text), c.json) << c.text;
    }
}

TEST(JsonNumber, ShortestDigitsThatReadBackToTheSameDouble) {
    const double values[] = {
        0.1, 0.99692, 3150.0, -5.0637, 1e-7, 5e-324, -0.0, 1.7976931348623157e308, 0.1 + 0.2};
    for (const double value : values) {
        JsonWriter json;
        json.number(value);
        const std::string text = json.finish();
        // The JSON grammar: no leading '+', no bare '.', no "inf"/"nan".
        EXPECT_TRUE(text.find_first_not_of("-0123456789.e+\n") == std::string::npos) << text;
        EXPECT_NE(text[0], '.') << text;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)),
                  std::bit_cast<std::uint64_t>(value))
            << text;
    }
    JsonWriter json;
    json.beginArray();
    json.number(std::numeric_limits<double>::quiet_NaN());
    json.number(std::numeric_limits<double>::infinity());
    json.number(-std::numeric_limits<double>::infinity());
    json.number(std::optional<double>{});
    json.integer(48000);
    json.endArray();
    EXPECT_EQ(json.finish(), "[\n  null,\n  null,\n  null,\n  null,\n  48000\n]\n");
}

TEST(JsonWriter, NestedScopesAndEmptyOnes) {
    JsonWriter json;
    json.beginObject();
    json.key("a");
    json.beginArray();
    json.endArray();
    json.key("b");
    json.beginObject();
    json.endObject();
    json.key("c");
    json.string("x");
    json.endObject();
    EXPECT_EQ(json.finish(), "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": \"x\"\n}\n");
}

}  // namespace
}  // namespace vorelspin::meter::testing
