#include "engine/part_worker.h"

#include <cerrno>
#include <cinttypes>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/request_timeout.h"
#include "platform/http/client.h"
#include "platform/http/url.h"
#include "platform/trace.h"
#include "tracking/data_file.h"
#include "tracking/own_files.h"
#include "tracking/tracking_line.h"

namespace tolvane {
namespace {

// One read, one write and one tracking-line update per block: large enough that the system
// calls and the line cost little per byte, the size libcurl reads from its socket at once.
constexpr size_t kChunk = 64 * 1024;
// The code traces print for a request that could not be sent.
constexpr int kNotSentCode = 10000;

// A refused or unsent request fails the part; the monitor decides on a second pass from these.
void FailRequest(PartRecord* record, int code) {
    record->status.store(PartState::Failed);
    if (code == kNotSentCode) {
        record->notSent.store(true);
    } else {
        record->httpCode.store(code);
    }
}


// The answer must be the range that was asked for; anything else would put foreign bytes into
// the part.
bool IsRequestedRange(http::Request& request, int code, int64_t firstByte) {
    if (code != 206) return false;
    std::optional<std::string> range = request.Header("Content-Range");
    if (!range) return false;
    std::optional<int64_t> start = ContentRangeStart(*range);
    return start && *start == firstByte;
}

}  // namespace

std::optional<int64_t> ContentRangeStart(const std::string& value) {
    size_t at = 0;
    while (at < value.size() && value[at] == ' ') ++at;
    if (value.compare(at, 5, "bytes") != 0) return std::nullopt;
    at += 5;
    while (at < value.size() && (value[at] == ' ' || value[at] == '=')) ++at;
    size_t digits = at;
    int64_t start = 0;
    while (at < value.size() && value[at] >= '0' && value[at] <= '9' && at - digits < 18) {
        start = start * 10 + (value[at] - '0');
        ++at;
    }
    if (at == digits || at >= value.size() || value[at] != '-') return std::nullopt;
    return start;
}

void ReadPartData(http::Request& request, PartRecord* record) {
    Engine& engine = *record->engine;
    const int64_t startload = record->startload.load();
    const int64_t endload = record->endload.load();
    const int64_t expected = record->Length();
    const int64_t allowed = expected + 3 * static_cast<int64_t>(kChunk);
    const int64_t base = record->bytesDone.load();
    int64_t total = 0;
    std::vector<char> block(kChunk);
    char* const buffer = block.data();
    bool readFailed = false;
    bool stopped = false;

    size_t n = 0;
    try {
        n = request.Read(buffer, kChunk);
    } catch (const std::exception&) {
        Trace("\nException thrown in reading data (1)");
        n = 0;
        readFailed = true;
    }
    if (readFailed && (record->forceClosed.load() || engine.userBreak.load())) {
        record->status.store(PartState::Stopped);
        stopped = true;
    }
    Trace("\nPostread %d", record->index);
    Trace("\nSetting Timeout for reading");

    while (n != 0 && record->bytesDone.load() < allowed) {
        // Never store beyond the part's last byte, whatever the server sends.
        int64_t room = expected - (base + total);
        size_t keep = room <= 0 ? 0 : static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(n)));
        record->WaitForFileLock();
        {
            SleepLockGuard guard(record->fileLock, 100);
            if (record->dataFile && record->trackingFile) {
                // The data goes to the file (unbuffered) before the line that counts it.
                errno = 0;
                if (keep > 0 && fwrite(buffer, 1, keep, record->dataFile) < keep) {
                    // Disk full, file too large, I/O error: the part is not complete, and
                    // fetching it again would fail the same way.
                    const int error = errno;
                    Trace("\nError writing partial files");
                    record->status.store(PartState::Failed);
                    engine.FailOnLocalFile(kWriteFailedText, record->partPath, error);
                    return;
                }
                total += static_cast<int64_t>(keep);
                record->bytesDone.store(base + total);
                WriteTrackingLine(record->trackingFile, startload, endload, base + total);
            }
        }
        if (engine.userBreak.load()) {
            record->status.store(PartState::Stopped);
            stopped = true;
            break;
        }
        if (record->forceClosed.load()) {
            Trace("\nAbort Download Thread %d", record->index);
            record->status.store(PartState::Stopped);
            stopped = true;
            break;
        }
        if (base + total >= expected) break;
        try {
            n = request.Read(buffer, kChunk);
        } catch (const std::exception&) {
            Trace("Exception thrown in reading data (2)");
            n = 0;
            readFailed = true;
            // An abort from a forced close or a user break is a stop, not a failure.
            if (record->forceClosed.load() || engine.userBreak.load()) {
                record->status.store(PartState::Stopped);
                stopped = true;
            }
        }
    }

    if (record->bytesDone.load() > allowed) {
        Trace("\nBreak on allowed exceed%" PRId64 " Expected %" PRId64 " startload %" PRId64 " thread %d",
              total, expected, startload, record->index);
    } else {
        Trace("\nVerify count %" PRId64 " Expected %" PRId64 " startload %" PRId64 " thread %d", total,
              expected, startload, record->index);
    }

    // A part that ended short is a failed part, so a later start resumes it rather than joining
    // an incomplete file.
    if (!stopped && (readFailed || base + total != expected)) {
        record->status.store(PartState::Failed);
        record->notSent.store(true);
    }
}

