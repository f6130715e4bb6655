/*
 * Reserves room for a download's data file ahead of its bytes, and words the shortage when the
 * file system has too little. Ownership is checked before the file is opened, and the length is
 * trimmed before free space is compared and blocks are requested. A shortage is told through
 * reason, other failures through error as an errno value. The file stays in place on failure.
 */
#include "tracking/data_space.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/descriptor.h"
#include "platform/origin_attribute.h"
#include "platform/trace.h"
#include "tracking/own_files.h"
#include "tracking/regular_file.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

constexpr double kMegabyte = 1024.0 * 1024.0;

}  // namespace

std::string NoSpaceText(uint64_t needed, uint64_t available, const std::string& mountPoint) {
    char text[128];
    // 1572864 bytes print as 1.5 MB. The mount point is appended outside the fixed buffer, so a
    // long path is not cut.
    snprintf(text, sizeof text, "needs %.1f MB, %.1f MB free on ", static_cast<double>(needed) / kMegabyte,
             static_cast<double>(available) / kMegabyte);
    return text + mountPoint;
}

std::string MountPointOf(const std::string& path) {
    // Links are resolved first, so that the walk upwards follows the real folders.
    std::unique_ptr<char, void (*)(void*)> resolved(realpath(FolderOf(path).c_str(), nullptr), free);
    if (!resolved) return "/";
    std::string folder = resolved.get();
    struct stat here {};
    if (stat(folder.c_str(), &here) != 0) return "/";
    // Up the folders for as long as they stay on the same device.
    while (folder != "/") {
        const std::string parent = FolderOf(folder);
        struct stat above {};
        // A parent on another device means folder is the mount point: with /mnt/data on its own
        // device, the walk from /mnt/data/a stops at /mnt/data.
        if (stat(parent.c_str(), &above) != 0 || above.st_dev != here.st_dev) break;
        folder = parent;
    }
    return folder;
}

ReserveResult ReserveDataFile(const std::string& targetPath, const std::string& url,
                              int64_t fileSize, std::string& reason, int& error) {
    reason.clear();
    error = 0;
    const std::string path = DataFilePath(targetPath);
    if (OwnFiles(targetPath, url).Of(path) == Standing::Foreign) {
        Trace("\nLeft alone, not this download's: %s", path.c_str());
        error = EEXIST;
        return ReserveResult::CannotMake;
    }
    // Cleared so that an open refused without setting errno does not report an older error.
    errno = 0;
    Descriptor file(OpenRegularFileForWriting(path, WriteOpen::Keep));
    if (file.Get() < 0) {
        error = errno;
        return ReserveResult::CannotMake;
    }
    MarkOwnFile(path, url);
    RemoveCompletionMark(file.Get());

    struct stat st {};
    struct statvfs fs {};
    if (fstat(file.Get(), &st) != 0 || fstatvfs(file.Get(), &fs) != 0) {
        error = errno;
        return ReserveResult::Failed;
    }
    if (st.st_size > fileSize && ftruncate(file.Get(), static_cast<off_t>(fileSize)) != 0) {
        error = errno;
        return ReserveResult::Failed;
    }
    // st_blocks counts 512-byte units of allocated space, so holes in the file are not taken as
    // held. With 8192 units and a fileSize of 10485760, 4194304 bytes are held and 6291456 needed.
    const uint64_t held = static_cast<uint64_t>(st.st_blocks) * 512u;
    const uint64_t wanted = static_cast<uint64_t>(fileSize);
    const uint64_t needed = wanted > held ? wanted - held : 0;
    const uint64_t available = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    if (needed > available) {
        reason = NoSpaceText(needed, available, MountPointOf(path));
        Trace("\nNot enough room for %s: %s", path.c_str(), reason.c_str());
        return ReserveResult::NoSpace;
    }
    // fallocate rejects a length of zero, so an empty download finishes here.
    if (fileSize == 0) return ReserveResult::Reserved;
    if (fallocate(file.Get(), 0, 0, static_cast<off_t>(fileSize)) == 0) return ReserveResult::Reserved;
    // Saved at once, because the fstatvfs below may overwrite errno.
    const int why = errno;
    if (why == ENOSPC) {
        // Another writer took the room between the look and the reservation.
        if (fstatvfs(file.Get(), &fs) == 0) {
            reason = NoSpaceText(needed, static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize,
                                 MountPointOf(path));
            return ReserveResult::NoSpace;
        }
    }
    if (why != EOPNOTSUPP && why != ENOSYS) {
        error = why;
        return ReserveResult::Failed;
    }
    // Nothing to reserve with: the length is set, and the blocks come as the bytes do.
    if (st.st_size < fileSize && ftruncate(file.Get(), static_cast<off_t>(fileSize)) != 0) {
        error = errno;
        return ReserveResult::Failed;
    }
    return ReserveResult::Reserved;
}

}  // namespace tolvane
