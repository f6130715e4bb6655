#include "engine/state/engine_state.h"

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "platform/http/client.h"
#include "platform/http/status_text.h"
#include "platform/http/url.h"
#include "platform/trace.h"

namespace tolvane {

Engine::Engine(DownloadQueue& q, ViewHost& h, const Settings& settings)
    : queue(q),
      host(h),
      userName(settings.httpUser),
      password(settings.httpPassword),
      httpsEnabled(settings.httpsEnabled) {
    sendTimeout.store(settings.sendTimeoutMs);
}

Engine::~Engine() {
    StopScheduler();
    closing.store(true);
    abortStart.store(true);
    userBreak.store(true);
    // Ask everything still running to leave, then wait for it before any record goes away.
    for (int i = 0; i < kPartCount; ++i) {
        if (PartRecord* record = Slot(i)) {
            record->forceClosed.store(true);
            record->AbortTransfer();
        }
    }
    for (PartRecord* record : retiredRecords) {
        record->forceClosed.store(true);
        record->AbortTransfer();
    }
    AbortProbeRequest();
    // Requests of a start still being made (probe, connection test) end with their sessions.
    // An abandoned start's session was closed when it was given up; a start made after this
    // point sees abortStart and closes its own.
    if (TestConnectContext* context = testConnectContext.load()) context->session.Close();
    if (PrepareDataContext* context = prepareDataContext.load()) context->session.Close();
    threads.JoinAll();
    SetProbeRequest(nullptr);
    for (int i = 0; i < kPartCount; ++i) {
        PartRecord* record = Slot(i);
        SetSlot(i, nullptr);
        if (record) record->CloseFilesLocked();
        delete record;
    }
    for (PartRecord* record : retiredRecords) {
        record->CloseFilesLocked();
        delete record;
    }
    retiredRecords.clear();
    delete testConnectContext.load();
    delete prepareDataContext.load();
}

std::string LocalFailureText(const std::string& what, const std::string& path, int error) {
    const size_t slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // A short write with no error set still means the bytes are not on disk.
    const int cause = error != 0 ? error : EIO;
    return what + " " + folder + ": " + std::generic_category().message(cause);
}

void Engine::FailOnLocalFile(const std::string& what, const std::string& path, int error) {
    failReason.SetIfEmpty(LocalFailureText(what, path, error));
    failCondition.store(true);
}

void Engine::FailOnCertificate(const std::string& reason) {
    // An unreadable CA file is the user's setting, not the server's certificate.
    const bool caFile = reason.rfind(http::kCaFileUnreadableText, 0) == 0;
    failReason.SetIfEmpty(caFile ? reason : kCertificateRefusedText + std::string(": ") + reason);
    failCondition.store(true);
}

void Engine::FailOnRefusal(int status) {
    // What the server answered first, as for any other answer.
    std::string text = http::StatusText(status);
    const std::shared_ptr<const StartPlan> plan = Plan();
    if (!plan || !entryHeaders.Holds(plan->queuedUrl)) text += std::string(". ") + kSendAgainText;
    failReason.SetIfEmpty(text);
    failCondition.store(true);
}

void Engine::FailOnServerAnswer(const std::string& reason) {
    failReason.SetIfEmpty(reason);
    failCondition.store(true);
}

void Engine::SetErrorState(int index) {
    errorReasons.Set(queue.Url(index), failReason.Get());
    queue.SetState(index, DownloadState::Error);
}

bool Engine::FetchesInParts(int32_t serviceType) const {
    return serviceType == http::kServiceHttp || (httpsEnabled && serviceType == http::kServiceHttps);
}

http::ClientOptions Engine::SessionOptions() const {
    http::ClientOptions options;
    const std::shared_ptr<const StartPlan> plan = Plan();
    if (plan) options.entryHeaders = entryHeaders.For(plan->queuedUrl);
    return options;
}

void Engine::RequestStart() {
    restartRequest.store(true);
    scheduleWake.Notify();
}

void Engine::NotifyChange() {
    changed.Notify();
    scheduleWake.Notify();
}

void Engine::StopScheduler() {
    schedulerRunning.store(false);
    restartRequest.store(false);
    scheduleWake.Notify();
}

void Engine::ClearFailure() {
    failReason.Set(std::string());
    failCondition.store(false);
}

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
        session = session_;
    }
    if (session) session->Close();
}

void Engine::HoldDownloadLock(std::unique_ptr<DownloadLock> lock) {
    std::lock_guard<std::mutex> guard(lockMutex_);
    downloadLock_ = std::move(lock);
}

void Engine::ReleaseDownloadLock() {
    std::unique_ptr<DownloadLock> released;
    {
        std::lock_guard<std::mutex> guard(lockMutex_);
        released = std::move(downloadLock_);
    }
}

void Engine::SetProbeRequest(std::shared_ptr<http::Request> request) {
    std::lock_guard<std::mutex> lock(probeMutex_);
    probeRequest_ = std::move(request);
}

void Engine::AbortProbeRequest() {
    std::shared_ptr<http::Request> request;
    {
        std::lock_guard<std::mutex> lock(probeMutex_);
        request = probeRequest_;
    }
    if (request) request->Abort();
}

PartRecord* Engine::Slot(int i) const {
    std::lock_guard<std::mutex> lock(slotMutex_);
    return (i >= 0 && i < kPartCount) ? slots_[i] : nullptr;
}

