// Names are held as UTF-8 and reach Windows as UTF-16. The expected bytes and
// units are worked out by hand from the code points, so the conversion is not
// checked against itself.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "files/open_file.h"
#include "support/temp_dir.h"

namespace vorelspin::files {
namespace {

struct NameCase {
    const char* what;
    std::u16string utf16;
    std::string utf8;
};

// Both directions, and so the round trip, of every case.
TEST(OpenFile, ConvertsNamesBetweenUtf16AndUtf8) {
    const NameCase cases[] = {
        {"empty", u"", ""},
        {"ASCII with a space", u"r48k 16.wav", "r48k 16.wav"},
        {"last one-byte and first two-byte code points", u"\u007F\u0080", "\x7F\xC2\x80"},
        {"last two-byte and first three-byte code points", u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
        {"Japanese katakana テープ", u"\u30C6\u30FC\u30D7", "\xE3\x83\x86\xE3\x83\xBC\xE3\x83\x97"},
        {"Cyrillic Ж and Greek Ω", u"\u0416\u03A9", "\xD0\x96\xCE\xA9"},
        {"U+FFFF, the last code point of one unit", u"\uFFFF", "\xEF\xBF\xBF"},
        {"U+1F3B5 as a surrogate pair", u"\xD83C\xDFB5", "\xF0\x9F\x8E\xB5"},
        {"U+10FFFF, the last code point", u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"},
        {"an unpaired high surrogate", u"a\xD800", "a\xED\xA0\x80"},
        {"an unpaired low surrogate", u"\xDC00z", "\xED\xB0\x80z"},
        {"a low surrogate before a high one", u"\xDC00\xD800", "\xED\xB0\x80\xED\xA0\x80"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(utf8FromUtf16(c.utf16), c.utf8) << c.what;
        EXPECT_EQ(utf16FromUtf8(c.utf8), c.utf16) << c.what;
    }
}

struct MalformedCase {
    const char* what;
    std::string utf8;
    std::u16string utf16;
};

// Each byte that starts no valid sequence stands for one U+FFFD, and the
// bytes after it are read afresh.
TEST(OpenFile, MalformedUtf8BecomesReplacementCharacters) {
    const MalformedCase cases[] = {
        {"a byte that never starts a sequence",
         "\xFF"
         "a",
         u"\uFFFDa"},
        {"a lone continuation byte", "\x80", u"\uFFFD"},
        {"a sequence cut short at the end", "a\xE3\x83", u"a\uFFFD\uFFFD"},
        {"a sequence cut short by ASCII", "\xC3(", u"\uFFFD("},
        {"an overlong two-byte slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"an overlong three-byte NUL", "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a five-byte lead", "\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const MalformedCase& c : cases) {
        EXPECT_EQ(utf16FromUtf8(c.utf8), c.utf16) << c.what;
    }
}

// Here a name is its bytes: one in Latin-1, which is not valid UTF-8, still
// opens, lists and is refused when taken, as it did before names were UTF-8.
TEST(OpenFile, NamesAreTheirBytesOnThisSystem) {
    const testing::TempDir folder;
    const std::string name = "\xE9t\xE9 3150.wav";
    const std::string path = folder.path().string() + "/" + name;

    std::FILE* created = createNewFile(path, WriteMode::binary);
    ASSERT_NE(created, nullptr) << std::strerror(errno);
    std::fclose(created);
    EXPECT_EQ(testing::entriesOf(folder.path()), std::set<std::string>{name});
    EXPECT_EQ(pathFromUtf8(path).string(), path);

    errno = 0;
    EXPECT_EQ(createNewFile(path, WriteMode::binary), nullptr);
    EXPECT_EQ(errno, EEXIST);
    std::FILE* opened = openFile(path, "rb");
    ASSERT_NE(opened, nullptr) << std::strerror(errno);
    std::fclose(opened);
}

}  // namespace
}  // namespace vorelspin::files
