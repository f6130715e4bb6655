#include "engine/single_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <functional>
#include <mutex>
#include <optional>

#include "engine/monitor.h"
#include "engine/part_answer.h"
#include "engine/request_timeout.h"
#include "engine/server_probe.h"
#include "engine/transfer_loop.h"
#include "platform/descriptor.h"
#include "platform/http/client.h"
#include "platform/origin_attribute.h"
#include "platform/trace.h"
#include "tracking/completion_record.h"
#include "tracking/data_file.h"
#include "tracking/file_info.h"
#include "tracking/own_files.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

// The single connection writes every byte it reads, and at the end cuts the file there.
class SingleAdapter : public TransferAdapter {
  public:
    using Reader = std::function<size_t(char*, size_t)>;
    SingleAdapter(PartRecord& record, Reader read)
        : record_(record), read_(std::move(read)), base_(record.bytesDone.load()) {}

    size_t Read(char* buffer, size_t size) override { return read_(buffer, size); }
    size_t Keep(size_t n, int64_t) const override { return n; }
    BlockWrite WriteLocked(const char* data, size_t n, int64_t, int& error) override {
        if (!record_.dataFile) return BlockWrite::FilesClosed;
        errno = 0;
        if (fwrite(data, 1, n, record_.dataFile) < n) {
            error = errno;
            return BlockWrite::Failed;
        }
        return BlockWrite::Written;
    }
    bool WantsMore(int64_t) const override { return true; }

    void Judge(const LoopResult& result) {
        if (result.end == LoopEnd::WriteFailed) return;
        Trace("\nVerify count %" PRId64 " Expected %" PRId64 " startload %" PRId64, result.read,
              record_.Length(), record_.startload.load());
        if (result.end == LoopEnd::ReadFailed) {
            // A body cut short is not a finished file: the entry goes back to waiting instead of
            // being reported complete.
            record_.status.store(PartState::Failed);
            record_.notSent.store(true);
        } else if (result.end == LoopEnd::BodyEnded) {
            Truncate(base_ + result.read);
        }
    }

  private:
    // An older, longer file at the same path must not keep its tail.
    void Truncate(int64_t length) {
        std::lock_guard<std::mutex> guard(record_.fileMutex);
        if (!record_.dataFile) return;
        errno = 0;
        if (fflush(record_.dataFile) != 0 ||
            ftruncate(fileno(record_.dataFile), static_cast<off_t>(length)) != 0) {
            const int error = errno;
            Trace("\nError writing partial files");
            record_.status.store(PartState::Failed);
            record_.lane->failure.OnLocalFile(kWriteFailedText, record_.partPath, error);
        }
    }

    PartRecord& record_;
    const Reader read_;
    const int64_t base_;
};

