#include "engine/part_worker.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "engine/part_answer.h"
#include "engine/range_balancer.h"
#include "engine/request_timeout.h"
#include "engine/transfer_loop.h"
#include "platform/http/client.h"
#include "platform/http/retry_after.h"
#include "platform/trace.h"
#include "tracking/tracking_line.h"

namespace tolvane {
namespace {

// A block read before a cut is never written past it: the cut keeps at least this far ahead of
// what the range has written.
static_assert(static_cast<int64_t>(kBlockSize) <= kCutMargin);

// Writeback of a range's bytes is started in steps of this many.
constexpr int64_t kWritebackStep = 4 * 1024 * 1024;

// The code traces print for a request that could not be sent.
constexpr int kNotSentCode = 10000;

// A refused or unsent request fails the part; the monitor decides on a second pass from these.
void FailRequest(PartRecord& record, int code) {
    record.status.store(PartState::Failed);
    if (code == kNotSentCode) {
        record.notSent.store(true);
    } else {
        record.httpCode.store(code);
    }
}

// What a refusing answer asks for before the next request, if it says.
std::optional<std::chrono::seconds> AskedWait(const http::Request& request) {
    std::optional<std::string> value = request.Header("Retry-After");
    if (!value) return std::nullopt;
    return http::ParseRetryAfter(*value, std::time(nullptr));
}

// A part writes within its range, then its tracking line. The range's end may move closer while
// it runs (the monitor gave its second half to a new range): every block, line and check reads
// the end as it is now, under the file lock that the cut takes too.
class PartAdapter : public TransferAdapter {
  public:
    // limit >= 0: the body carries only the range's first limit bytes.
    PartAdapter(PartRecord& record, http::Request& request, int64_t limit = -1)
        : record_(record),
          request_(request),
          startload_(record.startload.load()),
          base_(record.bytesDone.load()),
          limit_(limit) {}

    size_t Read(char* buffer, size_t size) override { return request_.Read(buffer, size); }
    // A range is written on its transfer loop's thread as the body arrives; ranges on different
    // loops write the data file at once, each at its own offsets.
    bool Drains() const override { return true; }
    void Drain(http::BodySink& sink) override { request_.Drain(sink); }
    size_t Keep(size_t n, int64_t kept) const override {
        const int64_t room = Wanted() - (base_ + kept);
        return room <= 0 ? 0
                         : static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(n)));
    }
    BlockWrite WriteLocked(const char* data, size_t n, int64_t keptAfter, int& error) override {
        if (!record_.dataFile || !record_.trackingFile) return BlockWrite::FilesClosed;
        // The data reaches the kernel at the range's offset before the line that counts it.
        const int fd = fileno(record_.dataFile);
        const int64_t counted = base_ + keptAfter;
        off_t at = static_cast<off_t>(startload_ + counted - static_cast<int64_t>(n));
        for (size_t written = 0; written < n;) {
            errno = 0;
            const ssize_t put = pwrite(fd, data + written, n - written, at);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                error = put < 0 ? errno : ENOSPC;
                return BlockWrite::Failed;
            }
            written += static_cast<size_t>(put);
            at += put;
        }
        WriteTrackingLine(record_.trackingFile, startload_, record_.endload.load(), counted);
        // The disk starts on the range's bytes while more arrive, so the sync at the end is short.
        if (counted - flushed_ >= kWritebackStep) {
            sync_file_range(fd, static_cast<off_t>(startload_ + flushed_),
                            static_cast<off_t>(counted - flushed_), SYNC_FILE_RANGE_WRITE);
            flushed_ = counted;
        }
        return BlockWrite::Written;
    }
    bool WantsMore(int64_t kept) const override { return base_ + kept < Wanted(); }
    void FirstReadDone() override { Trace("\nSetting Timeout for reading"); }
    void ForceClosed() override { Trace("\nAbort Download Thread %d", record_.index); }

    // A part that ended short is a failed part, so a later start resumes it rather than joining
    // an incomplete file.
    void Judge(const LoopResult& result) {
        if (result.end == LoopEnd::WriteFailed) return;
        const int64_t expected = Expected();
        Trace("\nVerify count %" PRId64 " Expected %" PRId64 " startload %" PRId64 " thread %d",
              result.kept, expected, startload_, record_.index);
        if (result.end != LoopEnd::Stopped &&
            (result.end == LoopEnd::ReadFailed || base_ + result.kept != expected)) {
            FailRequest(record_, kNotSentCode);
        }
    }

  private:
    int64_t Expected() const { return record_.Length(); }
    int64_t Wanted() const { return limit_ < 0 ? Expected() : std::min(limit_, Expected()); }

    PartRecord& record_;
    http::Request& request_;
    const int64_t startload_;
    const int64_t base_;
    const int64_t limit_;
    // Bytes of the range (from its start) whose writeback was started.
    int64_t flushed_ = base_;
};

