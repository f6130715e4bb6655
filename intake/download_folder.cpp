#include "intake/download_folder.h"

#include <cstdio>
#include <utility>

#include "platform/settings.h"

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
