#include "app/cli/cli_options.h"

namespace tolvane::cli {

const char* const kUsage = "usage: tolvane-cli [--dir DIR] [--debug-log FILE] URL...\n";

std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& args, std::string& message) {
    CliOptions options;
    bool onlyUrls = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!onlyUrls && arg == "--") {
            onlyUrls = true;
        } else if (!onlyUrls && (arg == "--dir" || arg == "--debug-log")) {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                message = arg + " needs a value";
                return std::nullopt;
            }
            (arg == "--dir" ? options.folder : options.debugLog) = args[++i];
        } else if (!onlyUrls && arg.size() > 1 && arg[0] == '-') {
            message = "unknown option " + arg;
            return std::nullopt;
        } else {
            options.urls.push_back(arg);
        }
    }
    if (options.urls.empty()) {
        message = "no URL given";
        return std::nullopt;
    }
    return options;
}

}  // namespace tolvane::cli
