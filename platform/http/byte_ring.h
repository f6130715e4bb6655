#pragma once
// Bytes kept in arrival order in one block that is reused round and round, so a reader taking
// part of them while more arrive never makes it grow, and nothing is moved to close the gap.

#include <cstddef>
#include <vector>

namespace tolvane::http {

class ByteRing {
public:
    size_t Size() const { return size_; }
    // Grows the block when the bytes do not fit.
    void Append(const char* data, size_t count);
    // Up to count of the oldest bytes; how many were taken.
    size_t Take(char* out, size_t count);
    // Empty, with the block given back.
    void Release();

private:
    void Grow(size_t needed);

    std::vector<char> block_;
    size_t head_ = 0;  // the oldest byte
    size_t size_ = 0;
};

}  // namespace tolvane::http