// Opens the plan's URL through a session on the record, so a forced close ends the opening too;
// one that came before finds it here.
// madeFile: this start made the unfinished file, so an empty one goes again on failure.
// resumeFrom > 0 (FTP): the body from that byte on; a failure to open it is only traced, and the
// caller begins at the first byte instead.
std::shared_ptr<http::UrlStream> OpenStream(PartRecord& record,
                                            const std::shared_ptr<http::Session>& session,
                                            bool madeFile, int64_t resumeFrom) {
    DownloadLane& lane = *record.lane;
    record.SetSession(session);
    if (record.forceClosed.load()) session->Close();
    std::shared_ptr<http::UrlStream> stream;
    std::string answer;  // what the server (or the client) said instead of a body
    int answerStatus = 0;
    try {
        stream = session->OpenUrl(record.plan->request, http::Body::kRead, resumeFrom);
    } catch (const http::HttpError& error) {
        Trace("\nException thrown in opening URL");
        if (error.Certificate()) lane.failure.OnCertificate(error);
        if (error.Status() == 401 || error.Status() == 403) lane.FailOnRefusal(error.Status());
        answer = error.what();
        answerStatus = error.Status();
    } catch (const std::exception&) {
        Trace("\nException thrown in opening URL");
    }
    if (!stream) {
        // An opening ended by a stop is a stopped download, not a URL that cannot be opened.
        if (record.forceClosed.load() || record.DownloadBreaking()) {
            record.status.store(PartState::Stopped);
        } else if (resumeFrom > 0) {
            Trace("\nThe server would not go on from byte %" PRId64 ": %s", resumeFrom,
                  answer.c_str());
        } else {
            // The empty file made for the target goes before the failure is told, so no next
            // start can have opened it yet.
            {
                std::lock_guard<std::mutex> guard(record.fileMutex);
                record.CloseFilesLocked();
            }
            if (madeFile && GetFileLength(record.partPath) == 0) unlink(record.partPath.c_str());
            Trace("\nServer answer : %s", answer.c_str());
            lane.failure.OnServerAnswer(answer, answerStatus);
        }
        return nullptr;
    }
    // A body of another length than the probe found is another file: this start fails, and the
    // next one asks again.
    std::optional<int64_t> length = stream->ContentLength();
    if (length) *length += resumeFrom;
    if (record.fileSize >= 0 && length && *length != record.fileSize) {
        Trace("\nSingle connection answered for another file: %" PRId64 " bytes, probed %" PRId64,
              *length, record.fileSize);
        record.otherFile.store(true);
        record.status.store(PartState::Failed);
        record.notSent.store(true);
        stream->Close();
        return nullptr;
    }
    // A validator the probe saw must come back unchanged: the file was replaced in between.
    if (!record.ifRange.empty() &&
        FileValidator(stream->Header("ETag"), stream->Header("Last-Modified")) != record.ifRange) {
        Trace("\nSingle connection answered for another file: its validator changed since the probe");
        record.otherFile.store(true);
        record.status.store(PartState::Failed);
        record.notSent.store(true);
        stream->Close();
        return nullptr;
    }
    lane.digests.Announce(record.plan->queuedUrl, AnnouncedDigest(stream->Header("Repr-Digest"),
                                                                    stream->Header("Digest")));
    record.SetStream(stream);
    // A forced close that came while the URL was being opened found no stream to abort.
    if (record.forceClosed.load()) stream->Abort();
    return stream;
}

// Where an FTP start goes on from: the bytes of the unfinished file, when it records the length
// the whole file is to have and holds less. A file already whole fetches its last byte again, so
// the server is still asked whether it is the same file. 0: from the first byte.
int64_t ResumeOffset(const PartRecord& record, int64_t& expected) {
    if (record.plan->request.serviceType != http::kServiceFtp) return 0;
    const int64_t held = static_cast<int64_t>(GetFileLength(record.partPath));
    if (held <= 0 || ReadExpectedLength(record.partPath, expected) != OriginStatus::Recorded ||
        held > expected) {
        return 0;
    }
    return held < expected ? held : expected - 1;
}

// Cuts the unfinished file to offset and counts on from there: bytes past it are an older
// attempt's.
bool StartAt(PartRecord& record, int64_t offset) {
    std::lock_guard<std::mutex> guard(record.fileMutex);
    if (!record.dataFile) return false;
    errno = 0;
    if (fflush(record.dataFile) != 0 ||
        ftruncate(fileno(record.dataFile), static_cast<off_t>(offset)) != 0 ||
        fseeko(record.dataFile, static_cast<off_t>(offset), SEEK_SET) != 0) {
        const int error = errno;
        record.status.store(PartState::Failed);
        record.lane->failure.OnLocalFile(kWriteFailedText, record.partPath, error);
        return false;
    }
    record.bytesDone.store(offset);
    record.bytesAtLaunch.store(offset);
    return true;
}

// Records the whole file's length on the unfinished file, so a later start can go on from it.
void RecordExpected(PartRecord& record, const http::UrlStream& stream, int64_t resumeFrom) {
    std::optional<int64_t> total = stream.RemoteSize();
    if (!total) {
        total = stream.ContentLength();
        if (total) *total += resumeFrom;
    }
    std::lock_guard<std::mutex> guard(record.fileMutex);
    if (!record.dataFile) return;
    if (total) {
        WriteExpectedLength(fileno(record.dataFile), *total);
    } else {
        fremovexattr(fileno(record.dataFile), kExpectedLengthAttribute);
    }
}

// 0 when the target's name is free or holds a regular file the finished file may replace; else
// the error that says why not (a link there is never replaced, nor followed).
int TargetRefusal(const std::string& target) {
    struct stat st {};
    if (lstat(target.c_str(), &st) != 0) return 0;
    if (S_ISLNK(st.st_mode)) return ELOOP;
    return S_ISREG(st.st_mode) ? 0 : EINVAL;
}

