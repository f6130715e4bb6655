#include "engine/single_download.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <mutex>

#include "engine/transfer_loop.h"
#include "platform/http/client.h"
#include "platform/trace.h"
#include "tracking/data_file.h"
#include "tracking/own_files.h"

namespace tolvane {
namespace {

// The single connection writes every byte it reads, and at the end cuts the file there.
class SingleAdapter : public TransferAdapter {
  public:
    SingleAdapter(PartRecord& record, http::UrlStream& stream)
        : record_(record), stream_(stream), base_(record.bytesDone.load()) {}

    size_t Read(char* buffer, size_t size) override { return stream_.Read(buffer, size); }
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
            record_.engine->failure.OnLocalFile(kWriteFailedText, record_.partPath, error);
        }
    }

    PartRecord& record_;
    http::UrlStream& stream_;
    const int64_t base_;
};

// Opens the plan's URL through a session on the record, so a forced close ends the opening too;
// one that came before finds it here.
// madeTarget: this start made the target file, so an empty one goes again on failure.
std::shared_ptr<http::UrlStream> OpenStream(PartRecord& record,
                                            const std::shared_ptr<http::Session>& session,
                                            bool madeTarget) {
    Engine& engine = *record.engine;
    record.SetSession(session);
    if (record.forceClosed.load()) session->Close();
    std::shared_ptr<http::UrlStream> stream;
    std::string answer;  // what the server (or the client) said instead of a body
    try {
        stream = session->OpenUrl(record.plan->request);
    } catch (const http::HttpError& error) {
        Trace("\nException thrown in opening URL");
        if (error.Certificate()) engine.failure.OnCertificate(error.what());
        if (error.Status() == 401 || error.Status() == 403) engine.FailOnRefusal(error.Status());
        answer = error.what();
    } catch (const std::exception&) {
        Trace("\nException thrown in opening URL");
    }
    if (!stream) {
        // An opening ended by a stop is a stopped download, not a URL that cannot be opened.
        if (record.forceClosed.load() || engine.run.userBreak.load()) {
            record.status.store(PartState::Stopped);
        } else {
            // The empty file made for the target goes before the failure is told, so no next
            // start can have opened it yet.
            {
                std::lock_guard<std::mutex> guard(record.fileMutex);
                record.CloseFilesLocked();
            }
            if (madeTarget && GetFileLength(record.partPath) == 0) unlink(record.partPath.c_str());
            Trace("\nServer answer : %s", answer.c_str());
            engine.failure.OnServerAnswer(answer);
        }
        return nullptr;
    }
    // A body of another length than the probe found is another file: this start fails, and the
    // next one asks again.
    const std::optional<int64_t> length = stream->ContentLength();
    if (record.fileSize >= 0 && length && *length != record.fileSize) {
        Trace("\nSingle connection answered for another file: %" PRId64 " bytes, probed %" PRId64,
              *length, record.fileSize);
        record.otherFile.store(true);
        record.status.store(PartState::Failed);
        record.notSent.store(true);
        stream->Close();
        return nullptr;
    }
    engine.digests.Announce(record.plan->queuedUrl, AnnouncedDigest(stream->Header("Repr-Digest"),
                                                                    stream->Header("Digest")));
    record.SetStream(stream);
    // A forced close that came while the URL was being opened found no stream to abort.
    if (record.forceClosed.load()) stream->Abort();
    return stream;
}

}  // namespace

bool PrepareSingleDownload(Engine& engine, const std::shared_ptr<const StartPlan>& plan,
                           int64_t probedSize) {
    engine.failure.Clear();
    engine.run.userBreak.store(false);
    engine.progress.mode.store(TransferMode::Single);

    if (!plan->parsed || plan->request.server.empty()) {
        Trace("\nUnable to parse URL");
        return false;
    }

    // The connection writes the target from its first byte. Naming keeps other files off it; one
    // that got there anyway (a queue file naming it, a file the user made since) is refused.
    const OwnFiles own(plan->target, plan->originUrl);
    if (own.Of(plan->target) == Standing::Foreign) {
        Trace("\nLeft alone, not this download's: %s", plan->target.c_str());
        return false;
    }
    // Parts an earlier start made and left empty hold nothing to resume.
    DeleteEmptyOwnParts(own);

    // Slot 0 and the retired records are shared with a part planning that may still be running
    // for a start that was given up.
    std::lock_guard<std::mutex> planning(engine.parts.planMutex);
    engine.parts.FreeRetired();
    PartRecord* record = engine.parts.PrepareSingle();
    record->Reset(engine, plan, 0, 0, 0, plan->target, std::string());
    record->fileSize = probedSize;

    int index = engine.progress.currentIndex.load();
    engine.queue.SetState(index, DownloadState::InProgress);
    engine.queue.SetResumable(index, 0);
    engine.progress.phase.store(RunPhase::Transferring);

    engine.threads.Launch([record] { DownloadSingle(record); });
    return true;
}

void DownloadSingle(PartRecord* record) {
    Trace("\nSingle Thread Download Started");
    struct stat before;
    const bool madeTarget = lstat(record->partPath.c_str(), &before) != 0;
    if (ClaimFiles(*record, false, 0,
                   "\nUnable to open temporary file. Download aborted (Single Thread)")) {
        auto session = std::make_shared<http::Session>(record->engine->SessionOptions());
        if (std::shared_ptr<http::UrlStream> stream = OpenStream(*record, session, madeTarget)) {
            SingleAdapter adapter(*record, *stream);
            adapter.Judge(RunTransferLoop(*record, adapter));
            record->SetStream(nullptr);
            stream->Close();
        }
        record->SetSession(nullptr);
        session->Close();
    }
    EndTransfer(*record);
}

}  // namespace tolvane
