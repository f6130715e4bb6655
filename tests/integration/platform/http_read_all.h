#pragma once
// Reading a whole body in blocks, by default of the engine's size.

#include <cstddef>
#include <vector>

namespace tolvane::testing {

template <typename Source>
std::vector<char> ReadAll(Source& source, size_t block = 64 * 1024) {
    std::vector<char> all;
    std::vector<char> chunk(block);
    while (size_t count = source.Read(chunk.data(), chunk.size()))
        all.insert(all.end(), chunk.data(), chunk.data() + count);
    return all;
}

}  // namespace tolvane::testing
