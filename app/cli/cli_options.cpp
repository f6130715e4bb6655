#include "app/cli/cli_options.h"

namespace tolvane::cli {

const char* const kUsage = "usage: tolvane-cli [--dir DIR] [--debug-log FILE] URL...\n";

const char* const kHelp =
    "usage: tolvane-cli [--dir DIR] [--debug-log FILE] URL...\n"
    "\n"
    "Downloads the URLs in order, each file the server can serve in ranges in eight parts.\n"
    "Ctrl+C stops and keeps what arrived; the same command run again resumes.\n"
    "\n"
    "  --dir DIR         download into DIR (made when missing); default: the current folder\n"
    "  --debug-log FILE  write the trace to FILE ('-' for standard error)\n"
    "  -h, --help        show this text\n"
    "\n"
    "Exit status: 0 every URL completed, 1 one did not, 2 usage error,\n"
    "130 interrupted (Ctrl+C or SIGTERM).\n";

std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& args, std::string& message) {
    CliOptions options;
    bool onlyUrls = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!onlyUrls && arg == "--") {
            onlyUrls = true;
        } else if (!onlyUrls && (arg == "--help" || arg == "-h")) {
            options.help = true;
            return options;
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
