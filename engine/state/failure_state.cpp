/*
 * Holds the first failure of the running download until Clear. The On... methods each shape their
 * cause into a Failure and hand it to Record, the one place that stores it; readers get a copy
 * from First, or its words through Reason.
 */
#include "engine/state/failure_state.h"

#include "platform/http/client.h"

namespace tolvane {

Failure FailureState::First() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_;
}

std::string FailureState::Reason() const { return FailureText(First()); }

std::string FailureState::ReasonText::Get() const { return of.Reason(); }

void FailureState::Record(const Failure& failure) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A later failure leaves the stored one alone: a write error followed by a server error
        // still reads as the write error.
        if (first_.kind == FailureKind::None) first_ = failure;
    }
    // Raised only after the failure is stored, so a thread that sees the flag and then calls First
    // finds the cause, unless a Clear came between.
    raised.store(true);
}

void FailureState::OnLocalFile(LocalFileStep step, const std::string& path, int error) {
    Record(LocalFileFailure(step, path, error));
}

void FailureState::OnCertificate(const http::HttpError& error) {
    Failure failure;
    // An unreadable CA file is the user's setting, not the server's certificate.
    failure.kind = error.CaFileUnreadable() ? FailureKind::CaFileUnreadable
                                            : FailureKind::CertificateRefused;
    failure.curlCode = error.CurlCode();
    failure.detail = error.what();
    Record(failure);
}

void FailureState::OnServerAnswer(const std::string& text, int httpStatus) {
    Failure failure;
    failure.kind = FailureKind::ServerAnswer;
    failure.httpStatus = httpStatus;
    failure.detail = text;
    Record(failure);
}

void FailureState::OnDiskSpace(const std::string& text) {
    Failure failure;
    failure.kind = FailureKind::DiskSpace;
    failure.detail = text;
    Record(failure);
}

void FailureState::Clear() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        first_ = Failure{};
    }
    raised.store(false);
}

}  // namespace tolvane
