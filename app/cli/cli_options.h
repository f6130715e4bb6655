#pragma once
// tolvane-cli [--dir DIR] [--debug-log FILE] [-o NAME] URL...

#include <optional>
#include <string>
#include <vector>

namespace tolvane::cli {

struct CliOptions {
    std::string folder;    // empty: the current folder
    std::string debugLog;  // empty: no trace
    std::vector<std::string> urls;
    // The file name given with -o for the URL at the same position; empty: named after the URL.
    std::vector<std::string> names;
    bool help = false;  // --help or -h: print kHelp and do nothing else
};

// nullopt on a usage error; message then says what was wrong.
std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& args, std::string& message);

extern const char* const kUsage;
extern const char* const kHelp;

}  // namespace tolvane::cli