void DownloadPart(PartRecord* record) {
    Engine& engine = *record->engine;
    const std::string server = record->server;
    const std::string object = record->object;
    const uint16_t port = record->port;
    const bool https = record->serviceType == http::kServiceHttps;
    const int64_t startload = record->startload.load();
    const int64_t endload = record->endload.load();
    const std::string partPath = record->partPath;
    const std::string originUrl = engine.url.Get();
    const int64_t bytesAtStart = record->bytesDone.load();
    const std::string userName = engine.userName;
    const std::string password = engine.password;
    const int32_t sendTimeout = engine.sendTimeout.load();

    if (bytesAtStart == record->Length()) {
        record->done.store(true);
        record->threadExited.store(true);
        engine.workerEnded.Notify();
        return;
    }

    errno = 0;
    FILE* data = OpenDataFile(partPath);
    TrackingFile* tracking = data ? OpenTrackingFile(partPath + ".ini") : nullptr;
    if (!data || !tracking) {
        const int error = errno;
        if (!data) {
            Trace("\nUnable to open temporary file. Download aborted");
        } else {
            Trace("Unable to open tracking file. Download aborted");
            fclose(data);
        }
        engine.FailOnLocalFile(kCreateFailedText, partPath, error);
        record->threadExited.store(true);
        engine.workerEnded.Notify();
        return;
    }
    {
        SleepLockGuard guard(record->fileLock, 100);
        if (!record->dataFile) {
            record->dataFile = data;
            data = nullptr;
        }
        if (!record->trackingFile) {
            record->trackingFile = tracking;
            tracking = nullptr;
        }
        if (bytesAtStart > 0 && record->dataFile) {
            fseeko(record->dataFile, static_cast<off_t>(bytesAtStart), SEEK_SET);
        }
    }
    if (data) fclose(data);
    delete tracking;
    MarkOwnFile(partPath, originUrl);
    MarkOwnFile(partPath + ".ini", originUrl);

    // Every way out closes what was opened and marks the part done and its thread exited, so the
    // record can be freed; a part left because of a forced close counts as stopped.
    std::unique_ptr<http::Session> session;
    std::unique_ptr<http::Connection> connection;
    std::shared_ptr<http::Request> request;
    auto finish = [&] {
        if (request) {
            record->SetRequest(nullptr);
            request->Close();
        }
        if (connection) connection->Close();
        if (session) session->Close();
        {
            SleepLockGuard guard(record->fileLock, 100);
            record->CloseFilesLocked();
        }
        if (record->forceClosed.load() && record->status.load() == PartState::Ok) {
            record->status.store(PartState::Stopped);
        }
        record->done.store(true);
        record->threadExited.store(true);
        engine.workerEnded.Notify();
    };

    if (record->forceClosed.load()) return finish();
    session = std::make_unique<http::Session>();
    if (record->forceClosed.load()) return finish();

    try {
        connection = session->Connect(server, port, userName, password, https);
    } catch (const std::exception&) {
        Trace("\nException thrown in getting connection in download thread");
    }
    if (!connection || record->forceClosed.load()) return finish();
    try {
        request = connection->OpenRequest(object);
    } catch (const std::exception&) {
        request = nullptr;
    }
    if (!request) return finish();
    record->SetRequest(request);
    const int64_t firstByte = startload + bytesAtStart;
    char range[64];
    snprintf(range, sizeof range, "Range: bytes=%" PRId64 "-%" PRId64, firstByte, endload);
    request->AddHeader(range);
    if (!record->ifRange.empty()) request->AddHeader("If-Range: " + record->ifRange);
    if (record->forceClosed.load()) return finish();

    int code = 0;
    try {
        const SendOutcome sent = SendRequestWithTimeout(request, sendTimeout, record);
        if (sent == SendOutcome::Stopped) {
            Trace("\nUser break in SendRequest in thread %d", record->index);
            record->status.store(PartState::Stopped);
            return finish();
        }
        // A send that a forced close aborted is a stop, not a request that could not be sent.
        if (record->forceClosed.load()) return finish();
        code = sent == SendOutcome::NotSent ? kNotSentCode : request->StatusCode();
    } catch (const std::exception&) {
        code = kNotSentCode;
        Trace("\nException thrown in Sending Requests");
    }

    if (code >= 200 && code <= 299) {
        if (IsRequestedRange(*request, code, firstByte)) {
            ReadPartData(*request, record);
        } else {
            Trace("\nError sending request to server : return code %d", code);
            FailRequest(record, code);
        }
    } else if (code == 416) {
        FailRequest(record, code);
    } else {
        Trace("\nError sending request to server : return code %d", code);
        FailRequest(record, code);
    }
    finish();
}

}  // namespace tolvane
