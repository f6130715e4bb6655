/*
 * Keeps a file's origin URL, completion mark and expected length in extended attributes and sorts
 * errno into an OriginStatus. The numbers are written as short text through an open descriptor and
 * read back by path, with a parse that must use up the whole value. Text that does not parse reads
 * as Absent, and the caller's number or mark changes only on Recorded.
 */
#include "platform/origin_attribute.h"

#include <sys/xattr.h>

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>

namespace tolvane {
namespace {

// Far above any URL the queue holds; a longer value is not one of ours.
constexpr size_t kMaxOriginBytes = 8192;

// Errors by which a file system says it keeps no user attributes (or none on this kind of
// file, such as a device node).
bool MeansNotSupported(int error) {
    // Linux gives EPERM for user attributes on anything but regular files and directories, so it
    // counts as no support rather than as a failure.
    return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS || error == EPERM;
}

}  // namespace

OriginStatus WriteCompletionMark(int fd, const CompletionMark& mark) {
    char text[64];
    // Size 1000 with validator 255 becomes "1000 00000000000000ff"; 19 digits, a space and 16 hex
    // digits still fit in 64 bytes.
    const int length = snprintf(text, sizeof text, "%" PRId64 " %016" PRIx64, mark.size, mark.validator);
    if (fsetxattr(fd, kCompletionAttribute, text, static_cast<size_t>(length), 0) != 0) {
        return MeansNotSupported(errno) ? OriginStatus::NotSupported : OriginStatus::Failed;
    }
    // The flush comes after the attribute is set, so it covers the data and the mark together.
    return fsync(fd) == 0 ? OriginStatus::Recorded : OriginStatus::Failed;
}

OriginStatus ReadCompletionMark(const std::string& path, CompletionMark& mark) {
    char text[64];
    // One byte is held back for the terminator that sscanf needs; getxattr adds none.
    const ssize_t size = getxattr(path.c_str(), kCompletionAttribute, text, sizeof text - 1);
    if (size < 0) {
        if (errno == ENODATA || errno == ERANGE) return OriginStatus::Absent;
        return MeansNotSupported(errno) ? OriginStatus::NotSupported : OriginStatus::Failed;
    }
    text[size] = '\0';
    int64_t length = 0;
    uint64_t validator = 0;
    int used = 0;
    // %n tells how far the parse got: "1000 ff junk" stops at 7 of 12 bytes and is Absent, as is a
    // negative length.
    if (sscanf(text, "%" SCNd64 " %16" SCNx64 "%n", &length, &validator, &used) != 2 ||
        used != size || length < 0) {
        return OriginStatus::Absent;
    }
    mark = {length, validator};
    return OriginStatus::Recorded;
}

OriginStatus WriteExpectedLength(int fd, int64_t length) {
    char text[32];
    const int size = snprintf(text, sizeof text, "%" PRId64, length);
    // Unlike the completion mark, this is not flushed here.
    if (fsetxattr(fd, kExpectedLengthAttribute, text, static_cast<size_t>(size), 0) != 0) {
        return MeansNotSupported(errno) ? OriginStatus::NotSupported : OriginStatus::Failed;
    }
    return OriginStatus::Recorded;
}

OriginStatus ReadExpectedLength(const std::string& path, int64_t& length) {
    char text[32];
    const ssize_t size = getxattr(path.c_str(), kExpectedLengthAttribute, text, sizeof text - 1);
    if (size < 0) {
        if (errno == ENODATA || errno == ERANGE) return OriginStatus::Absent;
        return MeansNotSupported(errno) ? OriginStatus::NotSupported : OriginStatus::Failed;
    }
    text[size] = '\0';
    int64_t value = 0;
    int used = 0;
    if (sscanf(text, "%" SCNd64 "%n", &value, &used) != 1 || used != size || value < 0) {
        return OriginStatus::Absent;
    }
    length = value;
    return OriginStatus::Recorded;
}

void RemoveCompletionMark(int fd) { fremovexattr(fd, kCompletionAttribute); }

OriginStatus WriteOriginUrl(const std::string& path, const std::string& url) {
    if (setxattr(path.c_str(), kOriginAttribute, url.data(), url.size(), 0) == 0) {
        return OriginStatus::Recorded;
    }
    return MeansNotSupported(errno) ? OriginStatus::NotSupported : OriginStatus::Failed;
}

OriginStatus ReadOriginUrl(const std::string& path, std::string& url) {
    // Cleared first, so url is empty on every result but Recorded.
    url.clear();
    char buffer[kMaxOriginBytes];
    const ssize_t size = getxattr(path.c_str(), kOriginAttribute, buffer, sizeof buffer);
    if (size >= 0) {
        url.assign(buffer, static_cast<size_t>(size));
        return OriginStatus::Recorded;
    }
    if (errno == ENODATA) return OriginStatus::Absent;
    // A value too long for the buffer is there, but names no URL this program wrote.
    if (errno == ERANGE) return OriginStatus::Absent;
    return MeansNotSupported(errno) ? OriginStatus::NotSupported : OriginStatus::Failed;
}

}  // namespace tolvane
