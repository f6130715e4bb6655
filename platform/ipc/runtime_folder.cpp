/*
 * Picks the per-user folder for the lock and the socket and accepts it only after looking at what
 * is really on disk. A folder named by the environment is checked but not created; the fallback is
 * created if missing and then goes through the same check. Either way a failure gives nothing,
 * with the reason stored through why if the caller passed one.
 */
#include "platform/ipc/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tolvane::ipc {
namespace {

std::optional<std::string> Refuse(std::string* why, std::string reason) {
    if (why) *why = std::move(reason);
    return std::nullopt;
}

// A real folder (not a link to one), ours, closed to group and others.
std::optional<std::string> CheckPrivate(const std::string& folder, std::string* why) {
    struct stat st;
    // lstat and not stat: stat would follow a link and describe its target, and the link could be
    // pointed elsewhere afterwards.
    if (lstat(folder.c_str(), &st) != 0) {
        return Refuse(why, folder + ": " + std::strerror(errno));
    }
    if (!S_ISDIR(st.st_mode)) return Refuse(why, folder + ": not a folder");
    if (st.st_uid != geteuid()) return Refuse(why, folder + ": owned by another user");
    // A single one of these six bits is enough to refuse: 0700 passes, 0750 does not.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        return Refuse(why, folder + ": open to other users");
    }
    return folder;
}

}  // namespace

std::optional<std::string> RuntimeFolderFrom(const char* runtimeDir,
                                             const std::string& fallbackParent, std::string* why) {
    if (runtimeDir && *runtimeDir) {
        std::string folder = runtimeDir;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return CheckPrivate(folder, why);
    }
    // The user id keeps accounts that share the parent apart: user 1000 gets /tmp/tolvane-1000.
    std::string folder = fallbackParent + "/tolvane-" + std::to_string(geteuid());
    // An existing entry is only taken after the check below: someone else may have made it first.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return Refuse(why, folder + ": " + std::strerror(errno));
    }
    return CheckPrivate(folder, why);
}

std::optional<std::string> RuntimeFolder(std::string* why) {
    return RuntimeFolderFrom(std::getenv("XDG_RUNTIME_DIR"), "/tmp", why);
}

std::string LockPath(const std::string& runtimeFolder) {
    return runtimeFolder + "/" + kInstanceName + ".lock";
}

std::string SocketPath(const std::string& runtimeFolder) {
    return runtimeFolder + "/" + kInstanceName;
}

}  // namespace tolvane::ipc
