/*
 * Picks the path a download will be written to. A name taken from the caller or the URL is
 * checked, lower-cased and tried out in the download folder; if it fails either test, the user
 * chooses in the save dialog. No file is left behind by the trial, so the returned path is not
 * reserved.
 */
#include "intake/target_naming.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include "intake/file_extension.h"
#include "intake/file_name.h"
#include "platform/trace.h"

namespace tolvane {
namespace {

constexpr size_t kMaxNameBytes = 255;

bool IsExistingNonFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace

bool IsAcceptableFileName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxNameBytes) return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) return false;
        // strchr would also match the terminator for a zero byte, but the control character test
        // has already rejected that.
        if (std::strchr("<>:\"|?*\\/", c)) return false;
    }
    return true;
}

bool ProbeTargetPath(const std::string& path) {
    // PATH_MAX counts the terminator, so a path of exactly that length is already too long.
    if (path.size() >= PATH_MAX) return false;
    if (IsExistingNonFolder(path)) return true;
    // Exclusive creation: the probe removes only a file it made itself.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // EEXIST may mean a file appeared after the first check, which is accepted; a folder or a
    // dangling link fails the second look.
    if (fd < 0) return errno == EEXIST && IsExistingNonFolder(path);
    close(fd);
    unlink(path.c_str());
    return true;
}

std::string LowerCaseFileName(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, start) + LowerCase(path.substr(start));
}

TargetName DeriveTargetPath(const std::string& url, const DownloadFolder& folder, ViewHost& host,
                            bool traceProbe, const std::string& suppliedName) {
    // Must precede the probe, since open creates a file but not its missing folder.
    folder.MakeDefaultFolderWhenMissing();
    std::string dir = folder.GetDownloadFolder();
    std::optional<std::string> name;
    if (!suppliedName.empty()) {
        name = SuppliedFileName(suppliedName);
    } else {
        const std::string address = url.substr(0, url.find('#'));
        if (!address.empty() && address.back() == '/') {
            return {NamingOutcome::Named, JoinPath(dir, "index.html")};
        }
        name = NameFromUrl(url);
        if (!name) return {NamingOutcome::NoName, std::string()};
    }

    const bool acceptable = name && IsAcceptableFileName(*name);
    // For an unacceptable name this is only a placeholder; the test of acceptable below keeps it
    // from being probed.
    std::string candidate = JoinPath(dir, LowerCase(acceptable ? *name : std::string()));
    if (traceProbe && name) Trace("\nfilePathTest %s", JoinPath(dir, LowerCase(*name)).c_str());
    if (acceptable && ProbeTargetPath(candidate)) {
        return {NamingOutcome::Named, candidate};
    }

    // The dialog proposes the name when it is a plain one (the folder could not take it);
    // otherwise only its type.
    std::string extension;
    std::string proposed = "*.*";
    std::string filter = "*.*";
    if (FindFileExtension(acceptable ? *name : url, extension)) {
        proposed = "*" + extension;
        filter = extension;
    }
    // Replaces only the proposed name; the filter keeps the type found above.
    if (acceptable) proposed = LowerCase(*name);
    std::optional<std::string> chosen = host.AskSavePath(proposed, filter, std::string(), true);
    if (!chosen || chosen->empty()) return {NamingOutcome::Cancelled, std::string()};
    return {NamingOutcome::Named, LowerCaseFileName(*chosen)};
}

}  // namespace tolvane
