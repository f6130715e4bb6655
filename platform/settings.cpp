#include "platform/settings.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace tolvane {
namespace {

std::string EnvOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string(fallback);
}

}  // namespace

Settings LoadSettings() {
    Settings settings;
    settings.httpUser = EnvOr("TOLVANE_HTTP_USER", "user");
    settings.httpPassword = EnvOr("TOLVANE_HTTP_PASSWORD", "quilbent");
    settings.userAgent = "IE6";
    settings.webBase = EnvOr("TOLVANE_WEB_BASE", "http://www.tolvane.example/");
    settings.sendTimeoutMs = 60000;
    if (const char* budget = std::getenv("TOLVANE_SEND_TIMEOUT_MS")) {
        char* end = nullptr;
        long value = std::strtol(budget, &end, 10);
        if (end != budget && *end == '\0' && value > 0 && value <= INT32_MAX) {
            settings.sendTimeoutMs = static_cast<int32_t>(value);
        }
    }
    return settings;
}

std::string ProgramFolder() {
    if (const char* home = std::getenv("TOLVANE_HOME"); home && *home) {
        std::string folder = home;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder;
    }
    return ExecutableFolder();
}

std::string ExecutableFolder() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    std::string exe(buffer, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return exe.substr(0, slash);
}

}  // namespace tolvane
