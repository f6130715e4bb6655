#include "intake/free_target.h"

#include "intake/file_extension.h"
#include "intake/name_fit.h"
#include "platform/http/url.h"
#include "tracking/own_files.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

constexpr int kMaxNumber = 9999;

// Companion names are the target path with something appended, so two targets share a name
// exactly when one of one's names equals one of the other's.
bool SharesAName(const std::string& a, const std::string& b) {
    const std::string lowerA = LowerCase(a);
    const std::string lowerB = LowerCase(b);
    if (lowerA == lowerB) return true;
    // If two paths share a companion name, both are beginnings of that name, so one must begin
    // with the other. Pairs that fail this are settled without building the two lists.
    if (lowerB.compare(0, lowerA.size(), lowerA) != 0 &&
        lowerA.compare(0, lowerB.size(), lowerB) != 0) {
        return false;
    }
    const std::vector<std::string> namesA = TrackingSetPaths(lowerA);
    for (const std::string& nameB : TrackingSetPaths(lowerB)) {
        for (const std::string& nameA : namesA) {
            if (nameA == nameB) return true;
        }
    }
    return false;
}

bool HeldByAnotherEntry(const DownloadQueue::Columns& columns, const std::string& path, int self) {
    const int n = columns.Count();
    for (int i = 0; i < n; ++i) {
        if (i != self && SharesAName(columns.targetList[i], path)) return true;
    }
    return false;
}

size_t FileNameStart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

std::string NumberedPath(const std::string& path, int number) {
    if (number == 0) return path;
    const size_t nameStart = FileNameStart(path);
    const size_t dot = path.rfind('.');
    const std::string tag = "." + std::to_string(number);
    // A dot before the name start belongs to a folder: "/d.x/file" with 2 gives "/d.x/file.2",
    // while "/d/a.tar.gz" with 1 gives "/d/a.tar.1.gz".
    if (dot == std::string::npos || dot <= nameStart) return path + tag;
    return path.substr(0, dot) + tag + path.substr(dot);
}

std::optional<std::string> ChooseFreeTarget(const std::string& path, const std::string& url,
                                            const DownloadQueue::Columns& columns, int self) {
    const bool selfValid = columns.Valid(self);
    // Files carry the URL as the engine marks them: without user information.
    const std::string origin = http::WithoutUserInfo(url);
    for (int number = 0; number <= kMaxNumber; ++number) {
        // Each numbered name is cut to fit on its own, so name.N.ext fits as name.ext does.
        const std::optional<std::string> fitted = FitTargetPath(path, number);
        if (!fitted) return std::nullopt;
        const std::string& candidate = *fitted;
        if (HeldByAnotherEntry(columns, candidate, self)) continue;
        const bool heldBySelf =
            selfValid && LowerCase(columns.targetList[self]) == LowerCase(candidate);
        if (OwnFiles(candidate, origin).FreeForNewDownload(heldBySelf)) return candidate;
    }
    return std::nullopt;
}

}  // namespace tolvane
