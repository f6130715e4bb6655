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

// After the target was put on disk: marks the open target fd (fsync), else, where it can keep
// no mark, sets `completed` in its file information; then deletes the part and tracking files,
// and, when the mark was written, the file information too. None of them is deleted when it is
// another's. In that order, so a crash leaves either a set that is joined again or a finished
// target whose leftovers the next start of the URL clears away.
void RecordDone(int fd, const std::string& targetPath, const std::string& url, int64_t fileSize,
                uint64_t validator);

// A download found done (by its mark or its file information): the leftovers a crash may have left go, and a record
// of an earlier build is moved onto the target (the file information then goes as well).
void SettleDoneRecord(DoneRecord record, const std::string& targetPath, const std::string& url,
                      int64_t fileSize, uint64_t validator);

}  // namespace tolvane
