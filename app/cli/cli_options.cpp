#include "app/cli/cli_options.h"

#include "intake/file_name.h"

namespace tolvane::cli {

const char* const kUsage = "usage: tolvane-cli [--dir DIR] [--debug-log FILE] [-o NAME] URL...\n";

const char* const kHelp =
    "usage: tolvane-cli [--dir DIR] [--debug-log FILE] [-o NAME] URL...\n"
    "\n"
    "Downloads the URLs in order, each file the server can serve in ranges in eight parts.\n"
    "Ctrl+C stops and keeps what arrived; the same command run again resumes.\n"
    "\n"
    "  --dir DIR         download into DIR (made when missing); default: the current folder\n"
    "  --debug-log FILE  write the trace to FILE ('-' for standard error)\n"
    "  -o, --output NAME save the URL that follows as NAME (in the folder)\n"
    "  -h, --help        show this text\n"
    "\n"
    "Exit status: 0 every URL completed, 1 one did not, 2 usage error,\n"
    "130 interrupted (Ctrl+C or SIGTERM).\n";

std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& args, std::string& message) {
    CliOptions options;
    bool onlyUrls = false;
    std::optional<std::string> name;  // from -o, for the next URL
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
        } else if (!onlyUrls && (arg == "-o" || arg == "--output")) {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                message = arg + " needs a value";
                return std::nullopt;
            }
            if (name) {
                message = arg + " given twice for one URL";
                return std::nullopt;
            }
            name = args[++i];
            if (!SuppliedFileName(*name)) {
                message = "\"" + *name + "\" cannot be a file name";
                return std::nullopt;
            }
        } else if (!onlyUrls && arg.size() > 1 && arg[0] == '-') {
            message = "unknown option " + arg;
            return std::nullopt;
        } else {
            options.urls.push_back(arg);
            options.names.push_back(name.value_or(std::string()));
            name.reset();
        }
    }
    if (name) {
        message = "-o " + *name + " names no URL";
        return std::nullopt;
    }
    if (options.urls.empty()) {
        message = "no URL given";
        return std::nullopt;
    }
    return options;
}

}  // namespace tolvane::cli
