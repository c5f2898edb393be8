// Memory for the block buffers: 1.6 to 184 MB a run, filled once, front to
// back, and freed at the run's end.
#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <utility>
#include <vector>

namespace vorelspin {

// Where transparent huge pages exist (Linux), a block buffer is laid on a
// 2 MiB boundary and advised for them before anything touches it: its first
// touch then takes one page fault per 2 MiB instead of one per 4 KiB, which
// is most of what a fresh buffer costs. Elsewhere, and under AddressSanitizer
// (which checks only the memory it hands out itself), it is plain zeroed heap.
#if defined(__SANITIZE_ADDRESS__)  // GCC
#define VORELSPIN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)  // clang
#if __has_feature(address_sanitizer)
#define VORELSPIN_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__linux__) && !defined(VORELSPIN_ADDRESS_SANITIZER)
#define VORELSPIN_HUGE_PAGE_BLOCKS 1
#endif

#ifdef VORELSPIN_HUGE_PAGE_BLOCKS
inline constexpr bool kBlockMemoryAdvisesHugePages = true;
#else
inline constexpr bool kBlockMemoryAdvisesHugePages = false;
#endif

// The huge page size the block memory is aligned to.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// bytes of zeroed memory, or nullptr when there is none. Nothing is written
// to it here: the zeros come from the system, so the pages are first touched
// by whoever fills them.
void* allocateBlockMemory(std::size_t bytes) noexcept;

// Returns memory from allocateBlockMemory with the size it was asked for.
void releaseBlockMemory(void* memory, std::size_t bytes) noexcept;

// An allocator over the block memory. Elements built without a value are left
// as the memory holds them (zero), so sizing a buffer touches none of it.
template <typename T>
struct BlockAllocator {
    using value_type = T;

    BlockAllocator() = default;
    template <typename U>
    explicit BlockAllocator(const BlockAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        void* memory = allocateBlockMemory(count * sizeof(T));
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, std::size_t count) noexcept {
        releaseBlockMemory(memory, count * sizeof(T));
    }

    template <typename U, typename... Arguments>
    void construct(U* element, Arguments&&... arguments) {
        if constexpr (sizeof...(Arguments) == 0) {
            ::new (static_cast<void*>(element)) U;
        } else {
            ::new (static_cast<void*>(element)) U(std::forward<Arguments>(arguments)...);
        }
    }

    friend bool operator==(const BlockAllocator&, const BlockAllocator&) { return true; }
};

// A block buffer. One constructed with a size holds zeros that nothing has
// written yet; resize() on a buffer that held values keeps what the memory
// holds, so a buffer is sized by constructing a fresh one.
template <typename T>
using BlockBuffer = std::vector<T, BlockAllocator<T>>;

}  // namespace vorelspin