std::vector<PartSnapshot> Engine::CopyParts(int count) const {
    std::vector<PartSnapshot> parts;
    std::lock_guard<std::mutex> lock(slotMutex_);
    for (int i = 0; i < count && i < kPartCount; ++i) {
        const PartRecord* record = slots_[i];
        if (!record) continue;
        PartSnapshot part;
        part.startload = record->startload.load();
        part.endload = record->endload.load();
        part.bytesDone = record->bytesDone.load();
        part.status = record->status.load();
        part.done = record->done.load();
        parts.push_back(part);
    }
    return parts;
}

void Engine::SetSlot(int i, PartRecord* record) {
    std::lock_guard<std::mutex> lock(slotMutex_);
    if (i >= 0 && i < kPartCount) slots_[i] = record;
}

void PartRecord::SetRequest(std::shared_ptr<http::Request> r) {
    std::lock_guard<std::mutex> lock(requestMutex);
    request = std::move(r);
}

std::shared_ptr<http::Request> PartRecord::GetRequest() {
    std::lock_guard<std::mutex> lock(requestMutex);
    return request;
}

void PartRecord::Reset(Engine& owner, std::shared_ptr<const StartPlan> startPlan, int32_t slot,
                       int64_t first, int64_t last, std::string path, std::string validator) {
    engine = &owner;
    plan = std::move(startPlan);
    index = slot;
    startload.store(first);
    endload.store(last);
    partPath = std::move(path);
    ifRange = std::move(validator);
    fileSize = -1;
    SetRequest(nullptr);
    SetGate(nullptr, false);
    otherFile.store(false);
    done.store(false);
    bytesDone.store(0);
    bytesAtLaunch.store(0);
    status.store(PartState::Ok);
    httpCode.store(0);
    notSent.store(false);
    forceClosed.store(false);
    threadExited.store(false);
}

std::shared_ptr<const StartPlan> Engine::Plan() const {
    std::lock_guard<std::mutex> lock(planMutex_);
    return plan_;
}

void Engine::SetPlan(std::shared_ptr<const StartPlan> plan) {
    std::lock_guard<std::mutex> lock(planMutex_);
    plan_ = std::move(plan);
}

std::shared_ptr<const StartPlan> Engine::MakePlan(const std::string& url,
                                                  const std::string& target) const {
    return MakeStartPlan(url, target, userName, password);
}

void PartRecord::CloseFilesLocked() {
    if (dataFile) fclose(dataFile);
    dataFile = nullptr;
    delete trackingFile;
    trackingFile = nullptr;
}

void PartRecord::SetStream(std::shared_ptr<http::UrlStream> s) {
    std::lock_guard<std::mutex> lock(requestMutex);
    stream = std::move(s);
}

void PartRecord::SetSession(std::shared_ptr<http::Session> s) {
    std::lock_guard<std::mutex> lock(requestMutex);
    session = std::move(s);
}

void PartRecord::AbortTransfer() {
    std::shared_ptr<http::Request> r;
    std::shared_ptr<http::UrlStream> s;
    std::shared_ptr<http::Session> opening;
    std::shared_ptr<PartGate> waiting;
    {
        std::lock_guard<std::mutex> lock(requestMutex);
        r = request;
        s = stream;
        opening = session;
        waiting = gate;
    }
    if (r) r->Abort();
    if (s) s->Abort();
    if (opening) opening->Close();
    if (waiting) waiting->Wake();
}

void PartRecord::SetGate(std::shared_ptr<PartGate> g, bool leads) {
    std::lock_guard<std::mutex> lock(requestMutex);
    gate = std::move(g);
    leadsGate = leads;
}

std::shared_ptr<PartGate> PartRecord::Gate() {
    std::lock_guard<std::mutex> lock(requestMutex);
    return gate;
}

namespace {

bool NeedsFreshRecord(PartRecord* record) {
    bool fileOpen;
    {
        std::lock_guard<std::mutex> guard(record->fileMutex);
        fileOpen = record->dataFile != nullptr;
    }
    return record->forceClosed.load() || fileOpen;
}

}  // namespace

PartRecord* PrepareMultipartSlot(Engine& engine, int slot) {
    PartRecord* record = engine.Slot(slot);
    if (record && NeedsFreshRecord(record)) {
        // Unpublished first: a snapshot copying the slot never meets a freed record.
        engine.SetSlot(slot, nullptr);
        if (record->threadExited.load()) {
            delete record;
            Trace("\npart slot %d freed", slot);
        } else {
            engine.retiredRecords.push_back(record);
        }
        record = nullptr;
    }
    if (!record) {
        record = new PartRecord();
        engine.SetSlot(slot, record);
    }
    return record;
}

PartRecord* PrepareSingleSlot(Engine& engine) {
    PartRecord* record = engine.Slot(0);
    if (record && NeedsFreshRecord(record)) {
        engine.SetSlot(0, nullptr);
        engine.retiredRecords.push_back(record);
        record = nullptr;
    }
    if (!record) {
        record = new PartRecord();
        engine.SetSlot(0, record);
    }
    return record;
}

void FreeFinishedRecords(Engine& engine) {
    for (int i = 0; i < kPartCount; ++i) {
        PartRecord* record = engine.Slot(i);
        if (record && record->threadExited.load()) {
            engine.SetSlot(i, nullptr);
            delete record;
        }
    }
    FreeRetiredRecords(engine);
}

void FreeRetiredRecords(Engine& engine) {
    for (size_t i = 0; i < engine.retiredRecords.size();) {
        PartRecord* record = engine.retiredRecords[i];
        if (record->threadExited.load()) {
            Trace("\nDeleted part record %d", static_cast<int>(i));
            delete record;
            engine.retiredRecords.erase(engine.retiredRecords.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

}  // namespace tolvane
