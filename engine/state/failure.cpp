/*
 * Turns failure values into the words shown for them. LocalFileFailure packs a failed step, its
 * path and the error number into a Failure; FailureText later picks the wording by kind and, for
 * the three local kinds, has LocalFailureText build it from those same fields.
 */
#include "engine/state/failure.h"

#include <cerrno>
#include <system_error>

#include "platform/http/status_text.h"

namespace tolvane {

Failure LocalFileFailure(LocalFileStep step, const std::string& path, int error) {
    Failure failure;
    // Only the step's kind is kept; FailureText finds the opening words again from the constant of
    // that kind.
    failure.kind = step.kind;
    failure.sysErrno = error;
    failure.detail = path;
    return failure;
}

std::string LocalFailureText(const char* what, const std::string& path, int error) {
    // The text names the folder, not the file: "/data/a.bin" gives "/data", "/a.bin" gives "/",
    // and "a.bin", with no slash at all, gives ".".
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    // A short write with no error set still means the bytes are not on disk.
    const int cause = error != 0 ? error : EIO;
    return std::string(what) + " " + folder + ": " + std::generic_category().message(cause);
}

std::string FailureText(const Failure& failure) {
    switch (failure.kind) {
        case FailureKind::None:
        case FailureKind::ConnectionFailed:
            // Empty text does more than show nothing: ErrorReasons::Set takes it as a sign to
            // forget the entry's earlier failure.
            return std::string();
        case FailureKind::LocalCreate:
            return LocalFailureText(kCreateFailedText.text, failure.detail, failure.sysErrno);
        case FailureKind::LocalWrite:
            return LocalFailureText(kWriteFailedText.text, failure.detail, failure.sysErrno);
        case FailureKind::LocalRead:
            return LocalFailureText(kReadFailedText.text, failure.detail, failure.sysErrno);
        case FailureKind::CertificateRefused:
            return kCertificateRefusedText + std::string(": ") + failure.detail;
        case FailureKind::CredentialsRefused:
        case FailureKind::CredentialsRefusedBrowserHeaders: {
            // What the server answered first, as for any other answer.
            std::string text = http::StatusText(failure.httpStatus);
            // Every web request offers credentials (the URL's or the settings'), so a 401
            // refused them.
            if (failure.httpStatus == 401) text += std::string(": ") + kCredentialsRefusedText;
            // The parts add up: a 401 for an entry with browser headers gets the status text, the
            // refused credentials and the advice to send it again, while a 403 goes from the
            // status text straight to the advice.
            if (failure.kind == FailureKind::CredentialsRefusedBrowserHeaders) {
                text += std::string(". ") + kSendAgainText;
            }
            return text;
        }
        case FailureKind::LockBusy:
            return kAlreadyRunningText + std::string(": ") + failure.detail;
        case FailureKind::LockForeign:
            return kLockForeignText + std::string(": ") + failure.detail;
        case FailureKind::NeverWhole:
            return "The file never arrived whole: " + std::to_string(kNeverWholeTries) +
                   " tries in a row ended before its end";
        case FailureKind::DiskSpace:
        case FailureKind::CaFileUnreadable:
        case FailureKind::ServerAnswer:
        case FailureKind::ChecksumMismatch:
            return failure.detail;
    }
    // Reached only by a value that is none of the enumerators. The switch has no default label, so
    // a compiler that checks enum switches can point out a new kind left without a case.
    return failure.detail;
}

}  // namespace tolvane
