#include "intake/hand_over.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "intake/download_folder.h"
#include "platform/trace.h"

namespace tolvane {
namespace {

// Numbers tried before giving up: each taken one is someone's hand-over still waiting, or a
// leftover; thousands of them mean something else is wrong.
constexpr int32_t kNumbersToTry = 10000;

// Reads up to limit bytes; nothing on a read error.
std::optional<std::string> ReadUpTo(int fd, size_t limit) {
    std::string bytes(limit, '\0');
    size_t have = 0;
    while (have < limit) {
        ssize_t n = read(fd, bytes.data() + have, limit - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    bytes.resize(have);
    return bytes;
}

}  // namespace

bool WriteAll(int fd, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}


std::string PassDataPath(const std::string& programFolder, int32_t fileNumber) {
    return JoinPath(programFolder, "passdata" + std::to_string(fileNumber) + ".tmp");
}

std::optional<int32_t> WritePassData(const std::string& programFolder, const std::string& url) {
    for (int32_t number = 0; number < kNumbersToTry; ++number) {
        const std::string path = PassDataPath(programFolder, number);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST || errno == EINTR) continue;
            return std::nullopt;  // no folder, no room, no permission: another number won't help
        }
        const bool written = WriteAll(fd, url);
        const bool closed = close(fd) == 0;
        if (written && closed) return number;
        unlink(path.c_str());  // ours: made with O_EXCL just now
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> TakeHandOverBytes(const std::string& programFolder, int32_t fileNumber,
                                             int32_t length, int32_t limit) {
    const std::string path = PassDataPath(programFolder, fileNumber);
    // No-follow: a link is refused outright. Non-blocking: opening a FIFO returns at once
    // instead of waiting for a writer; the type check below then refuses it.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != geteuid()) {
        // Not a hand-over file we wrote: it stays, it may belong to someone else.
        close(fd);
        return std::nullopt;
    }

    std::optional<std::string> bytes;
    if (length >= 0 && length < limit) bytes = ReadUpTo(fd, static_cast<size_t>(length));
    close(fd);  // read-only: nothing to lose on a failed close

    // Delete what we read, not whatever may have been put under the name since.
    struct stat now;
    if (lstat(path.c_str(), &now) == 0 && now.st_dev == opened.st_dev &&
        now.st_ino == opened.st_ino) {
        unlink(path.c_str());
    }
    return bytes;
}

std::optional<std::string> TakePassData(const std::string& programFolder, int32_t fileNumber,
                                        int32_t length) {
    Trace("\nOn Notify Add");
    Trace("\nPassParam %s", PassDataPath(programFolder, fileNumber).c_str());
    std::optional<std::string> url =
        TakeHandOverBytes(programFolder, fileNumber, length, kPassDataLimit);
    if (url) Trace("\nPassURL %s", url->c_str());
    return url;
}

}  // namespace tolvane
