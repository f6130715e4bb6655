/*
 * Turns the command line into a CliOptions, or into a one-line message and nullopt when it cannot
 * be used. ParseCliOptions walks the arguments once, left to right. An -o name or a checksum is
 * held until the next URL takes it, so those two options depend on their position, while the
 * others apply to the whole run. ParseRate reads the value of --limit-rate, and its message gets
 * the option's name put in front.
 */
#include "app/cli/cli_options.h"

#include "intake/file_name.h"

namespace tolvane::cli {

// Printed straight after an error message, so the text brings its own final newline.
const char* const kUsage =
    "usage: tolvane-cli [--dir DIR] [--debug-log FILE] [--limit-rate RATE] [--limit-file FILE] [-j N]\n"
    "                   [--checksum ALGO=HEX] [-o NAME] URL...\n";

// The first two lines repeat kUsage, and the range 1 to 5 for -j is checked by hand in
// ParseCliOptions, so a change to either has to be made in both places.
const char* const kHelp =
    "usage: tolvane-cli [--dir DIR] [--debug-log FILE] [--limit-rate RATE] [--limit-file FILE] [-j N]\n"
    "                   [--checksum ALGO=HEX] [-o NAME] URL...\n"
    "\n"
    "Downloads the URLs in order, each file the server can serve in ranges in eight parts;\n"
    "with -j, several URLs at the same time, on at most 16 connections in all.\n"
    "Ctrl+C stops and keeps what arrived; the same command run again resumes.\n"
    "\n"
    "  --dir DIR           download into DIR (made when missing); default: the current folder\n"
    "  --debug-log FILE    write the trace to FILE ('-' for standard error)\n"
    "  --limit-rate RATE   all connections together take at most RATE bytes per second;\n"
    "                      K, M, G multiply by 1024, 1024^2, 1024^3; 0 means no limit\n"
    "  --limit-file FILE   FILE holds a RATE; changing it changes the limit within a second\n"
    "  -j, --downloads-at-once N\n"
    "                      download N URLs (1 to 5) at the same time; default 1\n"
    "  --checksum ALGO=HEX the next URL's file must match (md5, sha-1, sha-256, sha-512;\n"
    "                      a bare HEX names its algorithm by its length); a mismatch is an error\n"
    "  -o, --output NAME   save the URL that follows as NAME (in the folder)\n"
    "  -h, --help          show this text\n"
    "\n"
    "Exit status: 0 every URL completed, 1 one did not, 2 usage error,\n"
    "130 interrupted (Ctrl+C or SIGTERM).\n";

std::optional<int64_t> ParseRate(const std::string& text, std::string& message) {
    size_t at = 0;
    int64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        if (value > (INT64_MAX / 10) / (1 << 30)) {
            message = "rate '" + text + "' is too large";
            return std::nullopt;
        }
        value = value * 10 + (text[at] - '0');
        ++at;
    }
    int64_t unit = 1;
    // A suffix is considered only when exactly one character follows the digits. "12KB" has two
    // left, so at stays short of the end and the check below refuses it; "5x" gets unit 0 and is
    // refused there too.
    if (at + 1 == text.size()) {
        switch (text[at]) {
            case 'k': case 'K': unit = 1024; break;
            case 'm': case 'M': unit = 1024 * 1024; break;
            case 'g': case 'G': unit = 1024 * 1024 * 1024; break;
            default: unit = 0; break;
        }
        ++at;
    }
    if (at == 0 || at != text.size() || unit == 0) {
        message = "rate '" + text + "' is not a number of bytes per second (like 500K or 2M)";
        return std::nullopt;
    }
    // "500K" gives 500 * 1024 = 512000, and "2M" gives 2097152.
    return value * unit;
}

std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& args, std::string& message) {
    CliOptions options;
    bool onlyUrls = false;
    std::optional<std::string> name;  // from -o, for the next URL
    std::optional<Digest> pending;  // the checksum for the next URL
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool valued = arg == "--dir" || arg == "--debug-log" || arg == "--limit-rate" ||
                            arg == "--limit-file" || arg == "--checksum" || arg == "-j" ||
                            arg == "--downloads-at-once";
        // Only the first "--" is a switch; a second one is taken as a URL. A name or checksum
        // already held still goes to the URL that follows.
        if (!onlyUrls && arg == "--") {
            onlyUrls = true;
        } else if (!onlyUrls && (arg == "--help" || arg == "-h")) {
            // Returns before the checks at the end, so help works without a URL, but a mistake in
            // an earlier argument is still reported first.
            options.help = true;
            return options;
        } else if (!onlyUrls && valued) {
            // An empty value is refused because an empty folder, debugLog or limitFile in
            // CliOptions means the option was not given.
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                message = arg + " needs a value";
                return std::nullopt;
            }
            // The value is taken whatever it looks like, so "--debug-log -" works and "--dir
            // --help" names a folder. Advancing i keeps the loop from reading the value again as
            // an argument.
            const std::string& value = args[++i];
            std::string problem;
            if (arg == "--dir") {
                options.folder = value;
            } else if (arg == "--debug-log") {
                options.debugLog = value;
            } else if (arg == "--limit-file") {
                options.limitFile = value;
            } else if (arg == "-j" || arg == "--downloads-at-once") {
                // Exactly one character is accepted, so "10" and "03" fail on length and "0" and
                // "6" on range; that makes the subtraction below enough to convert it.
                if (value.size() != 1 || value[0] < '1' || value[0] > '5') {
                    message = arg + ": '" + value + "' is not a number from 1 to 5";
                    return std::nullopt;
                }
                options.downloadsAtOnce = value[0] - '0';
            } else if (arg == "--limit-rate") {
                options.limitRate = ParseRate(value, problem);
                if (!options.limitRate) {
                    message = "--limit-rate: " + problem;
                    return std::nullopt;
                }
            } else {
                // Unlike --dir or --limit-rate, where the last one given wins, a second checksum
                // before a URL is an error, as it would replace the one still waiting.
                if (pending) {
                    message = "--checksum given twice for one URL";
                    return std::nullopt;
                }
                pending = ParseChecksum(value, problem);
                if (!pending) {
                    message = "--checksum: " + problem;
                    return std::nullopt;
                }
            }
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
            // Only the success of the check is used; the name is kept as typed.
            if (!SuppliedFileName(*name)) {
                message = "\"" + *name + "\" cannot be a file name";
                return std::nullopt;
            }
        } else if (!onlyUrls && arg.size() > 1 && arg[0] == '-') {
            message = "unknown option " + arg;
            return std::nullopt;
        } else {
            // Each URL adds one element to all three vectors, which keeps their positions in step.
            // "-o a U1 U2" gives the names "a" and "", and two checksums that are nullopt.
            // Resetting both holders stops a value from reaching a second URL.
            options.urls.push_back(arg);
            options.names.push_back(name.value_or(std::string()));
            name.reset();
            options.checksums.push_back(pending);
            pending.reset();
        }
    }
    // Whatever is still held here had no URL after it.
    if (name) {
        message = "-o " + *name + " names no URL";
        return std::nullopt;
    }
    if (options.urls.empty()) {
        message = "no URL given";
        return std::nullopt;
    }
    if (pending) {
        message = "--checksum needs a URL after it";
        return std::nullopt;
    }
    return options;
}

}  // namespace tolvane::cli
