#include "tracking/resume_check.h"

#include <unistd.h>

#include "platform/trace.h"
#include "tracking/file_info.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

// Deletions take their names from the target path, never from a record or from the file read,
// so nothing outside the target's tracking set can be removed. A failed deletion is ignored.
void DeletePartFiles(const std::string& targetPath, int part) {
    const std::string dataPath = PartDataPath(targetPath, part);
    unlink(dataPath.c_str());
    unlink(PartTrackingPath(dataPath).c_str());
}

}  // namespace

int32_t ResumeCheck(const std::string& targetPath, const std::string& url,
                    THREADDATA* const threadsinfo[kPartCount], int32_t fileSize,
                    int32_t partsStatus[kPartCount], uint64_t validator) {
    const int32_t isResume =
        ReadFileInfo(targetPath, url, threadsinfo, fileSize, partsStatus, validator);
    Trace("\n isResume = %d", isResume);
    if (isResume != FullError && isResume != AlreadyCompleted) {
        for (int i = 0; i < kPartCount; ++i) Trace("\n partsStatus = %d", partsStatus[i]);
    }

    switch (isResume) {
        case FullError:
            Trace("\n FULL ERROR");
            unlink(FileInfoPath(targetPath).c_str());
            // A failure here only means the next attempt starts afresh too.
            WriteFileInfo(targetPath, url, threadsinfo, fileSize, 0, validator);
            for (int i = 0; i < kPartCount; ++i) {
                DeletePartFiles(targetPath, i);
                if (threadsinfo[i]) threadsinfo[i]->bytesDone.store(0);
            }
            break;
        case PartialError:
            Trace("\n PARTIAL ERROR");
            for (int i = 0; i < kPartCount; ++i) {
                if (partsStatus[i] != PartUnverified) continue;
                DeletePartFiles(targetPath, i);
                if (threadsinfo[i]) threadsinfo[i]->bytesDone.store(0);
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
