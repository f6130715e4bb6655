/*
 * Readies a part's record for a new start and lets another thread end its transfer. Reset puts the
 * progress fields back to those of a part not yet begun. The setters then fill in request, stream,
 * session and gate under requestMutex, and AbortTransfer copies the first three from there to end
 * them.
 */
#include "engine/state/part_record.h"

#include "engine/state/download.h"
#include "platform/http/client.h"

namespace tolvane {

bool PartRecord::DownloadBreaking() const {
    // The record does not keep its download alive: once that is gone, lock() gives null and the
    // answer is false. While it exists, owner holds it for the length of the call.
    const std::shared_ptr<Download> owner = download.lock();
    return owner && owner->Breaking();
}

bool PartRecord::DownloadStopRequested() const {
    const std::shared_ptr<Download> owner = download.lock();
    return owner && owner->StopRequested();
}

void PartRecord::SetRequest(std::shared_ptr<http::Request> r) {
    std::lock_guard<std::mutex> lock(requestMutex);
    request = std::move(r);
}

std::shared_ptr<http::Request> PartRecord::GetRequest() {
    std::lock_guard<std::mutex> lock(requestMutex);
    return request;
}

// Paths and validator are assigned without a lock, so this must run while no other thread uses the
// record. The stream, the session and the two files are left as they are.
void PartRecord::Reset(DownloadLane& owner, std::shared_ptr<const StartPlan> startPlan, int32_t slot,
                       int64_t first, int64_t last, std::string path, std::string validator) {
    lane = &owner;
    plan = std::move(startPlan);
    index = slot;
    startload.store(first);
    endload.store(last);
    partPath = std::move(path);
    ifRange = std::move(validator);
    fileSize = -1;
    SetRequest(nullptr);
    // Closes an answer left from an earlier start, so its bytes cannot be taken for this range's.
    firstAnswer.Drop();
    SetGate(nullptr);
    otherFile.store(false);
    done.store(false);
    started.store(false);
    bytesDone.store(0);
    bytesAtLaunch.store(0);
    status.store(PartState::Ok);
    httpCode.store(0);
    notSent.store(false);
    forceClosed.store(false);
    connectionLeft.store(false);
    answerMicros.store(-1);
    threadExited.store(false);
}

PartRecord::~PartRecord() {
    CloseFilesLocked();
}

// Takes no lock itself. Both pointers are cleared, so a second call, such as the destructor's,
// closes nothing twice.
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
    {
        // The copies share ownership, so each object outlives the calls below even if a setter
        // replaces it meanwhile, and requestMutex is not held while they are aborted or closed.
        std::lock_guard<std::mutex> lock(requestMutex);
        r = request;
        s = stream;
        opening = session;
    }
    firstAnswer.Drop();
    if (r) r->Abort();
    if (s) s->Abort();
    if (opening) opening->Close();
}

void PartRecord::SetGate(std::shared_ptr<PartGate> g) {
    std::lock_guard<std::mutex> lock(requestMutex);
    gate = std::move(g);
}

std::shared_ptr<PartGate> PartRecord::Gate() {
    std::lock_guard<std::mutex> lock(requestMutex);
    return gate;
}

}  // namespace tolvane
