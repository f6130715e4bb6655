/*
 * Reads the program's settings from environment variables and works out the folders it uses.
 * LoadSettings gathers the values into one struct, taking the user agent and CA file from the same
 * functions that other callers can use alone. Nothing is cached, so a later call sees a changed
 * environment. ProgramFolder also creates folders as it resolves the path, while ExecutableFolder
 * only asks the kernel.
 */
#include "platform/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <climits>
#include <cstdlib>

namespace tolvane {
namespace {

// The fallback serves only an unset variable; one set to nothing gives an empty string.
std::string EnvOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string(fallback);
}

// mkdir -p: each missing folder on the way is made with mode.
void MakeFolders(const std::string& path, mode_t mode) {
    // The search starts at 1 to pass over the leading slash: "/a/b" makes "/a", then "/a/b".
    for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        std::string prefix = slash == std::string::npos ? path : path.substr(0, slash);
        mkdir(prefix.c_str(), mode);  // an existing one is fine; the final open reports the rest
        if (slash == std::string::npos) break;
    }
}

}  // namespace

Settings LoadSettings() {
    Settings settings;
    settings.httpUser = EnvOr("TOLVANE_HTTP_USER", "user");
    settings.httpPassword = EnvOr("TOLVANE_HTTP_PASSWORD", "quilbent");
    settings.userAgent = UserAgentSetting();
    settings.webBase = EnvOr("TOLVANE_WEB_BASE", "");
    settings.sendTimeoutMs = 60000;
    const char* https = std::getenv("TOLVANE_HTTPS");
    // Only the exact text "0" turns https off; "false" or an empty value leaves it on.
    settings.httpsEnabled = !(https && std::string(https) == "0");
    settings.caFile = CaFileSetting();
    if (const char* budget = std::getenv("TOLVANE_SEND_TIMEOUT_MS")) {
        char* end = nullptr;
        long value = std::strtol(budget, &end, 10);
        // The whole text must be a positive number that fits 32 bits: "5000" is taken, while
        // "5000ms", "0" and "" leave the default of 60000.
        if (end != budget && *end == '\0' && value > 0 && value <= INT32_MAX) {
            settings.sendTimeoutMs = static_cast<int32_t>(value);
        }
    }
    return settings;
}

std::string CaFileSetting() { return EnvOr("TOLVANE_CA_FILE", ""); }

std::string UserAgentSetting() {
    const char* agent = std::getenv("TOLVANE_USER_AGENT");
    if (agent && *agent) return agent;
    return std::string("Tolvane/") + TOLVANE_VERSION;
}

std::string ProgramFolder() {
    // A folder named here is returned as given, without being created or checked.
    if (const char* home = std::getenv("TOLVANE_HOME"); home && *home) {
        std::string folder = home;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder;
    }
    // The desktop's per-user data folder; the queue and the hand-over files are private.
    std::string base;
    // A relative XDG_DATA_HOME is ignored, so the result does not depend on the working directory.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
        base = data;
    } else if (const char* user = std::getenv("HOME"); user && *user) {
        base = std::string(user) + "/.local/share";
    } else {
        base = "/tmp";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    MakeFolders(base, 0755);
    std::string folder = base + "/tolvane";
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return base;
    return folder;
}

std::string ExecutableFolder() {
    char buffer[PATH_MAX];
    // readlink writes no terminator, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    std::string exe(buffer, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return ".";
    // For "/tool" the folder is the root itself; substr would give an empty string.
    if (slash == 0) return "/";
    return exe.substr(0, slash);
}

}  // namespace tolvane
