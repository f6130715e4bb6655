#pragma once
// Which files at a target's names this program made for a URL. A name is a download's own only
// when the program made it for that URL: the file carries the URL as its origin attribute, or it
// carries no origin and the file information beside the target names the URL. A file whose
// origin names another URL is another download's, whatever the file information says. Naming a new target, the resume check's
// clean-up, the merge and the single connection all decide through here, so a file the user
// keeps at one of those names is never written or deleted.

#include <sys/types.h>

#include <optional>
#include <string>

namespace tolvane {

enum class Standing {
    Free,      // nothing at the name
    Own,       // made by this program for this URL
    Unproven,  // something there, and the file system keeps no origin to tell whose it is
    Foreign,   // something there that is not this URL's: the user's, or another download's
};

// A folder up to this size (as its stat gives it) is listed once to learn which of a target's
// names hold something; a larger one is asked about each name.
constexpr off_t kListedFolderMaxBytes = 16 * 1024;

// The ownership of the names of one target for one URL. Reads the file information once.
class OwnFiles {
public:
    OwnFiles(const std::string& targetPath, const std::string& url);

    // path is one of the target's tracking set (TrackingSetPaths).
    Standing Of(const std::string& path) const;

    // For a new download: true when every name of the set is free or this URL's own. A target
    // that the queue entry being re-targeted already holds counts as its own.
    bool FreeForNewDownload(bool targetHeldByEntry) const;

    // For a download already named: the first name (target first) that is another's, which the
    // download must not write. Unproven names pass: where no origin can be kept, the queue entry
    // that holds the target is the only witness, and naming chose the name free.
    std::optional<std::string> FirstForeignName() const;

    const std::string& Target() const { return target_; }

private:
    std::string target_;
    std::string url_;
    bool namedByFileInfo_ = false;
    // The lock file carries this URL as its origin: a run of it holds or held the set. Counts
    // only for naming a new download, never for writing or deleting.
    bool lockedForUrl_ = false;
    // Whether the lock file at the target names the URL now.
    bool LockNamesUrl() const;
};

// True when the file information beside targetPath is whole enough to name its URL and names url
// exactly.
bool FileInfoNamesUrl(const std::string& targetPath, const std::string& url);

// Deletes the data and tracking file of one part of own's target, each only when it is not
// another's. The names come from the target path, never from a record or a file read, so
// nothing outside the target's tracking set can go. A failed deletion is ignored.
void DeleteOwnPartFiles(const OwnFiles& own, int part);

// Deletes what a multipart attempt left beside own's target (every range's tracking file, the data
// files an earlier build kept per range, the one data file while a file information names the
// attempt, and the file information), each only when it is not another's: a download that went
// over to one connection fetches the whole file and leaves only its target.
void DeleteOwnRangedFiles(const OwnFiles& own);

// Makes the next start of url into targetPath begin afresh: its file information goes (when it
// is not another's), so none of the parts beside it is resumed.
void ForgetPartialDownload(const std::string& targetPath, const std::string& url);

// Records url as the origin of a file the program has just created or opened for this download.
// A file system without user attributes is passed over quietly; another failure is traced, and
// leaves the file unmarked (a later run then treats it as not this download's).
void MarkOwnFile(const std::string& path, const std::string& url);

// Makes the missing file at path with url as its origin already on it, so a kill never leaves
// it unmarked (a later run would take it for another's and refuse the download): made unnamed in
// its folder, marked, then given its name. Does nothing where the name is taken meanwhile or the
// folder cannot make unnamed files; the caller then opens or makes the file as usual. Whether
// the file was placed, marked.
bool PlaceMarkedFile(const std::string& path, const std::string& url);

}  // namespace tolvane
