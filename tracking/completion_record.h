#pragma once
// The one place that answers "is this URL already downloaded at this path", and that records the
// answer once a download is done. The record lives on the target itself, in extended attributes
// (its origin and its completion mark, platform/origin_attribute.h), so nothing else needs to
// stay beside it. Where the file system keeps no user attributes, the file information's
// `completed` word is the record, as it was in earlier builds; a file information with that word
// set left by an earlier build is still honoured, and gives way to the attributes.

#include <cstdint>
#include <string>

namespace tolvane {

enum class DoneRecord {
    None,
    Attributes,  // the target carries url as its origin and a fitting completion mark
    FileInfo,    // the file information names url with `completed` set (earlier builds)
};

enum class MarkVerdict {
    NoMark,  // the target carries no completion mark for url (or none can be kept)
    Done,    // its mark fits: url is done at targetPath
    Stale,   // its mark is of another file (length or validator): not done, whatever else says
};

// The target's own word on whether url is done there as a file of fileSize bytes: it carries
// url as its origin and a mark of that length, is that long, and the mark's validator hash is
// validator when both are known (validator 0: none from the server this time). ResumeCheck
// asks this first and the file information's `completed` word only when there is no mark.
MarkVerdict ReadDoneMark(const std::string& targetPath, const std::string& url, int64_t fileSize,
                         uint64_t validator);

// Marks the open data file fd done as a file of fileSize bytes (completion mark, with fsync), so
// it carries the mark the moment it is renamed onto the target. False where no mark can be kept.
bool MarkDone(int fd, int64_t fileSize, uint64_t validator);

// After the finished file stands at targetPath: where it carries no mark, sets `completed` in
// its file information; then deletes the tracking lines (and any data files of an earlier
// build), and, when the mark was written, the file information too. None of them is deleted
// when it is another's. In that order, so a crash leaves either a set that is finished again or a
// finished target whose leftovers the next start of the URL clears away.
void ClearAfterDone(const std::string& targetPath, const std::string& url, bool marked);

// A download found done (by its mark or its file information): the leftovers a crash may have left go, and a record
// of an earlier build is moved onto the target (the file information then goes as well).
void SettleDoneRecord(DoneRecord record, const std::string& targetPath, const std::string& url,
                      int64_t fileSize, uint64_t validator);

}  // namespace tolvane
