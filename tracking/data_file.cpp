/*
 * Opens a part's data file as an unbuffered update stream and measures files, leaving the checks
 * on the path to the regular-file helpers.
 */
#include "tracking/data_file.h"

#include <unistd.h>

#include "tracking/regular_file.h"

namespace tolvane {

FILE* OpenDataFile(const std::string& path) {
    const int fd = OpenRegularFileForWriting(path, WriteOpen::Keep);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "r+b");
    if (!file) {
        close(fd);
        return nullptr;
    }
    // Has to come before the first read or write on the stream.
    setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

uint64_t GetFileLength(const std::string& path) { return RegularFileLength(path).value_or(0); }

}  // namespace tolvane
