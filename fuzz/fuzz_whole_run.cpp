// The whole program in-process on a fuzzer-made WAV file and console answers.
// Each input gets a fresh folder holding the program path, the recording and,
// if the input asks for it, a PolarFooter; the folder is removed afterwards.
// Besides the sanitizers, a run must end with "Done!", exit 0, 1 or 2 as its
// messages say, and leave either no Results or every table complete.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "fuzz_input.h"
#include "run/run.h"

namespace {

namespace fs = std::filesystem;
using vorelspin::fuzz::require;

struct ResultTable {
    const char* name;
    long lines;  // -1: any number of lines
};

const ResultTable kResultTables[] = {
    {"Spectra.csv", 449},  {"ratepercentVtime.csv", 899}, {"Polar.csv", 899},
    {"TwoPolars.vsz", -1}, {"Histograms.csv", 501},
};

long countLines(const fs::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    require(file != nullptr, "a result file can be opened");
    long lines = 0;
    for (int c = 0; (c = std::fgetc(file)) != EOF;) {
        lines += c == '\n' ? 1 : 0;
    }
    std::fclose(file);
    return lines;
}

bool contains(const char* text, std::size_t size, const char* part) {
    return std::string_view(text, size).find(part) != std::string_view::npos;
}

void checkResults(const fs::path& results, const char* console, std::size_t size) {
    std::error_code error;
    if (!fs::exists(results, error)) {
        return;
    }
    require(!contains(console, size, "No test tone found"),
            "a block without a tone writes nothing");
    std::size_t entries = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(results)) {
        ++entries;
        require(entry.path().extension() != ".tmp", "no temporary file is left");
    }
    require(entries == std::size(kResultTables), "a run that writes writes every result");
    for (const ResultTable& table : kResultTables) {
        const fs::path path = results / table.name;
        require(fs::is_regular_file(path, error), "every result file is there");
        require(table.lines < 0 || countLines(path) == table.lines, "every table is complete");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vorelspin::fuzz::FuzzInput input = vorelspin::fuzz::splitFuzzInput(data, size);
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary != nullptr ? temporary : "/tmp") + "/vorelspin-fuzz-run-XXXXXX";
    require(mkdtemp(pattern.data()) != nullptr, "a fresh folder can be made");
    const fs::path folder(pattern);
    const std::string wav = (folder / "input.wav").string();
    require(vorelspin::fuzz::writeWholeFile(wav, input.wav, input.wavSize),
            "the recording can be written");
    if (input.footerPresent) {
        static const char kFooter[] = "Add('page', name='page1')\n";
        require(vorelspin::fuzz::writeWholeFile((folder / "PolarFooter").string(),
                                                reinterpret_cast<const std::uint8_t*>(kFooter),
                                                sizeof kFooter - 1),
                "the footer can be written");
    }

    std::FILE* answers = vorelspin::fuzz::openAnswers(input.answers);
    char* console = nullptr;
    std::size_t consoleSize = 0;
    std::FILE* out = open_memstream(&console, &consoleSize);
    require(answers != nullptr && out != nullptr, "the console streams can be opened");

    const int status =
        vorelspin::runVorelspin({(folder / "vorelspin").string(), wav}, answers, out);
    std::fflush(out);

    require(status == 0 || status == 1 || status == 2, "the exit status is 0, 1 or 2");
    static const char kDone[] = "\nDone!\n";
    require(
        consoleSize >= sizeof kDone - 1 &&
            std::memcmp(console + consoleSize - (sizeof kDone - 1), kDone, sizeof kDone - 1) == 0,
        "every run ends with Done!");
    // The recording is a readable file and the folder is writable: only a
    // missing footer can fail, and a failure is always named.
    require(status != 1 || !input.footerPresent, "nothing fails when the footer is there");
    require(status != 1 || contains(console, consoleSize, "\nCannot "), "a failure is named");
    // Status 2 is a run that analysed nothing: it wrote nothing and printed
    // no limit; a run that printed its limits analysed the block.
    const bool limitsPrinted = contains(console, consoleSize, "\nLimit weighted ");
    require((status == 2) != limitsPrinted, "status 2 exactly when no analysis ran");
    std::error_code missing;
    require(status != 2 || !fs::exists(folder / "Results", missing),
            "a run without an analysis writes nothing");
    checkResults(folder / "Results", console, consoleSize);

    std::fclose(out);
    std::free(console);
    std::fclose(answers);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
