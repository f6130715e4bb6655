#pragma once
// tolvane-cli [--dir DIR] [--debug-log FILE] [--limit-rate RATE] [--limit-file FILE] [-j N]
//             [--checksum ALGO=HEX] [-o NAME] URL...

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/digest.h"

namespace tolvane::cli {

struct CliOptions {
    std::string folder;    // empty: the current folder
    std::string debugLog;  // empty: no trace
    std::vector<std::string> urls;
    // The file name given with -o for the URL at the same position; empty: named after the URL.
    std::vector<std::string> names;
    // The checksum given for each URL (same order as urls).
    std::vector<std::optional<Digest>> checksums;
    std::optional<int64_t> limitRate;  // bytes per second, 0 for none; nullopt: not given
    std::string limitFile;             // read again whenever it changes; empty: none
    int downloadsAtOnce = 1;           // -j: how many URLs download at the same time, 1 to 5
    bool help = false;  // --help or -h: print kHelp and do nothing else
};

// nullopt on a usage error; message then says what was wrong.
std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& args, std::string& message);

// A rate as curl reads it: bytes per second, with K, M or G (either case) multiplying by 1024,
// 1024^2 or 1024^3. nullopt with message set when the text is no such rate.
std::optional<int64_t> ParseRate(const std::string& text, std::string& message);

extern const char* const kUsage;
extern const char* const kHelp;

}  // namespace tolvane::cli
