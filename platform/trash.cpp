/*
 * Moves a file into a desktop trash by renaming it, with a .trashinfo record of its old path and
 * deletion time. MoveToTrash picks a trash folder on the file's own device, first the home trash
 * and then one at the top of the file's mount, because rename cannot cross file systems. The
 * record is written before the rename and removed again if the rename fails. Helpers report
 * failure through errno, which MoveToTrash passes on as its error code.
 */
#include "platform/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

namespace tolvane {
namespace {

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string Parent(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

// Gives an empty string when the working directory cannot be read, which MoveToTrash treats as a
// failure.
std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char here[PATH_MAX];
    if (!getcwd(here, sizeof here)) return {};
    return std::string(here) + "/" + path;
}

// A folder of ours to write into: made 0700 when missing; a link or another user's folder is
// refused, so the trash can never be steered elsewhere.
bool OwnFolder(const std::string& path) {
    // An existing entry is no error yet; the lstat below decides whether it is a real folder owned
    // by this user, and sees a link as a link.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
        errno = EACCES;
        return false;
    }
    return true;
}

// The home trash's parents may be missing on a fresh account.
void MakeParents(const std::string& path) {
    // Stops before the last component, which OwnFolder makes and checks. Errors are ignored here
    // because a missing parent makes that later mkdir fail.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0700);
    }
}

bool UsableTrash(const std::string& trash) {
    // The order matters: files and info can only be made once the trash folder itself is there.
    return OwnFolder(trash) && OwnFolder(trash + "/files") && OwnFolder(trash + "/info");
}

std::optional<dev_t> DeviceOf(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    return info.st_dev;
}

// The highest folder above path on the same mount.
std::string MountTop(const std::string& folder, dev_t device) {
    // With a disk mounted at /mnt/disk, the folder /mnt/disk/a/b climbs to /mnt/disk and stops,
    // since /mnt is on another device. A parent that cannot be examined also ends the climb.
    std::string top = folder;
    while (top != "/") {
        const std::string up = Parent(top);
        const std::optional<dev_t> upDevice = DeviceOf(up);
        if (!upDevice || *upDevice != device) break;
        top = up;
    }
    return top;
}

}  // namespace

// The shared .Trash (a real folder with the sticky bit) holds one folder per user; without it,
// .Trash-<uid>.
std::string MountTrashFolder(const std::string& top) {
    // The root becomes an empty base so that the paths below start with one slash, not two.
    const std::string base = top == "/" ? std::string() : top;
    const std::string uid = std::to_string(getuid());
    const std::string shared = base + "/.Trash";
    struct stat info;
    // The sticky bit keeps users from removing or renaming each other's folders in the shared one.
    // If it is missing, or the user's folder there cannot be used, the per-user folder below is
    // tried.
    if (lstat(shared.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)) {
        const std::string mine = shared + "/" + uid;
        if (UsableTrash(mine)) return mine;
    }
    const std::string own = base + "/.Trash-" + uid;
    if (UsableTrash(own)) return own;
    return {};
}

namespace {

std::string DeletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so the loop goes on from done. A signal is
        // retried, while a result of 0 counts as failure so the loop cannot spin.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string HomeTrashFolder() {
    // Relative values are passed over. An empty result makes MoveToTrash go straight to the trash
    // of the file's mount.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
        return WithoutTrailingSlashes(data) + "/Trash";
    }
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        return WithoutTrailingSlashes(home) + "/.local/share/Trash";
    }
    return {};
}

std::string TrashInfoPath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    // The bytes are taken as unsigned so that c >> 4 stays within 0 to 15 for non-ASCII text too.
    // "/a b" becomes "/a%20b", and a percent sign becomes "%25", so decoding is unambiguous.
    for (const unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return encoded;
}

bool MoveToTrash(const std::string& path, const std::string& homeTrash, TrashedFile* moved, int* error,
                 OtherDisks otherDisks) {
    auto fail = [error](int code) {
        if (error) *error = code;
        return false;
    };
    const std::string source = WithoutTrailingSlashes(Absolute(path));
    struct stat file;
    // lstat looks at the entry itself, so a symbolic link is moved as a link, even when its target
    // is gone.
    if (source.empty() || lstat(source.c_str(), &file) != 0) return fail(errno ? errno : ENOENT);
    const std::string folder = Parent(source);
    // The device is that of the containing folder, since rename moves the entry out of that
    // folder.
    const std::optional<dev_t> device = DeviceOf(folder);
    if (!device) return fail(errno);

    // The home trash when it shares the file's disk, else the trash of the file's own mount.
    std::string trash;
    if (!homeTrash.empty()) {
        MakeParents(homeTrash);
        // UsableTrash runs first because it creates the folder that DeviceOf then examines.
        if (UsableTrash(homeTrash) && DeviceOf(homeTrash) == device) trash = homeTrash;
    }
    if (trash.empty()) {
        // Refused before any trash folder is made on the other disk.
        if (otherDisks == OtherDisks::kStay) return fail(EXDEV);
        trash = MountTrashFolder(MountTop(folder, *device));
        if (trash.empty() || DeviceOf(trash) != device) return fail(EXDEV);
    }

    // The .trashinfo is made first and exclusively: it holds the name while the file moves.
    const std::string name = source.substr(source.rfind('/') + 1);
    const std::string record = "[Trash Info]\nPath=" + TrashInfoPath(source) +
                               "\nDeletionDate=" + DeletionDate() + "\n";
    for (int n = 1; n < 10000; ++n) {
        // A second "a.txt" is stored as "a.txt.2", a third as "a.txt.3"; the number goes on both
        // the file and its record, so they stay a pair.
        const std::string entry = n == 1 ? name : name + "." + std::to_string(n);
        const std::string info = trash + "/info/" + entry + ".trashinfo";
        const std::string target = trash + "/files/" + entry;
        struct stat taken;
        // rename would silently replace an existing file, so a name taken in files is skipped even
        // when it has no record in info.
        if (lstat(target.c_str(), &taken) == 0) continue;
        const int fd = open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fail(errno);
        }
        const bool written = WriteAll(fd, record);
        // Saved at once, as close and unlink may change errno.
        const int code = errno;
        // close is checked too, because some file systems report a failed write only there.
        if (close(fd) != 0 || !written) {
            unlink(info.c_str());
            return fail(written ? errno : code);
        }
        // If the rename fails the source stays where it was, and the record goes so that it does
        // not describe a file the trash lacks.
        if (rename(source.c_str(), target.c_str()) != 0) {
            const int why = errno;
            unlink(info.c_str());
            return fail(why);
        }
        if (moved) *moved = {target, info};
        return true;
    }
    // Reached only when all 9999 names were taken.
    return fail(EEXIST);
}

}  // namespace tolvane
