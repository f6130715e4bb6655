#include "engine/request_timeout.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/http/client.h"
#include "platform/trace.h"

namespace tolvane {
namespace {

// Exit codes of the send thread, as the trace prints them.
constexpr int kExitSent = 0;
constexpr int kExitNoRequest = 1;
constexpr int kExitRaised = 10000;

// What the send thread leaves behind for its waiter; shared so either side may go first.
struct SendShare {
    std::mutex mutex;
    std::condition_variable finished;
    bool ended = false;
    int exitCode = 0;
    std::string certificateFailure;
};

}  // namespace

int SendRequestThread(const std::shared_ptr<http::Request>& request,
                      std::string* certificateFailure) {
    if (!request) return kExitNoRequest;
    try {
        request->Send();
    } catch (const http::HttpError& error) {
        if (error.Certificate() && certificateFailure) *certificateFailure = error.what();
        return kExitRaised;
    } catch (const std::exception&) {
        return kExitRaised;
    }
    return kExitSent;
}

SendOutcome SendRequestWithTimeout(const std::shared_ptr<http::Request>& request, int32_t budgetMs,
                           PartRecord* record) {
    if (!record) return SendOutcome::Stopped;
    Engine& engine = *record->engine;

    auto outcome = std::make_shared<SendShare>();
    // The thread holds its own reference to the request, so a request closed by the worker after a
    // time-out stays alive until the send has returned.
    engine.threads.Launch([outcome, request] {
        std::string certificateFailure;
        int code = SendRequestThread(request, &certificateFailure);
        std::lock_guard<std::mutex> lock(outcome->mutex);
        outcome->exitCode = code;
        outcome->certificateFailure = std::move(certificateFailure);
        outcome->ended = true;
        outcome->finished.notify_all();
    });

    // A forced close of the part breaks the wait like a user break: the part is being stopped.
    auto broken = [&] { return engine.userBreak.load() || record->forceClosed.load(); };
    int64_t waited = 0;
    bool ended = false;
    while (!ended && waited < budgetMs) {
        if (broken()) return SendOutcome::Stopped;
        // A 500 ms slice, looked into every 50 ms so a user break is answered well within it.
        std::unique_lock<std::mutex> lock(outcome->mutex);
        for (int step = 0; step < 10 && !ended; ++step) {
            ended = outcome->finished.wait_for(lock, std::chrono::milliseconds(50),
                                               [&] { return outcome->ended; });
            if (!ended && broken()) return SendOutcome::Stopped;
        }
        waited += 500;
    }
    if (!ended) {
        Trace("\nTimeout in sending requests for thread %d", record->index);
        return SendOutcome::NotSent;
    }
    int exitCode;
    std::string certificateFailure;
    {
        std::lock_guard<std::mutex> lock(outcome->mutex);
        exitCode = outcome->exitCode;
        certificateFailure = outcome->certificateFailure;
    }
    // Sending again would meet the same certificate: the download ends as an error.
    if (!certificateFailure.empty()) engine.FailOnCertificate(certificateFailure);
    Trace("\nSend Request Completed in thread %d, exitcode : %d ", record->index, exitCode);
    return exitCode == kExitSent ? SendOutcome::Sent : SendOutcome::NotSent;
}

}  // namespace tolvane
