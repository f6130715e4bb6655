/*
 * Writes, flushes, syncs and closes the temporary file in that order, and renames it only if each
 * of those steps succeeded; otherwise the temporary file is removed and the target stays as it
 * was.
 */
#include "platform/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace tolvane {

bool ReplaceFile(const std::string& path, const std::function<bool(FILE*)>& write) {
    std::string temporary = path + ".tmp";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    FILE* out = fdopen(fd, "wb");
    if (!out) {
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
    bool ok = write(out);
    // ok stands last so that the call on its left runs even after an earlier failure; fclose in
    // particular must run to free the stream and its descriptor.
    ok = std::fflush(out) == 0 && ok;
    ok = fsync(fileno(out)) == 0 && ok;
    ok = std::fclose(out) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    // Make the rename itself durable.
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

}  // namespace tolvane
