// Memory for the block buffers: 1.6 to 184 MB a run, filled once, front to
// back, and freed at the run's end.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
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

// One mapping that the block buffers of a run share, laid one after another.
// Each buffer mapped alone ends in a part of a huge page that stays in 4 KiB
// pages, and on a virtual machine every one of those first touches costs
// more than a whole huge page: laid end to end, the buffers leave one such
// tail between them all, and they are released in one unmapping. Where there
// are no huge pages to gain, it holds nothing and every buffer takes memory
// of its own, so AddressSanitizer still sees each buffer's bounds.
class SharedBlockMemory {
  public:
    // Room for the buffers whose sizes add up to bytes, each counted with
    // piecePadding(); none when it cannot be mapped.
    explicit SharedBlockMemory(std::size_t bytes) noexcept;
    ~SharedBlockMemory();
    SharedBlockMemory(const SharedBlockMemory&) = delete;
    SharedBlockMemory& operator=(const SharedBlockMemory&) = delete;

    // What a buffer of bytes takes of the room: it is rounded up so that the
    // next one starts on a cache line.
    static std::size_t pieceBytes(std::size_t bytes) noexcept;

    // The next bytes of zeroed memory, or nullptr when they no longer fit.
    void* take(std::size_t bytes) noexcept;
    bool holds(const void* memory) const noexcept;

  private:
    unsigned char* memory_ = nullptr;
    std::size_t size_ = 0;
    std::size_t used_ = 0;
};

// An allocator over the block memory: from a shared mapping while it has
// room, otherwise memory of the buffer's own. Elements built without a value
// are left as the memory holds them (zero), so sizing a buffer touches none
// of it. The mapping lives as long as any buffer or allocator that shares it.
template <typename T>
struct BlockAllocator {
    using value_type = T;
    // A buffer moved or swapped takes its memory's allocator with it.
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using propagate_on_container_copy_assignment = std::true_type;

    BlockAllocator() = default;
    explicit BlockAllocator(std::shared_ptr<SharedBlockMemory> memory) noexcept
        : shared(std::move(memory)) {}
    template <typename U>
    explicit BlockAllocator(const BlockAllocator<U>& other) noexcept : shared(other.shared) {}

    T* allocate(std::size_t count) {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        void* memory = shared ? shared->take(count * sizeof(T)) : nullptr;
        if (memory == nullptr) {
            memory = allocateBlockMemory(count * sizeof(T));
        }
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, std::size_t count) noexcept {
        // Shared memory goes back with the mapping, once nothing uses it.
        if (shared && shared->holds(memory)) {
            return;
        }
        releaseBlockMemory(memory, count * sizeof(T));
    }

    // A copy of a buffer has memory of its own.
    BlockAllocator select_on_container_copy_construction() const { return {}; }

    template <typename U, typename... Arguments>
    void construct(U* element, Arguments&&... arguments) {
        if constexpr (sizeof...(Arguments) == 0) {
            ::new (static_cast<void*>(element)) U;
        } else {
            ::new (static_cast<void*>(element)) U(std::forward<Arguments>(arguments)...);
        }
    }

    friend bool operator==(const BlockAllocator& a, const BlockAllocator& b) {
        return a.shared == b.shared;
    }

    std::shared_ptr<SharedBlockMemory> shared;
};

// A block buffer. One constructed with a size holds zeros that nothing has
// written yet; resize() on a buffer that held values keeps what the memory
// holds, so a buffer is sized by constructing a fresh one.
template <typename T>
using BlockBuffer = std::vector<T, BlockAllocator<T>>;

}  // namespace vorelspin