// Puts the whole file on disk; then, unless a checksum must be matched first (the monitor does
// that and places it), renames it onto the target. A failure is the download's.
void Settle(PartRecord& record) {
    DownloadLane& lane = *record.lane;
    int error = 0;
    {
        std::lock_guard<std::mutex> guard(record.fileMutex);
        if (!record.dataFile) return;
        const int fd = fileno(record.dataFile);
        fremovexattr(fd, kExpectedLengthAttribute);
        errno = 0;
        if (fflush(record.dataFile) != 0 || fdatasync(fd) != 0) error = errno;
        record.CloseFilesLocked();
    }
    if (error == 0 && lane.digests.For(record.plan->queuedUrl).has_value()) return;
    if (error == 0) error = PlaceSingleFile(record);
    if (error == 0) return;
    Trace("\nError writing partial files");
    record.status.store(PartState::Failed);
    lane.failure.OnLocalFile(kWriteFailedText, record.plan->target, error);
}

// Fails the single connection on an answer that cannot go on into the file.
void FailAnswer(PartRecord& record, bool otherFile) {
    if (otherFile) record.otherFile.store(true);
    record.status.store(PartState::Failed);
    record.notSent.store(true);
}

// Reads one answer into the unfinished file, from where it stands; the loop's end. Unwatched
// (no monitor beside it), the read keeps the entry's count and the stall rule itself: once bytes
// came, a silence of kStallMs closes the transfer as the monitor would.
LoopEnd ReadAnswer(PartRecord& record, http::Request& request, SingleRun run = SingleRun::OwnThread) {
    bool flowing = false;
    SingleAdapter adapter(record, [&request, &record, &flowing, run](char* buffer, size_t size) {
        if (run == SingleRun::OwnThread || !flowing) {
            flowing = true;
            return request.Read(buffer, size);
        }
        DownloadLane& lane = *record.lane;
        lane.queue.SetDone(lane.progress.currentEntry.load(),
                           static_cast<uint64_t>(record.bytesDone.load()));
        lane.changed.Notify();
        try {
            return request.Read(buffer, size, std::chrono::milliseconds(kStallMs));
        } catch (const http::SendBudgetSpent&) {
            Trace("\nThere is no data received from any threads for more than 15 seconds");
            Trace("\nFull Abort Initiated, Will Reload All Threads");
            {
                std::lock_guard<std::mutex> guard(record.fileMutex);
                record.forceClosed.store(true);
                record.CloseFilesLocked();
            }
            record.AbortTransfer();
            throw;
        }
    });
    const LoopResult result = RunTransferLoop(record, adapter);
    adapter.Judge(result);
    return result.end;
}

// Asks for the file from byte from on, for the bytes the probe's answer did not carry. The answer
// must be that range of the file the probe saw. Its connection is the one the probe's left open.
void ReadRest(PartRecord& record, int64_t from) {
    DownloadLane& lane = *record.lane;
    const http::ParsedUrl& url = record.plan->request;
    auto session = std::make_shared<http::Session>(lane.SessionOptions());
    record.SetSession(session);
    if (record.forceClosed.load()) session->Close();
    std::shared_ptr<http::Request> request;
    try {
        const bool https = url.serviceType == http::kServiceHttps;
        std::unique_ptr<http::Connection> connection =
            session->Connect(url.server, url.port, url.userName, url.password, https);
        request = connection->OpenRequest(url.object);
    } catch (const std::exception&) {
        request = nullptr;
    }
    if (!request) {
        if (!record.forceClosed.load()) FailAnswer(record, false);
        record.SetSession(nullptr);
        session->Close();
        return;
    }
    record.SetRequest(request);
    char range[64];
    snprintf(range, sizeof range, "Range: bytes=%" PRId64 "-", from);
    request->AddHeader(range);
    if (!record.ifRange.empty()) request->AddHeader("If-Range: " + record.ifRange);
    SendOutcome sent = SendOutcome::NotSent;
    try {
        sent = SendRequestWithTimeout(request, lane.access.sendTimeout.load(), &record);
    } catch (const std::exception&) {
        sent = SendOutcome::NotSent;
    }
    if (sent == SendOutcome::Stopped || record.forceClosed.load()) {
        record.status.store(PartState::Stopped);
    } else if (sent == SendOutcome::NotSent) {
        Trace("\nException thrown in Sending Requests");
        FailAnswer(record, false);
    } else {
        const int code = request->StatusCode();
        const PartAnswer answer = JudgePartAnswer(*request, code, from,
                                                  PlannedFile{record.fileSize, record.ifRange});
        if (answer == PartAnswer::Accepted) {
            ReadAnswer(record, *request);
        } else if (answer == PartAnswer::OtherFile) {
            Trace("\nSingle connection answered for another file: the rest is not the probe's");
            FailAnswer(record, true);
        } else {
            Trace("\nError sending request to server : return code %d", code);
            if (code == 401 || code == 403) lane.FailOnRefusal(code);
            FailAnswer(record, false);
        }
    }
    record.SetRequest(nullptr);
    request->Close();
    record.SetSession(nullptr);
    session->Close();
}

