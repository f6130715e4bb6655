#include "engine/single_download.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/http/client.h"
#include "platform/http/url.h"
#include "platform/trace.h"
#include "tracking/data_file.h"
#include "tracking/own_files.h"

namespace tolvane {
namespace {

// Blocks as large as the parts', for the same reason.
constexpr size_t kChunk = 128 * 1024;

}  // namespace

bool PrepareSingleDownload(Engine& engine, const std::string& url, const std::string& targetPath) {
    engine.ClearFailure();
    engine.userBreak.store(false);
    engine.downloadMode.store(TransferMode::Single);

    http::ParsedUrl parsed;
    if (!http::ParseUrl(url, parsed) || parsed.server.empty()) {
        Trace("\nUnable to parse URL");
        return false;
    }

    // Texts that do not fit the record's fields would leave an earlier download's values there.
    if (parsed.server.size() > kServerMaxChars || parsed.object.size() > kObjectMaxChars ||
        targetPath.size() > kPartPathMaxChars) {
        Trace("\nLength of string is too big");
        return false;
    }

    // The connection writes the target from its first byte. Naming keeps other files off it; one
    // that got there anyway (a queue file naming it, a file the user made since) is refused.
    if (OwnFiles(targetPath, url).Of(targetPath) == Standing::Foreign) {
        Trace("\nLeft alone, not this download's: %s", targetPath.c_str());
        return false;
    }

    // Slot 0 and the retired records are shared with a part planning that may still be running
    // for a start that was given up.
    std::lock_guard<std::mutex> planning(engine.planMutex);
    FreeRetiredRecords(engine);
    PartRecord* record = PrepareSingleSlot(engine);
    record->engine = &engine;
    record->startload.store(0);
    record->endload.store(0);
    record->SetRequest(nullptr);
    record->serviceType = parsed.serviceType;
    CopyLimitedString(record->server, kServerMaxChars, parsed.server);
    CopyLimitedString(record->object, kObjectMaxChars, parsed.object);
    record->port = parsed.port;
    record->done.store(false);
    record->bytesDone.store(0);
    record->bytesAtLaunch.store(0);
    record->status.store(PartState::Ok);
    record->httpCode.store(0);
    record->notSent.store(false);
    record->index = 0;
    CopyLimitedString(record->partPath, kPartPathMaxChars, targetPath);
    record->forceClosed.store(false);
    record->threadExited.store(false);

    int index = engine.currentIndex.load();
    engine.queue.SetState(index, DownloadState::InProgress);
    engine.queue.SetResumable(index, 0);
    engine.downloadPhase.store(RunPhase::Transferring);

    engine.threads.Launch([record] { DownloadSingle(record); });
    return true;
}

void DownloadSingle(PartRecord* record) {
    Engine& engine = *record->engine;
    Trace("\nSingle Thread Download Started");

    errno = 0;
    FILE* file = OpenDataFile(record->partPath);
    if (!file) {
        const int error = errno;
        Trace("\nUnable to open temporary file. Download aborted (Single Thread)");
        engine.FailOnLocalFile(kCreateFailedText, record->partPath, error);
        record->threadExited.store(true);
        return;
    }
    {
        SleepLockGuard guard(record->fileLock, 100);
        if (!record->dataFile) {
            record->dataFile = file;
            file = nullptr;
        }
    }
    if (file) fclose(file);
    MarkOwnFile(record->partPath, engine.url.Get());

    // The session is on the record before the URL is opened, so a forced close ends the opening
    // too; one that came before finds it here.
    auto session = std::make_shared<http::Session>();
    record->SetSession(session);
    if (record->forceClosed.load()) session->Close();
    std::shared_ptr<http::UrlStream> stream;
    try {
        stream = session->OpenUrl(engine.requestUrl.Get());
    } catch (const http::HttpError& error) {
        Trace("\nException thrown in opening URL");
        if (error.Certificate()) engine.FailOnCertificate(error.what());
    } catch (const std::exception&) {
        Trace("\nException thrown in opening URL");
    }
    if (!stream) {
        // An opening ended by a stop is a stopped download, not a URL that cannot be opened.
        if (record->forceClosed.load() || engine.userBreak.load()) {
            record->status.store(PartState::Stopped);
            record->done.store(true);
        } else {
            engine.failCondition.store(true);
        }
    }
    record->SetStream(stream);
    // A forced close that came while the URL was being opened found no stream to abort.
    if (stream && record->forceClosed.load()) stream->Abort();

    if (stream) ReadSingleData(*stream, record);
    {
        SleepLockGuard guard(record->fileLock, 100);
        record->CloseFilesLocked();
    }
    if (stream) {
        record->done.store(true);
        record->SetStream(nullptr);
        stream->Close();
    }
    record->SetSession(nullptr);
    session->Close();
    record->threadExited.store(true);
    engine.workerEnded.Notify();
}

void ReadSingleData(http::UrlStream& stream, PartRecord* record) {
    Engine& engine = *record->engine;
    const int64_t base = record->bytesDone.load();
    int64_t total = 0;
    const int64_t expected = record->Length();
    std::vector<char> block(kChunk);
    char* const buffer = block.data();
    bool readFailed = false;

    size_t n = 0;
    try {
        n = stream.Read(buffer, kChunk);
    } catch (const std::exception&) {
        Trace("\nException thrown in reading data (1)");
        n = 0;
        if (record->forceClosed.load() || engine.userBreak.load()) {
            record->status.store(PartState::Stopped);
        } else {
            readFailed = true;
        }
    }
    Trace("\nPostread %d", record->index);
    total += static_cast<int64_t>(n);

    bool bodyEnded = !readFailed && record->status.load() != PartState::Stopped;
    while (n != 0) {
        record->WaitForFileLock();
        {
            SleepLockGuard guard(record->fileLock, 100);
            if (record->dataFile) {
                errno = 0;
                if (fwrite(buffer, 1, n, record->dataFile) < n) {
                    const int error = errno;
                    Trace("\nError writing partial files");
                    record->status.store(PartState::Failed);
                    engine.FailOnLocalFile(kWriteFailedText, record->partPath, error);
                    return;
                }
                record->bytesDone.store(base + total);
            }
        }
        if (engine.userBreak.load()) {
            record->status.store(PartState::Stopped);
            bodyEnded = false;
            break;
        }
        if (record->forceClosed.load()) {
            record->status.store(PartState::Stopped);
            bodyEnded = false;
            break;
        }
        try {
            n = stream.Read(buffer, kChunk);
        } catch (const std::exception&) {
            Trace("Exception thrown in reading data (2)");
            n = 0;
            bodyEnded = false;
            if (record->forceClosed.load() || engine.userBreak.load()) {
                record->status.store(PartState::Stopped);
            } else {
                readFailed = true;
            }
        }
        total += static_cast<int64_t>(n);
    }
    Trace("\nVerify count %" PRId64 " Expected %" PRId64 " startload %" PRId64, total, expected,
          record->startload.load());

    if (readFailed) {
        // A body cut short is not a finished file: the entry goes back to waiting instead of
        // being reported complete.
        record->status.store(PartState::Failed);
        record->notSent.store(true);
    } else if (bodyEnded) {
        // An older, longer file at the same path must not keep its tail.
        SleepLockGuard guard(record->fileLock, 100);
        if (record->dataFile) {
            errno = 0;
            if (fflush(record->dataFile) != 0 ||
                ftruncate(fileno(record->dataFile), static_cast<off_t>(base + total)) != 0) {
                const int error = errno;
                Trace("\nError writing partial files");
                record->status.store(PartState::Failed);
                engine.FailOnLocalFile(kWriteFailedText, record->partPath, error);
            }
        }
    }
}

}  // namespace tolvane
