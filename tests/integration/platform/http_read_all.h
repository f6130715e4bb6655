#pragma once
// Reading a whole body the way the engine does: 2048 bytes at a time.

#include <vector>

namespace tolvane::testing {

template <typename Source>
std::vector<char> ReadAll(Source& source) {
    std::vector<char> all;
    char chunk[2048];
    while (size_t count = source.Read(chunk, sizeof chunk))
        all.insert(all.end(), chunk, chunk + count);
    return all;
}

}  // namespace tolvane::testing
