#pragma once
// The data file of one part: the part's bytes in order, nothing else.

#include <cstdint>
#include <cstdio>
#include <string>

namespace tolvane {

// Opens an existing file for binary update without truncating it, or creates it. The stream is
// unbuffered, so every fwrite reaches the kernel before the tracking line that counts it is
// rewritten: a process killed between the two leaves a line that never runs ahead of the data.
// A link at the path is not followed and anything but a regular file is refused. Null when
// neither works.
FILE* OpenDataFile(const std::string& path);

// Length of a file, 0 when it cannot be opened (or is not a regular file).
uint64_t GetFileLength(const std::string& path);

}  // namespace tolvane
