#include "intake/download_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/settings.h"
#include "platform/trace.h"

namespace tolvane {

std::string GetAppDirectory() { return ProgramFolder(); }

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

DownloadFolder::DownloadFolder(std::string appDirectory, std::string defaultFolder)
    : appDirectory_(std::move(appDirectory)), defaultFolder_(std::move(defaultFolder)) {}

std::string DownloadFolder::DefaultFolder() const {
    return defaultFolder_.empty() ? JoinPath(appDirectory_, "Download") : defaultFolder_;
}

std::string DownloadFolder::Root() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return m_strRoot;
}

void DownloadFolder::SetRoot(const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    m_strRoot = folder;
}

std::string DownloadFolder::GetDownloadFolder() const {
    std::string root = Root();
    return root.empty() ? DefaultFolder() : root;
}

bool DownloadFolder::MakeDefaultFolderWhenMissing() const {
    const std::string root = Root();
    const std::string folder = root.empty() ? DefaultFolder() : root;
    struct stat info;
    if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    if (!root.empty() || errno != ENOENT) return false;
    // Only the folder itself: a missing parent (an unmounted disk, a home that is not there)
    // is not for this program to make.
    if (mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST) {
        Trace("\nMade the download folder %s", folder.c_str());
        return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    return false;
}

void DownloadFolder::ValidateLoadedRoot() {
    std::string root = Root();
    if (root.empty()) return;
    // Append mode creates the probe when missing and never truncates one that is there.
    if (FILE* probe = std::fopen(JoinPath(root, "testfile.txt").c_str(), "a")) {
        std::fclose(probe);
        return;
    }
    SetRoot(std::string());
}

}  // namespace tolvane
