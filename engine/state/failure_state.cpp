#include "engine/state/failure_state.h"

#include <cerrno>
#include <system_error>

#include "platform/http/client.h"

namespace tolvane {

std::string LocalFailureText(const std::string& what, const std::string& path, int error) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    // A short write with no error set still means the bytes are not on disk.
    const int cause = error != 0 ? error : EIO;
    return what + " " + folder + ": " + std::generic_category().message(cause);
}

void FailureState::OnLocalFile(const std::string& what, const std::string& path, int error) {
    reason.SetIfEmpty(LocalFailureText(what, path, error));
    raised.store(true);
}

void FailureState::OnCertificate(const std::string& text) {
    // An unreadable CA file is the user's setting, not the server's certificate.
    const bool caFile = text.rfind(http::kCaFileUnreadableText, 0) == 0;
    reason.SetIfEmpty(caFile ? text : kCertificateRefusedText + std::string(": ") + text);
    raised.store(true);
}

void FailureState::OnServerAnswer(const std::string& text) {
    reason.SetIfEmpty(text);
    raised.store(true);
}

void FailureState::OnDiskSpace(const std::string& text) {
    reason.SetIfEmpty(text);
    raised.store(true);
}

void FailureState::Clear() {
    reason.Set(std::string());
    raised.store(false);
}

}  // namespace tolvane
