/*
 * Opens a path first and judges it by fstat on the open descriptor, so the file that was checked
 * is the one then used even if the name is replaced meanwhile. Both readers go through
 * OpenRegular, while the writer has its own open call because it may create the file and refuses
 * links. A descriptor that fails a later step is closed here; a returned one is the caller's to
 * close.
 */
#include "tracking/regular_file.h"

#include <fcntl.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {
namespace {

// O_NONBLOCK keeps open() from waiting on a pipe; it has no effect on regular files.
int OpenRegular(const std::string& path, struct stat& st) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

FILE* OpenRegularFileForReading(const std::string& path) {
    struct stat st;
    int fd = OpenRegular(path, st);
    if (fd < 0) return nullptr;
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* file = fdopen(fd, "rb");
    // On success the stream owns fd and fclose closes it, so fd is closed here only when fdopen
    // failed.
    if (!file) close(fd);
    return file;
}

std::optional<uint64_t> RegularFileLength(const std::string& path) {
    struct stat st;
    int fd = OpenRegular(path, st);
    if (fd < 0) return std::nullopt;
    close(fd);
    return static_cast<uint64_t>(st.st_size);
}

int OpenRegularFileForWriting(const std::string& path, WriteOpen mode) {
    // No O_TRUNC here: a device or pipe must be refused before anything is done to it.
    const int create = mode == WriteOpen::Existing ? 0 : O_CREAT;
    const int fd = open(path.c_str(), O_RDWR | create | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISREG(st.st_mode) ? errno : EINVAL;
        close(fd);
        errno = error;
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (mode == WriteOpen::Truncate && st.st_size != 0 && ftruncate(fd, 0) != 0) {
        // close may overwrite errno, so the reason ftruncate failed is kept and put back for the
        // caller.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace tolvane
