#pragma once
// Read-only access to files whose content comes from outside the program. Only regular files
// count: a folder or a pipe planted under a tracking name reads as missing instead of as empty
// data (or, for a pipe, blocking the caller).

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace tolvane {

// A buffered stream for binary reading, or null when the path is not a readable regular file.
FILE* OpenRegularFileForReading(const std::string& path);

// Length of a readable regular file, or nothing.
std::optional<uint64_t> RegularFileLength(const std::string& path);

}  // namespace tolvane
