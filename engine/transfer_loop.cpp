#include "engine/transfer_loop.h"

#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/speed_limit.h"
#include "platform/trace.h"
#include "tracking/data_file.h"
#include "tracking/own_files.h"
#include "tracking/tracking_line.h"
#include "tracking/tracking_paths.h"

namespace tolvane {

LoopResult RunTransferLoop(PartRecord& record, TransferAdapter& adapter) {
    Engine& engine = *record.engine;
    const int64_t base = record.bytesDone.load();
    // Left uninitialised: only what reads fill of it is ever touched.
    const std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kBlockSize);
    LoopResult result;
    auto stopping = [&] { return record.forceClosed.load() || engine.run.userBreak.load(); };
    // The global speed limit holds the transfers this thread reads, in the transfer service; a
    // stop ends a read that waits for its turn like any other.
    const SpeedLimit::Reading limited(engine.speedLimit);
    // A read ended by a forced close, a user break or Stop Download is a stop, not a failure.
    // Stop Download ends the start's requests before it closes the running transfers, and the
    // probe's answer a single connection reads on is one of those requests.
    auto read = [&](const char* failTrace, char* into, size_t room) -> size_t {
        try {
            return adapter.Read(into, room);
        } catch (const std::exception&) {
            Trace("%s", failTrace);
            if (stopping() || engine.run.stopAll.load()) {
                record.status.store(PartState::Stopped);
                result.end = LoopEnd::Stopped;
            } else {
                result.end = LoopEnd::ReadFailed;
            }
            return 0;
        }
    };

    // Bytes read and kept but not written yet, at the start of the block.
    size_t pending = 0;
    // Writes what the block holds; false when the file would not take it.
    auto write = [&]() -> bool {
        int error = 0;
        BlockWrite written;
        {
            std::lock_guard<std::mutex> guard(record.fileMutex);
            written = adapter.WriteLocked(block.get(), pending,
                                          result.kept + static_cast<int64_t>(pending), error);
            // Counted under the lock a cut takes, so a cut never sees fewer bytes than are written.
            if (written == BlockWrite::Written) {
                result.kept += static_cast<int64_t>(pending);
                record.bytesDone.store(base + result.kept);
            }
        }
        if (written == BlockWrite::Failed) {
            // Disk full, file too large, I/O error: fetching it again would fail the same way.
            Trace("\nError writing partial files");
            record.status.store(PartState::Failed);
            engine.failure.OnLocalFile(kWriteFailedText, record.partPath, error);
            result.end = LoopEnd::WriteFailed;
            return false;
        }
        pending = 0;
        return true;
    };

    size_t n = read("\nException thrown in reading data (1)", block.get(), kBlockSize);
    Trace("\nPostread %d", record.index);
    adapter.FirstReadDone();
    while (n != 0) {
        result.read += static_cast<int64_t>(n);
        // Never store beyond what the transfer wants, whatever the server sends.
        pending += adapter.Keep(n, result.kept + static_cast<int64_t>(pending));
        const bool more = adapter.WantsMore(result.kept + static_cast<int64_t>(pending));
        if (pending == kBlockSize || !more || stopping() || !adapter.WriteWouldWait()) {
            if (!write()) return result;
        }
        if (stopping()) {
            if (!engine.run.userBreak.load()) adapter.ForceClosed();
            record.status.store(PartState::Stopped);
            result.end = LoopEnd::Stopped;
            break;
        }
        if (!more) break;
        n = read("Exception thrown in reading data (2)", block.get() + pending,
                 kBlockSize - pending);
    }
    // What a failed or stopped read left in the block was read whole; it counts too.
    if (pending > 0) write();
    return result;
}

bool ClaimFiles(PartRecord& record, bool withTrackingFile, int64_t position,
                const char* failTrace) {
    Engine& engine = *record.engine;
    // A range writes into the download's one data file at its own offset; the single connection
    // into its own file from the start.
    const std::string path = withTrackingFile ? DataFilePath(record.plan->target) : record.partPath;
    errno = 0;
    FILE* data = OpenDataFile(path);
    TrackingFile* tracking = nullptr;
    if (data && withTrackingFile) {
        tracking = OpenTrackingFile(PartTrackingPath(record.partPath));
        if (!tracking) failTrace = "Unable to open tracking file. Download aborted";
    }
    if (!data || (withTrackingFile && !tracking)) {
        const int error = errno;
        Trace("%s", failTrace);
        if (data) fclose(data);
        engine.failure.OnLocalFile(kCreateFailedText, path, error);
        return false;
    }
    {
        // A forced close may have come first and closed nothing; what it left is kept.
        std::lock_guard<std::mutex> guard(record.fileMutex);
        if (!record.dataFile) {
            record.dataFile = data;
            data = nullptr;
        }
        if (withTrackingFile && !record.trackingFile) {
            record.trackingFile = tracking;
            tracking = nullptr;
        }
        // A range writes at explicit offsets from its count on, over whatever a torn write left
        // past it; only the single connection's stream position matters.
        if (!withTrackingFile && position > 0 && record.dataFile) {
            fseeko(record.dataFile, static_cast<off_t>(position), SEEK_SET);
        }
    }
    if (data) fclose(data);
    delete tracking;
    const std::string& origin = record.plan->originUrl;
    MarkOwnFile(path, origin);
    if (withTrackingFile) MarkOwnFile(PartTrackingPath(record.partPath), origin);
    return true;
}

void EndTransfer(PartRecord& record) {
    {
        std::lock_guard<std::mutex> guard(record.fileMutex);
        record.CloseFilesLocked();
    }
    if (record.forceClosed.load() && record.status.load() == PartState::Ok) {
        record.status.store(PartState::Stopped);
    }
    Engine* engine = record.engine;
    record.done.store(true);
    // From here on the record may be freed by the thread that starts downloads.
    record.threadExited.store(true);
    engine->workerEnded.Notify();
}

}  // namespace tolvane
