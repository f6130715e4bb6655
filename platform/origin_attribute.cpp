#include "platform/origin_attribute.h"

#include <sys/xattr.h>

#include <cerrno>

namespace tolvane {
namespace {

// Far above any URL the queue holds; a longer value is not one of ours.
constexpr size_t kMaxOriginBytes = 8192;

// Errors by which a file system says it keeps no user attributes (or none on this kind of
// file, such as a device node).
bool MeansNotSupported(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS || error == EPERM;
}

}  // namespace

OriginStatus WriteOriginUrl(const std::string& path, const std::string& url) {
    if (setxattr(path.c_str(), kOriginAttribute, url.data(), url.size(), 0) == 0) {
        return OriginStatus::Recorded;
    }
    return MeansNotSupported(errno) ? OriginStatus::NotSupported : OriginStatus::Failed;
}

OriginStatus ReadOriginUrl(const std::string& path, std::string& url) {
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