// The file from the probe's answer: all of it, or its head and the rest on one more request.
void ReadFromFirstAnswer(PartRecord& record, const FirstAnswer& head, SingleRun run) {
    record.SetRequest(head.request);
    if (!record.forceClosed.load()) {
        // Nothing goes on from a file the answer carries whole, so it records no length to go on
        // to.
        if (run == SingleRun::OwnThread) {
            std::lock_guard<std::mutex> guard(record.fileMutex);
            if (record.dataFile && record.fileSize > 0) {
                WriteExpectedLength(fileno(record.dataFile), record.fileSize);
            }
        }
        const LoopEnd end = ReadAnswer(record, *head.request, run);
        // Read to its end, the answer leaves its connection for the rest (or the next file).
        record.SetRequest(nullptr);
        head.request->Close();
        const bool going = end == LoopEnd::BodyEnded && record.status.load() == PartState::Ok;
        if (going && !head.whole && record.bytesDone.load() < record.fileSize) {
            ReadRest(record, record.bytesDone.load());
        }
        if (record.status.load() != PartState::Ok) return;
        if (record.bytesDone.load() != record.fileSize) {
            Trace("\nVerify count %" PRId64 " Expected %" PRId64, record.bytesDone.load(),
                  record.fileSize);
            FailAnswer(record, false);
            return;
        }
        if (run == SingleRun::CallerThread) {
            // Every byte is in: the next download may start while this one makes them durable.
            record.lane->progress.finishing.store(true);
            record.lane->NotifyChange();
        }
        Settle(record);
        return;
    }
    record.SetRequest(nullptr);
    head.request->Close();
}

}  // namespace

