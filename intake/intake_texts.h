#pragma once
// User-visible texts of the intake layer, by their string-table ids.

namespace tolvane::texts {

inline constexpr const char* kError = "Error";                                        // 61485
inline constexpr const char* kInvalidUrl = "Invalid URL";                             // 61486
inline constexpr const char* kNotHttpOrFtp =
    "This URL cannot be accessed with HTTP or FTP protocol";                          // 61487
// Contains a line-break tag, so it is not plain text.
inline constexpr const char* kNoDomain =
    "Unable to parse the URL.<BR> Please provide a valid domain name.";               // 61488
inline constexpr const char* kNoObject =
    "Unable to parse the remote object. Please provide a valid file name.";           // 61489

inline constexpr const char* kConfirmDeleteFile =
    "Are you sure you want to delete this file ?";                                   // 61463
inline constexpr const char* kConfirmDeleteCaption = "Confirm Delete";               // 61464

// Followed by the first path a trash did not take.
inline constexpr const char* kNotTrashed =
    "Not moved to the Trash (no trash on its disk takes it), left in place: ";

// The only text here with a placeholder: the %s must be filled with the folder before it is shown.
inline constexpr const char* kDownloadFolderSet = "Default Download Folder is set to <BR>%s";  // 61491
inline constexpr const char* kNote = "Note";                                          // 61492

// Why a URL was not added; followed by the folder.
inline constexpr const char* kFolderReadOnly = "The download folder is read-only: ";
inline constexpr const char* kNoNameFits = "No file name for it fits in the download folder: ";
inline constexpr const char* kNoFreeName = "No free file name for it is left in the download folder: ";

}  // namespace tolvane::texts
