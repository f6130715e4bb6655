/*
 * Hands a start the records its connection test and its probe report into, and lets another thread
 * cut their requests short. TakeContext reuses a record or replaces one whose worker is still
 * running. Closing a session or aborting the probe copies the shared pointer under its mutex and
 * calls the HTTP client after the lock is released, so a slow call holds up no other user of that
 * mutex.
 */
#include "engine/state/start_contexts.h"

namespace tolvane {
namespace {

// A record whose worker still runs is left to it; a finished one is reused.
template <typename Context>
Context* TakeContext(std::atomic<Context*>& slot,
                     std::vector<std::unique_ptr<Context>>& abandoned) {
    Context* current = slot.load();
    if (current && !current->done.load()) {
        // The vector becomes the owner, so the running worker's pointer stays valid after the slot
        // moves on.
        abandoned.emplace_back(current);
        current = nullptr;
    }
    if (!current) {
        current = new Context();
        slot.store(current);
    }
    // A reused record comes back with its old flags, done included; nothing is reset here.
    return current;
}

}  // namespace

void StartSession::Renew(http::ClientOptions options) {
    auto fresh = std::make_shared<http::Session>(options);
    std::lock_guard<std::mutex> lock(mutex_);
    session_ = std::move(fresh);
    options_ = std::move(options);
}

std::shared_ptr<http::Session> StartSession::Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!session_) session_ = std::make_shared<http::Session>(options_);
    return session_;
}

void StartSession::Close() {
    std::shared_ptr<http::Session> session;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // session_ stays set, so a later Get returns this same closed session until Renew replaces
        // it.
        session = session_;
    }
    if (session) session->Close();
}

StartContexts::~StartContexts() {
    SetProbeRequest(nullptr);
    delete testConnect_.load();
    delete prepareData_.load();
}

TestConnectContext* StartContexts::TakeTestConnect() {
    return TakeContext(testConnect_, abandonedTests_);
}

PrepareDataContext* StartContexts::TakePrepareData() {
    return TakeContext(prepareData_, abandonedPrepares_);
}

void StartContexts::CloseSessions() {
    if (TestConnectContext* context = testConnect_.load()) context->session.Close();
    if (PrepareDataContext* context = prepareData_.load()) context->session.Close();
}

void StartContexts::SetProbeRequest(std::shared_ptr<http::Request> request) {
    std::lock_guard<std::mutex> lock(probeMutex_);
    probeRequest_ = std::move(request);
}

void StartContexts::AbortProbeRequest() {
    std::shared_ptr<http::Request> request;
    {
        std::lock_guard<std::mutex> lock(probeMutex_);
        request = probeRequest_;
    }
    if (request) request->Abort();
}

}  // namespace tolvane
