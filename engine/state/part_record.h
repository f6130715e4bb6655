#pragma once
// The per-connection record: one per part of a multipart download, slot 0 for a single one.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "engine/state/first_answer.h"
#include "engine/state/part_gate.h"
#include "engine/state/part_snapshot.h"
#include "engine/state/start_plan.h"
#include "tracking/part_file.h"
#include "tracking/tracking_line.h"

namespace tolvane {

namespace http {
class Request;
class Session;
class UrlStream;
}  // namespace http
class DownloadLane;
class Download;

struct PartRecord {
    PartRecord() = default;
    PartRecord(const PartRecord&) = delete;
    PartRecord& operator=(const PartRecord&) = delete;
    // The last share of the record closes what its transfer left open.
    ~PartRecord();

    // The lane whose download the record belongs to.
    DownloadLane* lane = nullptr;
    // The download whose slot the record was put in; set before its worker starts.
    std::weak_ptr<Download> download;
    // Whether that download is being broken off (the program is ending).
    bool DownloadBreaking() const;
    // Whether that download was asked to stop (a stop of it alone, or of everything).
    bool DownloadStopRequested() const;
    // The part's open request; set and cleared by its worker, aborted by a forced close.
    std::shared_ptr<http::Request> request;
    // The single connection's stream, likewise aborted by a forced close.
    std::shared_ptr<http::UrlStream> stream;
    // The session the single connection opens its URL through, so a forced close can end the
    // opening too.
    std::shared_ptr<http::Session> session;
    // The gate of the start the part belongs to.
    std::shared_ptr<PartGate> gate;
    std::mutex requestMutex;  // guards request, stream, session and gate (the pointers)
    // The probe's answer, when this transfer begins with its bytes; taken by the worker.
    FirstAnswerSlot firstAnswer;
    std::atomic<int64_t> startload{0};
    std::atomic<int64_t> endload{0};
    // What the transfer fetches, and with which credentials; set before the worker starts.
    std::shared_ptr<const StartPlan> plan;
    // The file the transfer writes: the target followed by the part number, or the target.
    std::string partPath;
    // The server's validator for the file (strong ETag or Last-Modified), sent as If-Range so a
    // file replaced since the probe answers with all of itself instead of a range of the new
    // bytes. The single connection's answer must carry it unchanged. Empty: none known. Set
    // before the worker starts.
    std::string ifRange;
    // The whole file's length as the probe found it, which every answer must agree with; -1
    // when unknown. Set before the worker starts.
    int64_t fileSize = -1;
    // An answer came from another file than the one planned (another length or validator): the
    // download must start afresh.
    std::atomic<bool> otherFile{false};
    // Counted in 64 bits so a single-connection download beyond 2 GiB keeps counting.
    std::atomic<int64_t> bytesDone{0};
    // bytesDone when this start launched the part: what arrives beyond it is this start's.
    std::atomic<int64_t> bytesAtLaunch{0};
    std::atomic<bool> done{false};
    // Its worker was launched; a range of a resumed set may wait for a free connection.
    std::atomic<bool> started{false};
    // Its worker holds one of the list's connections (ConnectionPool), given back as it ends.
    std::atomic<bool> holdsConnection{false};
    std::atomic<PartState> status{PartState::Ok};
    int32_t index = 0;
    // The HTTP status of a request the server refused; 0 when none was refused.
    std::atomic<int32_t> httpCode{0};
    // The request could not be sent, or its answer ended short.
    std::atomic<bool> notSent{false};
    std::atomic<bool> forceClosed{false};
    // The range's last request was read to its end, so the connection it ran on is idle for the
    // download's next piece. Set by the worker before done; false for a range that stopped short
    // of its answer's end (a cut shortened it, it failed or was stopped), whose connection closed.
    std::atomic<bool> connectionLeft{false};
    // How long the server took to answer the range's request, in microseconds; negative until
    // it has.
    std::atomic<int64_t> answerMicros{-1};
    // Both are touched only while fileMutex is held (a block write, a forced close).
    FILE* dataFile = nullptr;
    TrackingFile* trackingFile = nullptr;
    std::mutex fileMutex;
    std::atomic<bool> threadExited{false};

    void SetRequest(std::shared_ptr<http::Request> r);
    std::shared_ptr<http::Request> GetRequest();
    void SetStream(std::shared_ptr<http::UrlStream> s);
    void SetSession(std::shared_ptr<http::Session> s);
    void SetGate(std::shared_ptr<PartGate> g);
    std::shared_ptr<PartGate> Gate();
    // Aborts whatever transfer the record has open, so a read blocked in it returns.
    void AbortTransfer();
    // Closes and clears dataFile and trackingFile; the caller holds fileMutex.
    void CloseFilesLocked();
    // Bytes from startload to endload, both included.
    int64_t Length() const { return endload.load() - startload.load() + 1; }
    // Makes the record describe a new transfer and clears every outcome of the one before.
    // Only while no thread works on the record.
    void Reset(DownloadLane& owner, std::shared_ptr<const StartPlan> startPlan, int32_t slot,
               int64_t first, int64_t last, std::string path, std::string validator);
    // The part as the tracking layer sees it.
    PartFile AsPartFile() const {
        return {startload.load(), endload.load(), partPath, bytesDone.load()};
    }
};

}  // namespace tolvane
