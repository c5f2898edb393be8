// The --skip-done reader on fuzzer-made files: any bytes, as a file cut
// short or not a run's --jsonl at all would hold. Besides the sanitizers, the
// whole lines must end at a newline inside the input, a cut last line must be
// one without its newline, and the whole lines alone, as a run that appends
// leaves them, must read as the same list with nothing cut.
#include <cstdint>
#include <string_view>

#include "fuzz_input.h"
#include "meter/cli/done_list.h"

namespace {

using vorelspin::fuzz::require;
using vorelspin::meter::DoneList;
using vorelspin::meter::readDoneList;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const DoneList done = readDoneList(text);
    require(done.wholeBytes <= text.size(), "whole lines beyond the input");
    require(done.wholeBytes == 0 || done.wholeBytes == text.size() ||
                text[done.wholeBytes - 1] == '\n',
            "whole lines that do not end at a newline");
    require(!done.lastLineCut || text.find('\n', done.wholeBytes) == std::string_view::npos,
            "a cut last line that has its newline");
    require(!done.malformedLine || !done.malformedReason.empty(), "a malformed line without why");
    if (!done.malformedLine) {
        const DoneList whole = readDoneList(text.substr(0, done.wholeBytes));
        require(!whole.lastLineCut && !whole.malformedLine && whole.paths == done.paths &&
                    whole.wholeBytes == done.wholeBytes,
                "the whole lines alone read as another list");
    }
    return 0;
}
