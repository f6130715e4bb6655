#pragma once
// The files an entry leaves on disk: its target and the tracking set kept beside it by a
// multipart download (target.main.ini, target0..23, target0..23.ini).

#include <string>
#include <vector>

#include "platform/trash.h"

namespace tolvane {

// The target followed by its tracking-set paths, in the order they are deleted.
std::vector<std::string> EntryFilePaths(const std::string& targetPath);

// What becomes of an entry's files when it leaves the list.
enum class FileFate { Keep, Delete, Trash };
struct FileRemoval {
    FileFate fate = FileFate::Delete;
    std::string homeTrash;  // for Trash: the home trash folder (see platform/trash.h)
    OtherDisks otherDisks = OtherDisks::kMountTrash;
};

// Deletes the target and its tracking set, each failure ignored, except a file that is not url's
// own (OwnFiles: a file the user or another download keeps at one of the names). A blank path
// deletes nothing; the path is used exactly as stored, so no other file can be hit. To the
// trash, every file of the set that exists goes there but the lock, which is only the run's; a
// file no trash takes stays, and is returned.
std::vector<std::string> DeleteEntryFiles(const std::string& targetPath, const std::string& url,
                                          const FileRemoval& removal = {});

// A file-information file as the downloader writes it: a ".main.ini" name, a header whose
// reserved words are 0 (the validator's two words may hold anything, the range count 0 or 9..24)
// and whose text lengths are
// 1..512, and exactly the length they add up to.
bool IsFileInfoFile(const std::string& path);

// A range's tracking file: a name ending in a digit and ".ini", and exactly one 64-byte
// line of three right-aligned 20-character numbers ("%20d,%20d,%20d" and CR LF).
bool IsPartTrackingFile(const std::string& path);

// Deletes the downloader's own leftovers (file-information and part tracking files) in folder,
// leaving every other ".ini" file alone. Returns the paths deleted.
std::vector<std::string> RemoveTrackingLeftovers(const std::string& folder);

}  // namespace tolvane
