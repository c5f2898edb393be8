// A first-in first-out queue of samples in one ring of memory: a sample
// costs no allocation of its own (the ring grows only when more wait than
// ever before), and its size is a power of two, so that a position wraps
// with a mask rather than a division. The demodulator's stages hold their
// samples in it while they wait on what comes later.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace vorelspin::meter {

template <typename Sample>
class SampleRing {
  public:
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    const Sample& front() const { return items_[first_]; }
    // The i-th waiting, from the oldest.
    Sample& operator[](std::size_t i) { return items_[(first_ + i) & mask_]; }
    const Sample& operator[](std::size_t i) const { return items_[(first_ + i) & mask_]; }
    void push(const Sample& item) {
        if (count_ == items_.size()) {
            grow();
        }
        items_[(first_ + count_++) & mask_] = item;
    }
    void pop() {
        first_ = (first_ + 1) & mask_;
        --count_;
    }
    void clear() {
        first_ = 0;
        count_ = 0;
    }

  private:
    static constexpr std::size_t kFirstSize = 1024;

    void grow() {
        std::vector<Sample> grown(std::max(kFirstSize, 2 * items_.size()));
        for (std::size_t i = 0; i < count_; ++i) {
            grown[i] = (*this)[i];
        }
        items_ = std::move(grown);
        mask_ = items_.size() - 1;
        first_ = 0;
    }

    std::vector<Sample> items_;
    std::size_t mask_ = 0;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};

}  // namespace vorelspin::meter
