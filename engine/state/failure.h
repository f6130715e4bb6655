#pragma once
// Why a download failed, as a value: what kind of failure, with the server's status, the
// system's error number, libcurl's code and the detail its text names. Each front end says it in
// its own words; FailureText gives the words the engine has always used.

#include <string>

namespace tolvane {

enum class FailureKind {
    // Nothing failed.
    None,
    // A local file could not be made, written or read (detail: its path; sysErrno: why).
    LocalCreate,
    LocalWrite,
    LocalRead,
    // The disk cannot hold the file (detail: how much it needs and has).
    DiskSpace,
    // The server's certificate was refused (detail: the client's reason).
    CertificateRefused,
    // The CA file the user set cannot be read (detail: the whole reason).
    CaFileUnreadable,
    // The server answered with an error (detail: its words, "404 Not Found", "redirect loop").
    ServerAnswer,
    // The server refused the request with 401 or 403 (httpStatus), for an entry a browser handed
    // over with its headers or for one without.
    CredentialsRefused,
    CredentialsRefusedBrowserHeaders,
    // Another run downloads the same file (detail: the target).
    LockBusy,
    // A file of someone else's sits at the lock's name (detail: that name).
    LockForeign,
    // Starts in a row ended before the file's end, over a connection that cannot resume.
    NeverWhole,
    // The finished file does not match its checksum (detail: what was expected and found).
    ChecksumMismatch,
    // No request got an answer worth telling (it could not connect, or the URL is no URL).
    ConnectionFailed,
};

struct Failure {
    FailureKind kind = FailureKind::None;
    int httpStatus = 0;
    int sysErrno = 0;
    int curlCode = 0;
    std::string detail;

    bool operator==(const Failure&) const = default;
};

// What a local file failure was doing, and the words that begin its text.
struct LocalFileStep {
    FailureKind kind;
    const char* text;
};
constexpr LocalFileStep kWriteFailedText{FailureKind::LocalWrite, "Unable to write to"};
constexpr LocalFileStep kCreateFailedText{FailureKind::LocalCreate, "Unable to create a file in"};
constexpr LocalFileStep kReadFailedText{FailureKind::LocalRead, "Unable to read from"};
// Start of the text of a refused server certificate, followed by the client's reason.
constexpr const char* kCertificateRefusedText = "The server's certificate was refused";
// Another run (this process or another) is downloading the same file; followed by the target.
constexpr const char* kAlreadyRunningText = "Already being downloaded by another run";
// A file of someone else's sits at the download's lock name; followed by that name.
constexpr const char* kLockForeignText = "Left alone, not this download's";
// What follows "401 Unauthorized".
constexpr const char* kCredentialsRefusedText = "the server refused the credentials";
// What follows the answer of a refusing server (401, 403) to an entry a browser handed over with
// its headers.
constexpr const char* kSendAgainText =
    "The browser's cookies may have expired: send the download again from the browser.";
// Starts of a single connection in a row that may end before the file's end before the entry is
// an error.
constexpr int kNeverWholeTries = 5;

// A local file failure of step at path with the system's error (0: none was set).
Failure LocalFileFailure(LocalFileStep step, const std::string& path, int error);

// "<what> <folder of path>: <reason of error>".
std::string LocalFailureText(const char* what, const std::string& path, int error);

// The failure in the engine's words for the user and the trace; empty for None and for a failure
// with nothing to tell.
std::string FailureText(const Failure& failure);

}  // namespace tolvane
