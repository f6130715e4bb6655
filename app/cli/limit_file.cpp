/*
 * Detects a rewritten rate file by its modification time and size, and reads it only when they
 * differ from the last look.
 */
#include "app/cli/limit_file.h"

#include <sys/stat.h>

#include <fstream>

#include "app/cli/cli_options.h"

namespace tolvane::cli {

std::optional<int64_t> LimitFile::Changed(std::string& problem) {
    struct stat st {};
    if (stat(path_.c_str(), &st) != 0) return std::nullopt;
    const std::string stamp = std::to_string(st.st_mtim.tv_sec) + "." +
                              std::to_string(st.st_mtim.tv_nsec) + "/" + std::to_string(st.st_size);
    if (stamp == seen_) return std::nullopt;
    // Remembered before parsing, so a bad rate is reported once and not on every round.
    seen_ = stamp;
    std::ifstream in(path_);
    std::string text;
    in >> text;
    std::optional<int64_t> rate = ParseRate(text, problem);
    if (!rate) problem = path_ + ": " + problem;
    return rate;
}

}  // namespace tolvane::cli
