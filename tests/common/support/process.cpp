// Children are started with posix_spawn, never through a shell, so no path
// or argument needs quoting.
#include "support/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <system_error>

// Handed to posix_spawnp below, so a child inherits this process's variables, including any set
// with setenv before the start.
extern char** environ;

namespace vorelspin::testing {

pid_t startChild(const std::string& program, const std::vector<std::string>& arguments, int input,
                 const std::filesystem::path& console, const std::filesystem::path& workingFolder,
                 const std::filesystem::path& errors) {
    // The child carries these actions out in the order they are added. The change of folder comes
    // first, so a relative `console` or `errors` path is resolved inside `workingFolder`.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingFolder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    }
    // The duplicate at 0 does not inherit close-on-exec, so an `input` opened with O_CLOEXEC still
    // reaches the child, but only as its standard input.
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_addopen(&actions, 1, console.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (errors.empty()) {
        // Has to follow the open of 1: it duplicates that open file, so both streams share one
        // offset and append in turn instead of overwriting each other.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
    // The pointers lead into the strings of `arguments`, which outlive the call; the closing null
    // marks the end of the list.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = -1;
    // posix_spawnp returns the error number itself, so the message is made from `error` and not
    // from errno.
    const int error =
        posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(error);
        return -1;
    }
    return child;
}

namespace {

// A folder of its own for a child's captured output, removed afterwards.
struct CaptureFolder {
    std::filesystem::path path;
    CaptureFolder() {
        std::random_device entropy;
        path = std::filesystem::temp_directory_path() /
               ("vorelspin-child-" + std::to_string(entropy()) + std::to_string(entropy()));
        std::filesystem::create_directories(path);
    }
    ~CaptureFolder() {
        // With an error code remove_all reports a failure without throwing, which a destructor
        // must not do.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    CaptureFolder(const CaptureFolder&) = delete;
    CaptureFolder& operator=(const CaptureFolder&) = delete;
};

// Binary mode keeps the child's bytes as they are. A file that cannot be opened gives "".
std::string readWhole(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Opens the input, starts the child, waits for it and only then reads what it wrote. When a step
// fails, the test failure is already recorded and the result keeps its exitStatus of -1.
// `arguments` must hold at least the program.
ChildRun runToTheEnd(const std::vector<std::string>& arguments, const std::filesystem::path& input,
                     const std::filesystem::path& workingFolder, bool keepErrorsApart) {
    ChildRun run;
    const int descriptor = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        ADD_FAILURE() << "cannot open " << input << ": " << std::strerror(errno);
        return run;
    }
    // Removed on every return from here on, so the output has to be copied into `run` before that.
    const CaptureFolder captured;
    const std::filesystem::path console = captured.path / "console";
    const std::filesystem::path errors = keepErrorsApart ? captured.path / "errors" : "";
    const pid_t child =
        startChild(arguments.at(0), arguments, descriptor, console, workingFolder, errors);
    // The child holds its own duplicate. Closing before `child` is checked releases the descriptor
    // after a failed start too.
    close(descriptor);
    int status = 0;
    if (child < 0) {
        return run;
    }
    // A signal can interrupt the wait before the child has ended; EINTR therefore means wait
    // again.
    while (waitpid(child, &status, 0) != child) {
        if (errno != EINTR) {
            ADD_FAILURE() << "cannot wait for " << arguments[0] << ": " << std::strerror(errno);
            return run;
        }
    }
    // An exit with 3 gives 3, while an end by SIGKILL, signal 9, gives 128 + 9 = 137.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.console = readWhole(console);
    if (keepErrorsApart) {
        run.errors = readWhole(errors);
    }
    return run;
}

}  // namespace

ChildRun runChild(const std::vector<std::string>& arguments, const std::filesystem::path& input,
                  const std::filesystem::path& workingFolder) {
    return runToTheEnd(arguments, input, workingFolder, false);
}

ChildRun runChildKeepingErrorsApart(const std::vector<std::string>& arguments,
                                    const std::filesystem::path& input,
                                    const std::filesystem::path& workingFolder) {
    return runToTheEnd(arguments, input, workingFolder, true);
}

std::filesystem::path programPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    // An unset PATH is read as no folders, so nothing is found.
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty entry stands for the current folder: "/usr/bin::/bin" searches /usr/bin, then
        // ".", then /bin.
        const std::filesystem::path candidate =
            std::filesystem::path(folder.empty() ? "." : folder) / name;
        // Folders usually pass the X_OK check as well, hence the second condition. The first match
        // wins, in PATH order.
        if (access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate)) {
            return candidate;
        }
    }
    return {};
}

