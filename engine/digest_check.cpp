#include "engine/digest_check.h"

#include "platform/trace.h"

namespace tolvane {

bool TargetMatchesDigest(DownloadLane& lane, EntryId entry, const std::string& url,
                         const std::string& target) {
    const std::optional<Digest> expected = lane.digests.For(url);
    if (!expected) return true;
    const char* name = DigestName(expected->algorithm);
    int error = 0;
    const std::optional<std::string> got = HashFile(target, expected->algorithm, &error);
    std::string reason;
    if (!got) {
        reason = LocalFailureText(kReadFailedText, target, error);
    } else if (*got == expected->hex) {
        const std::string verified = std::string("Checksum verified: ") + name;
        Trace("\n%s", verified.c_str());
        lane.progress.statusText.Set(verified);
        if (lane.digests.Given(url)) lane.host.ShowMessage(verified);
        return true;
    } else {
        reason = ChecksumMismatchText(*expected, *got);
    }
    if (entry.Valid()) {
        // Kept with the entry, so its row says why as well.
        lane.failure.byEntry.Set(entry, reason);
        lane.queue.SetState(entry, DownloadState::Error);
    }
    Trace("\n%s", reason.c_str());
    lane.host.ShowMessage(reason);
    return false;
}

}  // namespace tolvane
