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

// How OpenRegularFileForWriting treats what is already at the path.
enum class WriteOpen {
    Keep,      // made when missing, kept as it is
    Truncate,  // made when missing, cut to nothing
    Existing,  // never made: a missing file is an error
};

// Opens path for reading and writing, making it when missing and mode allows (0666 less the
// umask, as fopen makes files). A link at the path is never followed and anything but a regular
// file is refused, both before a byte of it changes; only then is it cut to nothing when asked.
// A descriptor, or -1 with errno set (ELOOP for a link, EINVAL for a folder, pipe or device).
int OpenRegularFileForWriting(const std::string& path, WriteOpen mode);

}  // namespace tolvane
