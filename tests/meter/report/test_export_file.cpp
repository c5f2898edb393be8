// Exports reach their name whole or not at all, and an earlier export is only
// replaced when the run was told it may be.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "meter/report/export_file.h"
#include "support/meter_test_folder.h"

namespace vorelspin::meter::testing {
namespace {

namespace fs = std::filesystem;

// Line ends and bytes of every value pass unchanged: "\r\n" is not "\n".
const std::string kContents = std::string("a,b\r\n1,2\n\0\xff", 12);

TEST(ExportFile, WritesTheBytesAndLeavesNothingElse) {
    ScratchFolder folder;
    const std::string path = folder.file("summary.csv");
    const Result<Done> written = writeExportFile(path, kContents, false);
    ASSERT_TRUE(written) << written.failure().message;
    EXPECT_EQ(readWholeFile(path), kContents);
    EXPECT_EQ(folder.entries(), std::set<std::string>{"summary.csv"});
}

TEST(ExportFile, AnExistingExportIsKeptUnlessOverwriteIsAllowed) {
    ScratchFolder folder;
    const std::string path = folder.file("summary.csv");
    writeWholeFile(path, "earlier run\n");
    const Result<Done> refused = writeExportFile(path, kContents, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.failure().kind, FailureKind::unreadable);
    EXPECT_EQ(refused.failure().message, path + " already exists; use --force to overwrite it");
    EXPECT_EQ(readWholeFile(path), "earlier run\n");

    ASSERT_TRUE(writeExportFile(path, kContents, true));
    EXPECT_EQ(readWholeFile(path), kContents);
    EXPECT_EQ(folder.entries(), std::set<std::string>{"summary.csv"});
}

TEST(ExportFile, ADanglingSymlinkCountsAsAnExport) {
    ScratchFolder folder;
    const std::string path = folder.file("link.json");
    fs::create_symlink(folder.path() / "nowhere", path);
    EXPECT_TRUE(files::pathTaken(path));
    EXPECT_FALSE(writeExportFile(path, kContents, false));
    EXPECT_FALSE(fs::exists(folder.path() / "nowhere"));
}

// A device is checked and written without overwrite: nothing is replaced.
// Never with overwrite: run as root, getting this wrong would replace the
// system's /dev/null.
TEST(ExportFile, ADeviceIsCheckedAndWrittenWithoutOverwrite) {
    ASSERT_TRUE(files::isDeviceOrPipe("/dev/null"));
    const Result<Done> checked = checkExportPath("/dev/null", false);
    EXPECT_TRUE(checked) << checked.failure().message;
    const Result<Done> written = writeExportFile("/dev/null", kContents, false);
    EXPECT_TRUE(written) << written.failure().message;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(ExportFile, AFolderThatCannotTakeTheFileIsNamed) {
    ScratchFolder folder;
    const std::string path = folder.file("missing/summary.csv");
    const Result<Done> failed = writeExportFile(path, kContents, false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.failure().kind, FailureKind::unreadable);
    EXPECT_EQ(failed.failure().exitStatus(), 1);
    EXPECT_EQ(failed.failure().message,
              "cannot create a temporary file beside " + path + ": No such file or directory");
    EXPECT_TRUE(folder.entries().empty());
}

}  // namespace
}  // namespace vorelspin::meter::testing
