#include "platform/http/byte_ring.h"

#include <algorithm>
#include <cstring>

namespace tolvane::http {

void ByteRing::Append(const char* data, size_t count) {
    if (count == 0) return;
    if (size_ + count > block_.size()) Grow(size_ + count);
    const size_t capacity = block_.size();
    const size_t tail = (head_ + size_) % capacity;
    const size_t first = std::min(count, capacity - tail);
    std::memcpy(block_.data() + tail, data, first);
    std::memcpy(block_.data(), data + first, count - first);
    size_ += count;
}

size_t ByteRing::Take(char* out, size_t count) {
    count = std::min(count, size_);
    if (count == 0) return 0;
    const size_t capacity = block_.size();
    const size_t first = std::min(count, capacity - head_);
    std::memcpy(out, block_.data() + head_, first);
    std::memcpy(out + first, block_.data(), count - first);
    head_ = (head_ + count) % capacity;
    size_ -= count;
    if (size_ == 0) head_ = 0;
    return count;
}

void ByteRing::Release() {
    std::vector<char>().swap(block_);
    head_ = 0;
    size_ = 0;
}

void ByteRing::Grow(size_t needed) {
    // In steps of a block of the engine's size: the ring of a transfer holds its limit and one
    // more delivery, and never needs to be much larger than that.
    constexpr size_t kStep = 64 * 1024;
    std::vector<char> grown((needed + kStep - 1) / kStep * kStep);
    const size_t had = size_;
    Take(grown.data(), had);
    block_.swap(grown);
    head_ = 0;
    size_ = had;
}

}  // namespace tolvane::http
