#pragma once
// The file step of the hand-over: the sender leaves a URL in passdata<N>.tmp in the program
// folder and sends (N, length); the running copy reads it back and deletes the file. The program
// folder is ours, but what lies in it is still checked: only a regular file of our own user is
// read, and nothing that could block the reader (a FIFO) or lead elsewhere (a link) is followed.

#include <cstdint>
#include <optional>
#include <string>

namespace tolvane {

// URLs of this many bytes or more are not handed over.
inline constexpr int32_t kPassDataLimit = 2000;

// <programFolder>/passdata<N>.tmp
std::string PassDataPath(const std::string& programFolder, int32_t fileNumber);

// Writes url into a new passdata file (never one that is already there, mode 0600) and gives the
// number used; nothing when no file could be written, and then none is left behind.
std::optional<int32_t> WritePassData(const std::string& programFolder, const std::string& url);

// The receiving side: the URL of a hand-over (N, L), or nothing. A file that cannot be opened, or
// is not a regular file of our own, is left where it is; a file that was opened is deleted,
// whether or not a URL was taken from it (a length below 0 or from kPassDataLimit on takes
// none). The URL is the bytes actually there, up to L.
std::optional<std::string> TakePassData(const std::string& programFolder, int32_t fileNumber,
                                        int32_t length);

// The checks and the reading of TakePassData for any hand-over file: at most length bytes, none
// when length is below 0 or from limit on. The bytes are not traced (they may hold secrets).
std::optional<std::string> TakeHandOverBytes(const std::string& programFolder, int32_t fileNumber,
                                             int32_t length, int32_t limit);

// Writes all of bytes to fd, going on after interruptions; false when any write fails.
bool WriteAll(int fd, const std::string& bytes);

}  // namespace tolvane