// Writes the probe's answer as the range's opening bytes. False when the part ends here (a stop,
// a write failure); else it goes on asking for whatever is still missing.
bool ReadFirstAnswer(PartRecord& record, const FirstAnswer& head) {
    record.SetRequest(head.request);
    bool goOn = false;
    if (!record.forceClosed.load()) {
        PartAdapter adapter(record, *head.request, head.bytes);
        const LoopResult result = RunTransferLoop(record, adapter);
        // An answer read to its end leaves its connection open for the next request.
        if (result.end == LoopEnd::BodyEnded && record.bytesDone.load() == head.bytes) {
            char rest[1];
            try {
                head.request->Read(rest, sizeof rest);
            } catch (const std::exception&) {
            }
        }
        goOn = result.end == LoopEnd::BodyEnded || result.end == LoopEnd::ReadFailed;
    }
    record.SetRequest(nullptr);
    head.request->Close();
    record.connectionLeft.store(head.request->LeftConnection());
    // The probe brought these bytes: they tell nothing of whether the server serves the parts.
    record.bytesAtLaunch.store(record.bytesDone.load());
    return goOn && !record.forceClosed.load();
}

// Sends the ranged request; the HTTP status, kNotSentCode, or nullopt when the part was stopped.
std::optional<int> SendRange(PartRecord& record, const std::shared_ptr<http::Request>& shared,
                             int64_t firstByte) {
    DownloadLane& lane = *record.lane;
    http::Request& request = *shared;
    char range[64];
    snprintf(range, sizeof range, "Range: bytes=%" PRId64 "-%" PRId64, firstByte,
             record.endload.load());
    request.AddHeader(range);
    if (!record.ifRange.empty()) request.AddHeader("If-Range: " + record.ifRange);
    if (record.forceClosed.load()) return std::nullopt;
    try {
        const SendOutcome sent =
            SendRequestWithTimeout(shared, lane.access.sendTimeout.load(), &record);
        if (sent == SendOutcome::Stopped) {
            Trace("\nUser break in SendRequest in thread %d", record.index);
            record.status.store(PartState::Stopped);
            return std::nullopt;
        }
        // A send that a forced close aborted is a stop, not a request that could not be sent.
        if (record.forceClosed.load()) return std::nullopt;
        return sent == SendOutcome::NotSent ? kNotSentCode : request.StatusCode();
    } catch (const std::exception&) {
        Trace("\nException thrown in Sending Requests");
        return kNotSentCode;
    }
}

void FetchRange(PartRecord& record) {
    const StartPlan& plan = *record.plan;
    const http::ParsedUrl& url = plan.request;

    // Every way out closes what was opened; the record's end follows in the caller.
    std::unique_ptr<http::Session> session;
    std::unique_ptr<http::Connection> connection;
    std::shared_ptr<http::Request> request;
    struct Closer {
        PartRecord& record;
        std::unique_ptr<http::Session>& session;
        std::unique_ptr<http::Connection>& connection;
        std::shared_ptr<http::Request>& request;
        ~Closer() {
            if (request) {
                record.SetRequest(nullptr);
                request->Close();
                record.connectionLeft.store(request->LeftConnection());
            }
            if (connection) connection->Close();
            if (session) session->Close();
        }
    } closer{record, session, connection, request};

    if (const FirstAnswer head = record.firstAnswer.Take(); head.request) {
        if (!ReadFirstAnswer(record, head)) return;
        // The probe's answer alone made the range whole.
        if (record.bytesDone.load() >= record.Length()) return;
    }

    if (record.forceClosed.load()) return;
    const int64_t firstByte = record.startload.load() + record.bytesDone.load();
    session = std::make_unique<http::Session>(record.lane->SessionOptions());
    try {
        connection = session->Connect(url.server, url.port, url.userName, url.password,
                                      url.serviceType == http::kServiceHttps);
    } catch (const std::exception&) {
        Trace("\nException thrown in getting connection in download thread");
    }
    if (!connection || record.forceClosed.load()) return;
    try {
        request = connection->OpenRequest(url.object);
    } catch (const std::exception&) {
        request = nullptr;
    }
    if (!request) return;
    record.SetRequest(request);

    // Once a part of the start was refused, no other asks.
    const std::shared_ptr<PartGate> gate = record.Gate();
    if (gate && gate->Closed()) return;
    const std::optional<int> code = SendRange(record, request, firstByte);
    if (!code) return;
    if (const auto answered = request->AnswerTime()) record.answerMicros.store(answered->count());
    // Only the range asked for, of the file the probe saw, may reach the part.
    const PartAnswer answer =
        JudgePartAnswer(*request, *code, firstByte, PlannedFile{record.fileSize, record.ifRange});
    if (answer == PartAnswer::Accepted) {
        PartAdapter adapter(record, *request);
        adapter.Judge(RunTransferLoop(record, adapter));
        return;
    }
    if (answer == PartAnswer::OtherFile) {
        Trace("\nPart %d answered for another file than the one planned", record.index);
        record.otherFile.store(true);
    } else if (*code != 416) {
        Trace("\nError sending request to server : return code %d", *code);
    }
    FailRequest(record, *code);
    if (gate) gate->Close(answer == PartAnswer::Refused ? AskedWait(*request) : std::nullopt);
}

}  // namespace

void DownloadPart(PartRecord* record) {
    const int64_t bytesAtStart = record->bytesDone.load();
    if (bytesAtStart != record->Length() &&
        ClaimFiles(*record, true, bytesAtStart,
                   "\nUnable to open temporary file. Download aborted")) {
        FetchRange(*record);
    }
    EndTransfer(*record);
}

}  // namespace tolvane
