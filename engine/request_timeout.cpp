#include "engine/request_timeout.h"

#include <chrono>
#include <optional>

#include "platform/http/client.h"
#include "platform/trace.h"

namespace tolvane {
namespace {

// How a send ended, as the trace prints it.
constexpr int kExitSent = 0;
constexpr int kExitRaised = 10000;

}  // namespace

SendOutcome SendRequestWithTimeout(const std::shared_ptr<http::Request>& request, int32_t budgetMs,
                                   PartRecord* record) {
    if (!record || !request) return SendOutcome::Stopped;
    DownloadLane& lane = *record->lane;
    // A stop aborts the record's request, which ends the send's wait; a forced close breaks it
    // like a user break: the part is being stopped.
    auto stopping = [&] { return record->DownloadBreaking() || record->forceClosed.load(); };
    if (stopping()) return SendOutcome::Stopped;
    int exitCode = kExitSent;
    std::optional<http::HttpError> certificateFailure;
    try {
        request->Send(std::chrono::milliseconds(budgetMs));
    } catch (const http::SendBudgetSpent&) {
        if (stopping()) return SendOutcome::Stopped;
        Trace("\nTimeout in sending requests for thread %d", record->index);
        return SendOutcome::NotSent;
    } catch (const http::HttpError& error) {
        if (stopping()) return SendOutcome::Stopped;
        if (error.Certificate()) certificateFailure = error;
        exitCode = kExitRaised;
    } catch (const std::exception&) {
        if (stopping()) return SendOutcome::Stopped;
        exitCode = kExitRaised;
    }
    // Sending again would meet the same certificate: the download ends as an error.
    if (certificateFailure) lane.failure.OnCertificate(*certificateFailure);
    Trace("\nSend Request Completed in thread %d, exitcode : %d ", record->index, exitCode);
    return exitCode == kExitSent ? SendOutcome::Sent : SendOutcome::NotSent;
}

}  // namespace tolvane
