/*
 * Hashes the finished file and turns the result into a verdict for the caller. With no digest
 * expected it passes without reading the file. An unreadable file and a mismatch share one failing
 * path, which records the failure on the lane first, then on the entry.
 */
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
    Failure failure;
    if (!got) {
        failure = LocalFileFailure(kReadFailedText, target, error);
    } else if (*got == expected->hex) {
        const std::string verified = std::string("Checksum verified: ") + name;
        Trace("\n%s", verified.c_str());
        lane.SetStatusText(verified);
        if (lane.digests.Given(url)) lane.host.ShowMessage(verified);
        return true;
    } else {
        failure.kind = FailureKind::ChecksumMismatch;
        failure.detail = ChecksumMismatchText(*expected, *got);
    }
    // The download's failure, told as it ends.
    lane.failure.Record(failure);
    // Without a valid id there is no entry to mark; the lane alone keeps the reason.
    if (entry.Valid()) {
        // Kept with the entry, so its row says why as well.
        lane.failure.byEntry.Set(entry, failure);
        // Set after the reason, so whoever sees Error can already find why.
        lane.queue.SetState(entry, DownloadState::Error);
    }
    Trace("\n%s", FailureText(failure).c_str());
    return false;
}

}  // namespace tolvane