bool programOnPath(const std::string& name) {
    return !programPath(name).empty();
}

std::vector<std::string> splitWords(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> words;
    // Runs of white space count as one separator and those at the ends yield nothing: " a  b "
    // gives "a" and "b".
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

bool runningInCi() {
    const char* ci = std::getenv("CI");
    // Only the exact value counts; CI=1 gives false.
    return ci != nullptr && std::string(ci) == "true";
}

ChildRun renderWithVeusz(const std::filesystem::path& document, int page,
                         const std::filesystem::path& output,
                         const std::vector<std::string>& options) {
    // Set in this process, so children started later inherit it too.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // After 120 seconds timeout ends Veusz and exits with 124, which arrives as exitStatus.
    std::vector<std::string> command = {"timeout", "120", "veusz", "--export=" + output.string(),
                                        "--export-option=page=[" + std::to_string(page) + "]"};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(document.string());
    // The child runs in the output's folder, so relative paths would be resolved from there; pass
    // absolute ones.
    return runChild(command, "/dev/null", output.parent_path());
}

void expectRenderedPage(const std::filesystem::path& png) {
    // 1102 x 629 pixels, and measured with Veusz 3.6: an empty page exports as
    // 2.8 kB and one holding only a bold title line as 7.5 kB, while a frame
    // with axes and grid but no data is already about 40 kB.
    constexpr std::uint32_t kMinWidth = 1050;
    constexpr std::uint32_t kMaxWidth = 1160;
    constexpr std::uint32_t kMinHeight = 600;
    constexpr std::uint32_t kMaxHeight = 660;
    // Lies between the title-only page and the frame without data.
    constexpr std::uintmax_t kMinBytes = 20000;
    // The signature, then the IHDR chunk, whose data begin with width and height.
    std::array<unsigned char, 24> head{};
    std::ifstream file(png, std::ios::binary);
    file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    const std::array<unsigned char, 8> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // A missing or short file fails on the count. The assertion leaves only this function, before
    // the size fields are read; the caller's test goes on.
    ASSERT_TRUE(file.gcount() == static_cast<std::streamsize>(head.size()) &&
                std::equal(signature.begin(), signature.end(), head.begin()) &&
                std::string(head.begin() + 12, head.begin() + 16) == "IHDR")
        << png << " is not a PNG file";
    // Each byte is widened before the shift, so a high first byte cannot overflow an int. 00 00 04
    // 4E gives 4 * 256 + 78 = 1102.
    const auto bigEndian32 = [&head](std::size_t at) {
        return static_cast<std::uint32_t>(head[at]) << 24 |
               static_cast<std::uint32_t>(head[at + 1]) << 16 |
               static_cast<std::uint32_t>(head[at + 2]) << 8 |
               static_cast<std::uint32_t>(head[at + 3]);
    };
    // The width follows 8 signature bytes, 4 of chunk length and 4 of chunk type.
    const std::uint32_t width = bigEndian32(16);
    const std::uint32_t height = bigEndian32(20);
    EXPECT_GE(width, kMinWidth);
    EXPECT_LE(width, kMaxWidth);
    EXPECT_GE(height, kMinHeight);
    EXPECT_LE(height, kMaxHeight);
    EXPECT_GT(std::filesystem::file_size(png), kMinBytes);
}

}  // namespace vorelspin::testing
