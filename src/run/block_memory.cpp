// Huge pages are advice, not a request: with transparent huge pages off, or
// none free, the kernel maps ordinary pages and the buffer works the same.
#include "run/block_memory.h"

#include <cstdint>
#include <cstdlib>

#ifdef VORELSPIN_HUGE_PAGE_BLOCKS
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vorelspin {
namespace {

#ifdef VORELSPIN_HUGE_PAGE_BLOCKS
// Smaller requests cannot hold a whole huge page; they come from the heap.
bool takesHugePages(std::size_t bytes) {
    return bytes >= kHugePageBytes;
}

std::size_t roundUp(std::size_t bytes, std::size_t unit) {
    return (bytes + unit - 1) / unit * unit;
}

std::size_t pageBytes() {
    static const auto bytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return bytes;
}

// Maps one huge page more than asked, then gives back the head before the
// first 2 MiB boundary and the tail past the buffer. Every whole 2 MiB of the
// buffer can then be a huge page, and nothing outside it is mapped: the tail
// beyond the last boundary stays in ordinary pages, so the resident size is
// what the buffer touches, as before.
void* mapAdvised(std::size_t bytes) {
    // Far beyond any block, and it keeps the rounding below from wrapping.
    if (bytes > SIZE_MAX / 2) {
        return nullptr;
    }
    const std::size_t length = roundUp(bytes, pageBytes());
    const std::size_t mapped = length + kHugePageBytes;
    void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        return nullptr;
    }
    const auto baseAddress = reinterpret_cast<std::uintptr_t>(base);
    const std::uintptr_t start = roundUp(baseAddress, kHugePageBytes);
    const std::size_t head = start - baseAddress;
    const std::size_t tail = mapped - head - length;
    if (head > 0) {
        munmap(base, head);
    }
    if (tail > 0) {
        munmap(reinterpret_cast<void*>(start + length), tail);
    }
    void* memory = reinterpret_cast<void*>(start);
    madvise(memory, length, MADV_HUGEPAGE);
    return memory;
}
#endif

}  // namespace

void* allocateBlockMemory(std::size_t bytes) noexcept {
#ifdef VORELSPIN_HUGE_PAGE_BLOCKS
    if (takesHugePages(bytes)) {
        return mapAdvised(bytes);
    }
#endif
    return std::calloc(bytes == 0 ? 1 : bytes, 1);
}

SharedBlockMemory::SharedBlockMemory(std::size_t bytes) noexcept {
#ifdef VORELSPIN_HUGE_PAGE_BLOCKS
    if (!takesHugePages(bytes)) {
        return;
    }
    memory_ = static_cast<unsigned char*>(mapAdvised(bytes));
    if (memory_ != nullptr) {
        size_ = bytes;
    }
#else
    static_cast<void>(bytes);
#endif
}

SharedBlockMemory::~SharedBlockMemory() {
#ifdef VORELSPIN_HUGE_PAGE_BLOCKS
    if (memory_ != nullptr) {
        munmap(memory_, roundUp(size_, pageBytes()));
    }
#endif
}

std::size_t SharedBlockMemory::pieceBytes(std::size_t bytes) noexcept {
    constexpr std::size_t kCacheLine = 64;
    return bytes > SIZE_MAX - kCacheLine ? SIZE_MAX
                                         : (bytes + kCacheLine - 1) / kCacheLine * kCacheLine;
}

void* SharedBlockMemory::take(std::size_t bytes) noexcept {
    const std::size_t piece = pieceBytes(bytes);
    if (memory_ == nullptr || piece > size_ - used_) {
        return nullptr;
    }
    void* memory = memory_ + used_;
    used_ += piece;
    return memory;
}

bool SharedBlockMemory::holds(const void* memory) const noexcept {
    // Compared as addresses: pointers into different objects have no order.
    const auto address = reinterpret_cast<std::uintptr_t>(memory);
    const auto start = reinterpret_cast<std::uintptr_t>(memory_);
    return memory_ != nullptr && address >= start && address - start < size_;
}

void releaseBlockMemory(void* memory, std::size_t bytes) noexcept {
    if (memory == nullptr) {
        return;
    }
#ifdef VORELSPIN_HUGE_PAGE_BLOCKS
    if (takesHugePages(bytes)) {
        munmap(memory, roundUp(bytes, pageBytes()));
        return;
    }
#else
    static_cast<void>(bytes);
#endif
    std::free(memory);
}

}  // namespace vorelspin
