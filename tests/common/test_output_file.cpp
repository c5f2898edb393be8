// Outputs named by a device or pipe are written into, and nothing is made or
// renamed beside them; a regular file's name still gets its temporary file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "files/output_file.h"
#include "support/fifo_reader.h"
#include "support/temp_dir.h"

namespace vorelspin::files {
namespace {

namespace fs = std::filesystem;

// What is beside /dev/null that a temporary file or a rename would have left.
std::set<std::string> besideDevNull() {
    std::set<std::string> names;
    for (const std::string& name : testing::entriesOf("/dev")) {
        if (name.rfind("null.", 0) == 0) {
            names.insert(name);
        }
    }
    return names;
}

TEST(OutputFile, DevicesAndPipesAreToldFromWhatAWriteWouldReplace) {
    const testing::TempDir folder;
    const std::string fifo = (folder / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, folder / "to-fifo");
    fs::create_symlink("/dev/null", folder / "to-null");
    fs::create_symlink(folder / "nowhere", folder / "dangling");
    fs::create_directory(folder / "folder");
    std::FILE* file = std::fopen((folder / "file").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    const struct {
        const char* what;
        std::string path;
        bool deviceOrPipe;
        bool replaced;
    } cases[] = {
        {"a character device", "/dev/null", true, false},
        {"a FIFO", fifo, true, false},
        {"a symlink to a FIFO", (folder / "to-fifo").string(), true, false},
        {"a symlink to a device", (folder / "to-null").string(), true, false},
        {"a regular file", (folder / "file").string(), false, true},
        {"a folder", (folder / "folder").string(), false, true},
        {"a dangling symlink", (folder / "dangling").string(), false, true},
        {"nothing", (folder / "missing").string(), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isDeviceOrPipe(c.path), c.deviceOrPipe) << c.what;
        EXPECT_EQ(outputWouldReplace(c.path), c.replaced) << c.what;
    }
}

TEST(OutputFile, AFifoIsWrittenIntoAndStaysTheFifo) {
    const testing::TempDir folder;
    const std::string fifo = (folder / "fifo").string();
    testing::FifoReader reader(fifo);
    OutputFile output;
    ASSERT_EQ(output.open(fifo, WriteMode::binary), 0);
    EXPECT_TRUE(output.intoDeviceOrPipe());
    EXPECT_EQ(output.temporaryPath(), "");
    EXPECT_EQ(output.write(std::string("a,b\r\n\0\xff", 7)), 0);
    EXPECT_EQ(output.close(), 0);
    EXPECT_FALSE(output.replaceTarget());
    EXPECT_EQ(reader.take(), std::string("a,b\r\n\0\xff", 7));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(testing::entriesOf(folder.path()), std::set<std::string>{"fifo"});
}

// Each step is asserted before the next: run as root, an output that took
// /dev/null for a file would otherwise go on to rename a file over it.
TEST(OutputFile, DevNullStaysTheDeviceAndNothingIsLeftBesideIt) {
    ASSERT_TRUE(isDeviceOrPipe("/dev/null"));
    const std::set<std::string> before = besideDevNull();
    OutputFile output;
    ASSERT_EQ(output.open("/dev/null", WriteMode::text), 0);
    ASSERT_TRUE(output.intoDeviceOrPipe());
    EXPECT_EQ(output.write("discarded\n"), 0);
    EXPECT_EQ(output.close(), 0);
    EXPECT_FALSE(output.replaceTarget());
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(besideDevNull(), before);
}

// A FIFO made at the name while its file was written is not renamed over.
TEST(OutputFile, APipeThatAppearedMeanwhileIsNotReplaced) {
    const testing::TempDir folder;
    const std::string target = (folder / "late").string();
    {
        OutputFile output;
        ASSERT_EQ(output.open(target, WriteMode::binary), 0);
        EXPECT_FALSE(output.intoDeviceOrPipe());
        EXPECT_NE(output.temporaryPath(), "");
        EXPECT_EQ(output.write("rows\n"), 0);
        EXPECT_EQ(output.close(), 0);
        ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
        EXPECT_EQ(output.replaceTarget(), std::make_error_code(std::errc::file_exists));
    }
    EXPECT_TRUE(fs::is_fifo(target));
    EXPECT_EQ(testing::entriesOf(folder.path()), std::set<std::string>{"late"});
}

// `--csv /dev/stdout >out.csv`: the name of a descriptor that leads to a
// regular file is written into through the descriptor itself, in turn with
// what the program writes to it, and neither the file nor the names that
// lead to it are replaced.
TEST(OutputFile, ADescriptorsNameIsWrittenIntoWhateverItLeadsTo) {
    const testing::TempDir folder;
    const std::string file = (folder / "redirected").string();
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::write(descriptor, "report\n", 7), 7);
    fs::create_symlink("/dev/fd/" + std::to_string(descriptor), folder / "to-descriptor");
    for (const std::string& name :
         {"/dev/fd/" + std::to_string(descriptor), "/proc/self/fd/" + std::to_string(descriptor),
          (folder / "to-descriptor").string()}) {
        ASSERT_TRUE(isDeviceOrPipe(name)) << name;
        EXPECT_FALSE(outputWouldReplace(name)) << name;
        OutputFile output;
        ASSERT_EQ(output.open(name, WriteMode::binary), 0) << name;
        ASSERT_TRUE(output.intoDeviceOrPipe()) << name;
        EXPECT_EQ(output.write("row\n"), 0);
        EXPECT_EQ(output.close(), 0);
        EXPECT_FALSE(output.replaceTarget());
    }
    ASSERT_EQ(::write(descriptor, "end\n", 4), 4);
    ::close(descriptor);
    std::FILE* read = std::fopen(file.c_str(), "rb");
    ASSERT_NE(read, nullptr);
    char text[64] = {};
    const std::size_t got = std::fread(text, 1, sizeof text, read);
    std::fclose(read);
    EXPECT_EQ(std::string(text, got), "report\nrow\nrow\nrow\nend\n");
    EXPECT_EQ(testing::entriesOf(folder.path()),
              (std::set<std::string>{"redirected", "to-descriptor"}));
    EXPECT_TRUE(fs::is_symlink(folder / "to-descriptor"));
}

// No create: a pipe that is gone when it is opened is named, not made a file.
TEST(OutputFile, AVanishedDeviceOrPipeIsAnErrorNotANewFile) {
    const testing::TempDir folder;
    const std::string gone = (folder / "gone").string();
    errno = 0;
    EXPECT_EQ(openExistingForWriting(gone, WriteMode::binary), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(testing::entriesOf(folder.path()).empty());
}

}  // namespace
}  // namespace vorelspin::files
