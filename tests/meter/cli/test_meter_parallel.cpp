// The batch split over machines as the README shows it, run here: GNU
// parallel hands each of two "hosts" (a stand-in for ssh that runs the
// command on this machine) a share of one list, each writes its own --jsonl,
// and the joined lines, sorted by index, are one whole run's.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/meter_test_folder.h"
#include "support/process.h"

namespace vorelspin::meter::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kBinaryDir = VORELSPIN_BINARY_DIR;

// Each line by the index it starts with.
std::map<std::size_t, std::string> linesByIndex(const std::string& text) {
    std::map<std::size_t, std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        EXPECT_TRUE(line.starts_with("{\"index\": ")) << line;
        const std::size_t index = std::stoul(line.substr(10));
        EXPECT_TRUE(lines.emplace(index, line).second) << "index " << index << " twice";
    }
    return lines;
}

vorelspin::testing::ChildRun shell(const std::string& command, const ScratchFolder& folder) {
    return vorelspin::testing::runChildKeepingErrorsApart({"sh", "-c", command}, "/dev/null",
                                                          folder.path());
}

TEST(MeterParallel, TwoHostsSharesJoinToOneWholeRun) {
    if (!vorelspin::testing::programOnPath("parallel")) {
        if (vorelspin::testing::runningInCi()) {
            GTEST_FAIL() << "GNU parallel is missing (apt-get install parallel)";
        }
        GTEST_SKIP() << "GNU parallel is not installed (apt-get install parallel)";
    }
    ScratchFolder folder;
    const std::string meter = (kBinaryDir / "vorelspin-meter").string();
    std::string list;
    for (int i = 0; i < 7; ++i) {
        const std::string name = "take" + std::to_string(i) + ".wav";
        list += name + "\n";
        if (i == 4) {
            continue;  // a file missing: its failure line joins too
        }
        const vorelspin::testing::ChildRun tone = vorelspin::testing::runChildKeepingErrorsApart(
            {(kBinaryDir / "vorelspin-tone").string(), "--rate", "8000", "--seconds",
             std::to_string(6 + i), "--variation", "4:0.1", folder.file(name)});
        ASSERT_EQ(tone.exitStatus, 0) << tone.errors;
    }
    writeWholeFile(folder.path() / "list.txt", list);
    // The stand-in for ssh: `fake-ssh HOST -- COMMAND...` notes the host and
    // runs the command here, as ssh would run it there: from the home folder,
    // where parallel's --workdir is taken from.
    writeWholeFile(folder.path() / "fake-ssh",
                   "#!/bin/sh\nhost=$1; shift\n[ \"$1\" = \"--\" ] && shift\n"
                   "cd \"$HOME\" || exit 255\n"
                   "echo \"$host\" >> hosts-used.txt\nexec sh -c \"$*\"\n");
    fs::permissions(folder.path() / "fake-ssh", fs::perms::owner_all);
    writeWholeFile(folder.path() / "hosts.txt", "1/host-a\n1/host-b\n");

    const vorelspin::testing::ChildRun whole =
        shell(meter + " --files-from list.txt --jsonl whole.jsonl >/dev/null", folder);
    EXPECT_EQ(whole.exitStatus, 1) << whole.errors;
    // A login gives the remote side a home and a shell; a CI job's
    // environment may have neither, and parallel's worker needs both
    // (without SHELL its job silently does nothing). The scratch folder
    // is the home here, as the README's folder under a user's home is.
    const vorelspin::testing::ChildRun split = shell(
        "HOME=\"$PWD\" SHELL=/bin/sh parallel --will-cite --ssh \"$PWD/fake-ssh\" "
        "--sshloginfile hosts.txt --workdir . " +
            meter +
            " --files-from list.txt --share {}/2 --jsonl part-{}.jsonl '>/dev/null' "
            "::: 1 2",
        folder);
    // One share holds the missing file: that job, and only it, fails.
    EXPECT_EQ(split.exitStatus, 1) << split.errors;
    const std::string used = readWholeFile(folder.path() / "hosts-used.txt");
    EXPECT_NE(used.find("host-a"), std::string::npos) << used;
    EXPECT_NE(used.find("host-b"), std::string::npos) << used;

    const auto joined = linesByIndex(readWholeFile(folder.path() / "part-1.jsonl") +
                                     readWholeFile(folder.path() / "part-2.jsonl"));
    const auto expected = linesByIndex(readWholeFile(folder.path() / "whole.jsonl"));
    EXPECT_EQ(expected.size(), 7u);
    EXPECT_EQ(joined, expected);
    // The README's join: the lines by index, as one file.
    const vorelspin::testing::ChildRun sorted = shell("cat part-*.jsonl | sort -n -t: -k2", folder);
    EXPECT_EQ(sorted.console, readWholeFile(folder.path() / "whole.jsonl"));
}

}  // namespace
}  // namespace vorelspin::meter::testing
