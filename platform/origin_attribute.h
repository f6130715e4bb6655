#pragma once
// The address a file was downloaded from, kept with the file itself in the extended attribute
// user.xdg.origin.url (the convention file managers and browsers share). It is how the program
// later tells a file it made for a URL from anything else that holds the same name.

#include <cstdint>
#include <string>

namespace tolvane {

constexpr const char* kOriginAttribute = "user.xdg.origin.url";

enum class OriginStatus {
    Recorded,      // the file carries a URL (Read: in url)
    Absent,        // the file system keeps attributes, this file has none
    NotSupported,  // the file system (or the kind of file) keeps no user attributes
    Failed,        // the file is missing or could not be read or written
};

// Records url on the file at path (following a symbolic link, as opening it would).
OriginStatus WriteOriginUrl(const std::string& path, const std::string& url);

// The URL recorded on the file at path, if any.
OriginStatus ReadOriginUrl(const std::string& path, std::string& url);

// Beside the origin, a finished download records that it is finished: the remote file's length
// and the hash of its validator (0: none), as the ASCII text "<length> <16 hex digits>" in
// user.tolvane.completed. One attribute, so it is there whole or not at all.
constexpr const char* kCompletionAttribute = "user.tolvane.completed";

struct CompletionMark {
    int64_t size = 0;
    uint64_t validator = 0;
};

// Records the mark on the open file fd and puts it on disk with the file (fsync).
OriginStatus WriteCompletionMark(int fd, const CompletionMark& mark);

// The mark on the file at path; Absent also for a value that is not one this program wrote.
OriginStatus ReadCompletionMark(const std::string& path, CompletionMark& mark);

// Takes the mark off the open file fd (a file being written again is not finished).
void RemoveCompletionMark(int fd);

// An unfinished single-connection file records the length the whole file is to have, as decimal
// ASCII in user.tolvane.expected, so a later run resumes it only from the same file.
constexpr const char* kExpectedLengthAttribute = "user.tolvane.expected";

// Records length on the open file fd.
OriginStatus WriteExpectedLength(int fd, int64_t length);

// The length recorded on the file at path; Absent also for a value this program did not write.
OriginStatus ReadExpectedLength(const std::string& path, int64_t& length);

}  // namespace tolvane
