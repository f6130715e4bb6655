#pragma once
// Where targets go: the user's chosen folder, or Download/ in the program folder.

#include <mutex>
#include <string>

namespace tolvane {

// The program folder (see ProgramFolder), without a trailing separator.
std::string GetAppDirectory();

// Joins a folder and a file name with one separator, also when the folder already ends in one.
std::string JoinPath(const std::string& folder, const std::string& name);

// The download-folder setting. One per process in the program; tests make fresh ones.
// Read from any thread that names targets, written from the UI thread.
class DownloadFolder {
public:
    // appDirectory is where the queue file lives; defaultFolder is where targets go while no
    // folder is chosen (empty: appDirectory + "/Download").
    explicit DownloadFolder(std::string appDirectory = GetAppDirectory(),
                            std::string defaultFolder = {});

    const std::string& AppDirectory() const { return appDirectory_; }
    std::string DefaultFolder() const;

    // The chosen folder; empty while the default applies.
    std::string Root() const;
    void SetRoot(const std::string& folder);

    // The folder new targets are placed in.
    std::string GetDownloadFolder() const;

    // While no folder is chosen, makes the default folder (0755) when it is missing, as a
    // browser makes its Downloads folder; a chosen folder is never made. True when the folder
    // targets go to is there afterwards.
    bool MakeDefaultFolderWhenMissing() const;

    // Run after the setting was read from the queue file: a folder that cannot take the probe
    // file testfile.txt (gone, read-only, unmounted) is dropped so the default applies.
    void ValidateLoadedRoot();

private:
    const std::string appDirectory_;
    const std::string defaultFolder_;
    mutable std::mutex mutex_;
    std::string m_strRoot;
};

}  // namespace tolvane
