#include "engine/transfer_loop.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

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
    std::vector<char> block(kBlockSize);
    LoopResult result;
    auto stopping = [&] { return record.forceClosed.load() || engine.run.userBreak.load(); };
    // The global speed limit holds the transfers this thread reads, in the transfer service; a
    // stop ends a read that waits for its turn like any other.
    const SpeedLimit::Reading limited(engine.speedLimit);
    // A read ended by a forced close or a user break is a stop, not a failure.
    auto read = [&](const char* failTrace) -> size_t {
        try {
            return adapter.Read(block.data(), block.size());
        } catch (const std::exception&) {
            Trace("%s", failTrace);
            if (stopping()) {
                record.status.store(PartState::Stopped);
                result.end = LoopEnd::Stopped;
            } else {
                result.end = LoopEnd::ReadFailed;
            }
            return 0;
        }
    };

    size_t n = read("\nException thrown in reading data (1)");
    Trace("\nPostread %d", record.index);
    adapter.FirstReadDone();
    while (n != 0) {
        result.read += static_cast<int64_t>(n);
        // Never store beyond what the transfer wants, whatever the server sends.
        const size_t keep = adapter.Keep(n, result.kept);
        int error = 0;
        BlockWrite written;
        {
            std::lock_guard<std::mutex> guard(record.fileMutex);
            written = adapter.WriteLocked(block.data(), keep,
                                          result.kept + static_cast<int64_t>(keep), error);
        }
        if (written == BlockWrite::Failed) {
            // Disk full, file too large, I/O error: fetching it again would fail the same way.
            Trace("\nError writing partial files");
            record.status.store(PartState::Failed);
            engine.failure.OnLocalFile(kWriteFailedText, record.partPath, error);
            result.end = LoopEnd::WriteFailed;
            return result;
        }
        if (written == BlockWrite::Written) {
            result.kept += static_cast<int64_t>(keep);
            record.bytesDone.store(base + result.kept);
        }
        if (engine.run.userBreak.load() || record.forceClosed.load()) {
            if (!engine.run.userBreak.load()) adapter.ForceClosed();
            record.status.store(PartState::Stopped);
            result.end = LoopEnd::Stopped;
            break;
        }
        if (!adapter.WantsMore(result.kept)) break;
        n = read("Exception thrown in reading data (2)");
    }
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
