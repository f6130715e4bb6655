#include "engine/state/engine_state.h"

#include "platform/http/client.h"
#include "platform/http/url.h"

namespace tolvane {

Engine::Engine(DownloadQueue& q, ViewHost& h, const Settings& settings) : queue(q), host(h) {
    access.userName = settings.httpUser;
    access.password = settings.httpPassword;
    access.httpsEnabled = settings.httpsEnabled;
    access.sendTimeout.store(settings.sendTimeoutMs);
}

Engine::~Engine() {
    scheduler.Close();
    Current()->Break();
    Current()->RequestStop();
    // Ask everything still running to leave, then wait for it before any record goes away.
    Current()->ranges.AbortAll();
    starts.AbortProbeRequest();
    // Requests of a start still being made (probe, connection test) end with their sessions.
    // An abandoned start's session was closed when it was given up; a start made after this
    // point sees its stop request and closes its own.
    starts.CloseSessions();
    threads.JoinAll();
    // The records go with parts and starts, now that no thread can touch them.
}

void Engine::FailOnRefusal(int status) {
    const std::shared_ptr<const StartPlan> plan = Plan();
    Failure refused;
    // Only an entry a browser handed over carries its headers; a URL typed in never had cookies
    // to lose.
    refused.kind = plan && entryHeaders.Holds(plan->queuedUrl)
                       ? FailureKind::CredentialsRefusedBrowserHeaders
                       : FailureKind::CredentialsRefused;
    refused.httpStatus = status;
    failure.Record(refused);
}

void Engine::SetErrorState(EntryId entry) {
    if (!entry.Valid()) return;
    failure.byEntry.Set(entry, failure.First());
    queue.SetState(entry, DownloadState::Error);
}

bool Engine::FetchesInParts(int32_t serviceType) const {
    return serviceType == http::kServiceHttp ||
           (access.httpsEnabled && serviceType == http::kServiceHttps);
}

http::ClientOptions Engine::SessionOptions() const {
    http::ClientOptions options;
    const std::shared_ptr<const StartPlan> plan = Plan();
    if (plan) options.entryHeaders = entryHeaders.For(plan->queuedUrl);
    return options;
}

void Engine::HoldDownloadLock(std::unique_ptr<DownloadLock> lock) {
    Current()->HoldLock(std::move(lock));
}

void Engine::ReleaseDownloadLock() {
    Current()->ReleaseLock();
}

std::shared_ptr<Download> Engine::Current() const {
    std::lock_guard<std::mutex> guard(currentMutex_);
    return current_;
}

std::shared_ptr<Download> Engine::BeginDownload(EntryId entry) {
    auto download = std::make_shared<Download>(entry, workerEnded);
    std::lock_guard<std::mutex> guard(currentMutex_);
    current_ = download;
    // Either the end of the program asks this one to stop, or it is seen here.
    if (scheduler.Closing()) {
        download->Break();
        download->RequestStop();
    }
    return download;
}

void Engine::NotifyChange() {
    changed.Notify();
    scheduler.Wake();
}

std::shared_ptr<const StartPlan> Engine::Plan() const {
    return Current()->Plan();
}

void Engine::SetPlan(std::shared_ptr<const StartPlan> plan) {
    Current()->SetPlan(std::move(plan));
}

std::shared_ptr<const StartPlan> Engine::MakePlan(const std::string& url,
                                                  const std::string& target) const {
    return MakeStartPlan(url, target, access.userName, access.password);
}

}  // namespace tolvane
