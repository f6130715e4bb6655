#pragma once
// A large file of varied content for the benches, written once so the server reads it from the
// page cache afterwards.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/fixtures/temp_dir.h"

namespace tolvane::bench {

inline void WriteBigFile(const std::string& path, int64_t size, uint32_t seed) {
    std::vector<char> block = testing::MakeBytes(1 << 20, seed);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    for (int64_t written = 0; written < size; written += static_cast<int64_t>(block.size())) {
        block[0] = static_cast<char>(written >> 20);  // no two blocks alike
        block[1] = static_cast<char>(written >> 28);
        if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
            close(fd);
            throw std::runtime_error("cannot write " + path);
        }
    }
    close(fd);
}

}  // namespace tolvane::bench
