#pragma once
// Why a running download failed, and the reasons kept for entries that ended in Error.

#include <atomic>
#include <mutex>
#include <string>

#include "engine/state/error_reasons.h"
#include "engine/state/failure.h"

namespace tolvane::http {
class HttpError;
}

namespace tolvane {

struct FailureState {
    // reasons is the list's one store of reasons by entry, shared by every download.
    explicit FailureState(ErrorReasons& reasons) : byEntry(reasons) {}
    FailureState(const FailureState&) = delete;
    FailureState& operator=(const FailureState&) = delete;

    // The current download failed; cleared by each start.
    std::atomic<bool> raised{false};
    // Failure of each entry that ended in Error, kept past the next start (the list's one store,
    // shared by every download).
    ErrorReasons& byEntry;

    // The first failure given since the last Clear (the first cause is the one worth telling);
    // kind None when there was none.
    Failure First() const;
    // Its text for the user (what failed, the folder, the system's reason); empty when the
    // cause has no such text.
    std::string Reason() const;
    // The same words, for a reader that holds the state's text as a field.
    struct ReasonText {
        const FailureState& of;
        std::string Get() const;
    };
    const ReasonText reason{*this};

    // Any failure: the download ends as an error (never a finish, never an automatic retry) and
    // the user is told why.
    void Record(const Failure& failure);
    // A file of the current download could not be created or written.
    void OnLocalFile(LocalFileStep step, const std::string& path, int error);
    // The HTTP layer refused the server's certificate or could not read the CA file.
    void OnCertificate(const http::HttpError& error);
    // The server answered with an error ("404 Not Found", "redirect loop"); httpStatus when it
    // was an HTTP status.
    void OnServerAnswer(const std::string& text, int httpStatus = 0);
    // The disk cannot hold the file (text says how much it needs and has).
    void OnDiskSpace(const std::string& text);
    void Clear();

private:
    mutable std::mutex mutex_;
    Failure first_;
};

}  // namespace tolvane
