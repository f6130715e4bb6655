#include "intake/browser_hosts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "intake/download_folder.h"

namespace tolvane {
namespace {

// Makes folder and its missing parents.
bool MakeFolders(const std::string& folder, int& error) {
    // A prefix ends before each slash and at the end of the string: /home/u/.config gives /home,
    // then /home/u, then the whole path. A folder that exists already is passed over through
    // EEXIST.
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            error = errno;
            return false;
        }
    }
    return true;
}

std::optional<std::string> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives nullopt, which differs from an empty file and equals no
    // manifest text, so the caller goes on to write it.
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Written beside and renamed over, so a browser never reads half a manifest.
bool WriteWhole(const std::string& path, const std::string& text, int& error) {
    const std::string temporary = path + ".new";
    // The temporary file lies in the same folder, so the rename stays on one file system and
    // replaces the manifest in one step. O_TRUNC clears what an interrupted run left, and
    // O_NOFOLLOW makes the open fail if the name is a symbolic link.
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno;
        return false;
    }
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    // Kept because close may overwrite errno before a short write is reported.
    const int writeError = errno;
    // The order matters: close runs in every case, and rename is reached only when close succeeded
    // and all bytes were written, so a partial file never replaces a good manifest.
    if (close(fd) != 0 || written != text.size() || rename(temporary.c_str(), path.c_str()) != 0) {
        error = written != text.size() ? writeError : errno;
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::string HostManifest(BrowserFamily family, const std::string& hostPath) {
    // InstallBrowserHosts compares this text byte for byte with the file, so a change to the key
    // order, the indentation or the final newline makes manifests already installed be written
    // again.
    nlohmann::ordered_json manifest = {
        {"name", kNativeHostName},
        {"description", "Tolvane Download Accelerator: takes over the browser's downloads"},
        {"path", hostPath},
        {"type", "stdio"},
    };
    if (family == BrowserFamily::Chromium) {
        // Chromium browsers know the extension by its origin, trailing slash included, and Firefox
        // by its add-on id. The braces make each value an array of one element.
        manifest["allowed_origins"] = {std::string("chrome-extension://") + kChromiumExtensionId + "/"};
    } else {
        manifest["allowed_extensions"] = {kGeckoId};
    }
    return manifest.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

UserFolders UserFoldersBelow(const std::string& home) { return {home, JoinPath(home, ".config")}; }

std::optional<UserFolders> UserFoldersOfEnvironment() {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return std::nullopt;
    UserFolders user = UserFoldersBelow(home);
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        user.configHome = config;
    }
    return user;
}

std::vector<ManifestFolder> UserManifestFolders(const UserFolders& user) {
    return {
        {BrowserFamily::Chromium, JoinPath(user.configHome, "chromium/NativeMessagingHosts")},
        {BrowserFamily::Chromium, JoinPath(user.configHome, "google-chrome/NativeMessagingHosts")},
        {BrowserFamily::Firefox, JoinPath(user.home, ".mozilla/native-messaging-hosts")},
    };
}

namespace {

enum class Existing { Replace, Keep };

HostInstallReport WriteManifests(const UserFolders& user, const std::string& hostPath,
                                 Existing existing) {
    HostInstallReport report;
    for (const ManifestFolder& place : UserManifestFolders(user)) {
        const std::string path = JoinPath(place.folder, std::string(kNativeHostName) + ".json");
        const std::string text = HostManifest(place.family, hostPath);
        const std::optional<std::string> present = ReadWhole(path);
        if (present == text || (present && existing == Existing::Keep)) {
            report.unchanged.push_back(path);
            continue;
        }
        int error = 0;
        if (MakeFolders(place.folder, error) && WriteWhole(path, text, error)) {
            report.written.push_back(path);
        } else {
            report.failed.push_back(path + ": " + std::strerror(error));
        }
    }
    return report;
}

}  // namespace

HostInstallReport InstallBrowserHosts(const UserFolders& user, const std::string& hostPath) {
    return WriteManifests(user, hostPath, Existing::Replace);
}

HostInstallReport InstallMissingBrowserHosts(const UserFolders& user, const std::string& hostPath) {
    if (access(hostPath.c_str(), X_OK) != 0) return {};
    return WriteManifests(user, hostPath, Existing::Keep);
}

std::string HostBeside(const std::string& executableFolder) {
    return JoinPath(executableFolder, kNativeHostProgram);
}

std::string DescribeBrowserSetup(const std::string& hostPath, const HostInstallReport& report,
                                 const std::string& extensionFolder) {
    std::string text = "Native-messaging host: " + hostPath + "\n";
    for (const std::string& path : report.written) text += "  written: " + path + "\n";
    for (const std::string& path : report.unchanged) text += "  already in place: " + path + "\n";
    for (const std::string& line : report.failed) text += "  not written: " + line + "\n";
    const std::string chromium = JoinPath(extensionFolder, "chromium");
    const std::string firefox = JoinPath(extensionFolder, "firefox");
    text += "\nThe extension: " + chromium + " and " + firefox + " (a zip of each beside them).\n";
    text += "Chromium or Google Chrome: open chrome://extensions, turn on Developer mode, choose "
            "\"Load unpacked\" and pick " + chromium + " (or start the browser with "
            "--load-extension=" + chromium + ").\n";
    text += "Firefox: open about:debugging, \"This Firefox\", \"Load Temporary Add-on\" and pick "
            "manifest.json in " + firefox + "; Firefox ESR and Developer Edition also install "
            "firefox.zip unsigned once xpinstall.signatures.required is false in about:config.\n";
    return text;
}

std::string SetUpBrowserHosts(const std::string& executableFolder, bool& failed) {
    const std::string hostPath = HostBeside(executableFolder);
    std::string extensionFolder = JoinPath(executableFolder, "../share/tolvane/browser");
    if (char* resolved = realpath(extensionFolder.c_str(), nullptr)) {
        extensionFolder = resolved;
        free(resolved);
    }
    failed = true;
    if (access(hostPath.c_str(), X_OK) != 0) {
        return std::string(kNativeHostProgram) + " was not found beside the program: " + hostPath + "\n";
    }
    const std::optional<UserFolders> user = UserFoldersOfEnvironment();
    if (!user) return "HOME is not set to a folder: no place for the manifests\n";
    const HostInstallReport report = InstallBrowserHosts(*user, hostPath);
    failed = !report.failed.empty();
    return DescribeBrowserSetup(hostPath, report, extensionFolder);
}

}  // namespace tolvane
