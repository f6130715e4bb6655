#include "tracking/resume_check.h"

#include <unistd.h>

#include "platform/trace.h"
#include "tracking/file_info.h"
#include "tracking/own_files.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

// Deletions take their names from the target path, never from a record or from the file read,
// so nothing outside the target's tracking set can be removed; and within the set only files
// this download made go, so a user's file that shares a part's name stays. A failed deletion is
// ignored.
void DeleteIfNotForeign(const OwnFiles& own, const std::string& path) {
    if (own.Of(path) == Standing::Foreign) {
        Trace("\nLeft alone, not this download's: %s", path.c_str());
        return;
    }
    unlink(path.c_str());
}

void DeletePartFiles(const OwnFiles& own, int part) {
    const std::string dataPath = PartDataPath(own.Target(), part);
    DeleteIfNotForeign(own, dataPath);
    DeleteIfNotForeign(own, PartTrackingPath(dataPath));
}

}  // namespace

ResumeVerdict ResumeCheck(const std::string& targetPath, const std::string& url, PartFiles& parts,
                          int64_t fileSize, PartStatus partsStatus[kPartCount], uint64_t validator) {
    const ResumeVerdict isResume = ReadFileInfo(targetPath, url, parts, fileSize, partsStatus, validator);
    Trace("\n isResume = %d", static_cast<int>(isResume));
    if (isResume != FullError && isResume != AlreadyCompleted) {
        for (int i = 0; i < kPartCount; ++i) Trace("\n partsStatus = %d", static_cast<int>(partsStatus[i]));
    }
    // Taken before anything is deleted: the file information read now says whose the set is.
    const OwnFiles own(targetPath, url);
    const std::string infoPath = FileInfoPath(targetPath);

    switch (isResume) {
        case FullError:
            Trace("\n FULL ERROR");
            if (own.Of(infoPath) == Standing::Foreign) {
                Trace("\nLeft alone, not this download's: %s", infoPath.c_str());
            } else {
                unlink(infoPath.c_str());
                // A failure here only means the next attempt starts afresh too.
                if (WriteFileInfo(targetPath, url, parts, fileSize, 0, validator) == 0) {
                    MarkOwnFile(infoPath, url);
                }
            }
            for (int i = 0; i < kPartCount; ++i) {
                DeletePartFiles(own, i);
                parts[i].bytesDone = 0;
            }
            break;
        case PartialError:
            Trace("\n PARTIAL ERROR");
            for (int i = 0; i < kPartCount; ++i) {
                if (partsStatus[i] != PartUnverified) continue;
                DeletePartFiles(own, i);
                parts[i].bytesDone = 0;
            }
            break;
        case Resume:
            Trace("\n NO ERROR -- Resume");
            break;
        case AllPartsCompleted:
            Trace("\n NO ERROR -- Completed");
            break;
        default:
            break;
    }
    return isResume;
}

}  // namespace tolvane
