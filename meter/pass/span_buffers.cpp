#include "meter/pass/span_buffers.h"

// Any C library header says whether it is glibc.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vorelspin::meter {

void setFreedSpanBuffers(FreedSpanBuffers where) {
#if defined(__GLIBC__)
    // glibc maps a block of at least this size on its own and unmaps it when
    // freed; smaller blocks stay in the thread's heap. A span's buffers are
    // 64 KiB to 300 KiB, the reader's 8 MiB block is mapped either way.
    constexpr int kReturned = 64 * 1024;
    constexpr int kKept = 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, where == FreedSpanBuffers::returnedToTheSystem ? kReturned : kKept);
#else
    (void)where;
#endif
}

}  // namespace vorelspin::meter
