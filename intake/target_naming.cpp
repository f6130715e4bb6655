/*
 * Turns a URL or a supplied name into a path tried out on the disk. DeriveTargetPath picks the
 * name, cuts it to the folder's budget, lower-cases it and probes it; a name that fails goes to
 * the save dialog, unless the folder itself refuses writing. Nothing is reserved: the probe
 * removes the file it made, so the path can be taken again before the caller uses it.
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
#include "intake/intake_texts.h"
#include "intake/name_fit.h"
#include "platform/trace.h"

namespace tolvane {
namespace {

// stat follows links, so a link to a folder counts as a folder and a dangling link as nothing
// there.
bool IsExistingNonFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace

bool IsAcceptableFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // Unsigned, because as signed chars the bytes of UTF-8 letters would be negative and fail the
    // control character test.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) return false;
        if (std::strchr("<>:\"|?*\\/", c)) return false;
    }
    return true;
}

int ProbeTargetPath(const std::string& path) {
    // PATH_MAX counts the terminating null, so a path of exactly that length is already too long.
    if (path.size() >= PATH_MAX) return ENAMETOOLONG;
    if (IsExistingNonFolder(path)) return 0;
    // Exclusive creation: the probe removes only a file it made itself.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        // Saved first, since the stat below may overwrite errno.
        const int error = errno;
        // EEXIST with a non-folder there means the file appeared after the first look, which is as
        // good as finding it then. A folder or a dangling link of that name stays an error.
        return error == EEXIST && IsExistingNonFolder(path) ? 0 : error;
    }
    close(fd);
    unlink(path.c_str());
    return 0;
}

std::string LowerCaseFileName(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, start) + LowerCase(path.substr(start));
}

TargetName DeriveTargetPath(const std::string& url, const DownloadFolder& folder, ViewHost& host,
                            bool traceProbe, const std::string& suppliedName) {
    folder.MakeDefaultFolderWhenMissing();
    std::string dir = folder.GetDownloadFolder();
    std::optional<std::string> name =
        suppliedName.empty() ? NameFromUrl(url) : SuppliedFileName(suppliedName);
    // A supplied name that yields nothing does not end here: it goes on to the dialog, with the
    // type taken from the URL.
    if (suppliedName.empty() && !name) return {NamingOutcome::NoName, std::string(), std::string()};
    // Short enough that every companion name fits beside it.
    if (name && IsAcceptableFileName(*name) && name->size() > TargetNameBudget(dir)) {
        name = FitFileName(*name, TargetNameBudget(dir));
        if (!name) {
            return {NamingOutcome::Refused, std::string(),
                    std::string(texts::kNoNameFits) + dir};
        }
    }

    const bool acceptable = name && IsAcceptableFileName(*name);
    std::string candidate = JoinPath(dir, LowerCase(acceptable ? *name : std::string()));
    if (traceProbe && name) Trace("\nfilePathTest %s", JoinPath(dir, LowerCase(*name)).c_str());
    if (acceptable) {
        // Other errors, such as a folder already bearing the name, fall through to the dialog,
        // where another name can help.
        const int error = ProbeTargetPath(candidate);
        if (error == 0) return {NamingOutcome::Named, candidate, std::string()};
        // No other name would do better in a folder nothing may be written to.
        if (error == EROFS || error == EACCES || error == EPERM) {
            return {NamingOutcome::Refused, std::string(),
                    std::string(texts::kFolderReadOnly) + dir};
        }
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
    if (acceptable) proposed = LowerCase(*name);
    std::optional<std::string> chosen = host.AskSavePath(proposed, filter, std::string(), true);
    if (!chosen || chosen->empty()) return {NamingOutcome::Cancelled, std::string(), std::string()};
    // The dialog's answer is not probed.
    return {NamingOutcome::Named, LowerCaseFileName(*chosen), std::string()};
}

}  // namespace tolvane