int PlaceSingleFile(PartRecord& record) {
    const std::string& target = record.plan->target;
    // The file the probe described carries its completion mark onto the target, so the next run
    // finds it done.
    if (record.fileSize >= 0) {
        Descriptor data(open(record.partPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (data.Get() >= 0) MarkDone(data.Get(), record.fileSize, ValidatorHash(record.ifRange));
    }
    // A file that came to the target's name meanwhile is the user's: it is not replaced.
    if (OwnFiles(target, record.plan->originUrl).Of(target) == Standing::Foreign) {
        Trace("\nLeft alone, not this download's: %s", target.c_str());
        return EEXIST;
    }
    if (const int refusal = TargetRefusal(target)) return refusal;
    if (rename(record.partPath.c_str(), target.c_str()) != 0) return errno;
    Descriptor folder(open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() >= 0) fsync(folder.Get());
    return 0;
}

bool WholeInFirstAnswer(const ProbedFile& probed) {
    // A bigger file the server sends whole (it ignored the range) is watched as ever: its rate
    // and progress are the monitor's.
    return probed.answer.request && probed.size > 0 && probed.size <= kFirstAnswerBytes &&
           probed.answer.bytes >= probed.size;
}

bool PrepareSingleDownload(DownloadLane& lane, const std::shared_ptr<const StartPlan>& plan,
                           const ProbedFile& probed, SingleRun run) {
    lane.failure.Clear();
    lane.progress.mode.store(TransferMode::Single);

    if (!plan->parsed || plan->request.server.empty()) {
        Trace("\nUnable to parse URL");
        return false;
    }

    // The connection writes the unfinished file and renames it onto the target. Naming keeps
    // other files off both; one that got there anyway (a queue file naming it, a file the user
    // made since) is refused.
    const OwnFiles own(plan->target, plan->originUrl);
    const std::string unfinished = DataFilePath(plan->target);
    for (const std::string& path : {plan->target, unfinished}) {
        if (own.Of(path) == Standing::Foreign) {
            Trace("\nLeft alone, not this download's: %s", path.c_str());
            return false;
        }
    }
    // One connection fetches the whole file: nothing a multipart attempt left is of use to it.
    DeleteOwnRangedFiles(own);
    const bool resumable = plan->request.serviceType == http::kServiceFtp;

    // The files are shared with a part planning that may still be running
    // for a start that was given up.
    std::lock_guard<std::mutex> planning(lane.planning);
    const std::shared_ptr<Download> download = lane.Current();
    download->ranges.PrepareSingle();
    const std::shared_ptr<PartRecord> record = download->ranges.Share(0);
    record->Reset(lane, plan, 0, 0, 0, unfinished, probed.validator);
    record->fileSize = probed.size;

    const EntryId entry = lane.progress.currentEntry.load();
    lane.queue.SetState(entry, DownloadState::InProgress);
    lane.queue.SetResumable(entry, resumable ? 1 : 0);
    lane.progress.phase.store(RunPhase::Transferring);

    record->firstAnswer.Put(probed.answer);
    if (run == SingleRun::OwnThread) lane.threads.Launch([record] { DownloadSingle(record.get()); });
    return true;
}

void DownloadSingle(PartRecord* record, SingleRun run) {
    Trace("\nSingle Thread Download Started");
    struct stat before;
    const bool madeFile = lstat(record->partPath.c_str(), &before) != 0;
    int64_t expected = -1;
    int64_t offset = ResumeOffset(*record, expected);
    // The probe's answer, when it carries the file's first bytes: read on, no request of its own.
    const FirstAnswer head = record->firstAnswer.Take();
    if (const int refusal = TargetRefusal(record->plan->target)) {
        Trace("\nUnable to open temporary file. Download aborted (Single Thread)");
        record->lane->failure.OnLocalFile(kCreateFailedText, record->plan->target, refusal);
    } else if (ClaimFiles(*record, false, 0,
                   "\nUnable to open temporary file. Download aborted (Single Thread)") &&
        StartAt(*record, offset)) {
        if (head.request && offset == 0) {
            ReadFromFirstAnswer(*record, head, run);
        } else {
            auto session = std::make_shared<http::Session>(record->lane->SessionOptions());
            std::shared_ptr<http::UrlStream> stream;
            if (offset > 0) {
                Trace("\nResuming from byte %" PRId64 " of %" PRId64, offset, expected);
                stream = OpenStream(*record, session, madeFile, offset);
                // The bytes held belong to a file of the recorded length: another length is
                // another file.
                if (stream && stream->RemoteSize() != expected) {
                    Trace("\nThe server's file is not the one begun: starting again");
                    record->SetStream(nullptr);
                    stream->Close();
                    stream = nullptr;
                }
                if (!stream && record->status.load() == PartState::Ok &&
                    !record->otherFile.load() && !record->forceClosed.load()) {
                    offset = 0;
                    if (!StartAt(*record, 0)) offset = -1;
                }
            }
            if (!stream && offset == 0 && record->status.load() == PartState::Ok &&
                !record->forceClosed.load()) {
                stream = OpenStream(*record, session, madeFile, 0);
            }
            if (stream) {
                if (offset == 0) RecordExpected(*record, *stream, 0);
                SingleAdapter adapter(*record, [&stream](char* buffer, size_t size) {
                    return stream->Read(buffer, size);
                });
                const LoopResult result = RunTransferLoop(*record, adapter);
                adapter.Judge(result);
                record->SetStream(nullptr);
                stream->Close();
                if (result.end == LoopEnd::BodyEnded && record->status.load() == PartState::Ok) {
                    Settle(*record);
                }
            }
            record->SetSession(nullptr);
            session->Close();
        }
    }
    // Not read (the files could not be had): its connection goes.
    if (head.request) head.request->Close();
    EndTransfer(*record);
}

}  // namespace tolvane
