#pragma once
// Why a running download failed, in words for the user, and the reasons kept for entries that
// ended in Error.

#include <atomic>
#include <string>

#include "engine/state/error_reasons.h"
#include "engine/state/guarded_string.h"

namespace tolvane {

// Texts of a local file failure, followed by the folder and the system's reason.
constexpr const char* kWriteFailedText = "Unable to write to";
constexpr const char* kCreateFailedText = "Unable to create a file in";
constexpr const char* kReadFailedText = "Unable to read from";
// Start of the text of a refused server certificate, followed by the client's reason.
constexpr const char* kCertificateRefusedText = "The server's certificate was refused";

// "<what> <folder of path>: <reason of error>".
std::string LocalFailureText(const std::string& what, const std::string& path, int error);

struct FailureState {
    // reasons is the list's one store of reasons by entry, shared by every download.
    explicit FailureState(ErrorReasons& reasons) : byEntry(reasons) {}
    FailureState(const FailureState&) = delete;
    FailureState& operator=(const FailureState&) = delete;

    // The current download failed; cleared by each start.
    std::atomic<bool> raised{false};
    // Why, in words for the user (what failed, the folder, the system's reason); empty when the
    // cause has no such text. The first cause given is the one kept.
    GuardedString reason;
    // reason of each entry that ended in Error, kept past the next start.
    ErrorReasons& byEntry;

    // A file of the current download could not be created or written: the download ends as an
    // error (never a finish, never an automatic retry) and the user is told why.
    void OnLocalFile(const std::string& what, const std::string& path, int error);
    // The server's certificate was refused: an error as above, with the client's reason.
    void OnCertificate(const std::string& text);
    // The server answered with an error ("404 Not Found", "redirect loop"): an error as above.
    void OnServerAnswer(const std::string& text);
    // The disk cannot hold the file (text says how much it needs and has): an error as above.
    void OnDiskSpace(const std::string& text);
    void Clear();
};

}  // namespace tolvane
