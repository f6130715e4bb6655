#include "tracking/data_file.h"

#include "tracking/regular_file.h"

namespace tolvane {

FILE* OpenDataFile(const std::string& path) {
    FILE* file = fopen(path.c_str(), "r+be");
    if (!file) file = fopen(path.c_str(), "w+be");
    if (file) setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

uint64_t GetFileLength(const std::string& path) { return RegularFileLength(path).value_or(0); }

}  // namespace tolvane
