#include "engine/transfer_loop.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/http/body_sink.h"
#include "platform/speed_limit.h"
#include "platform/trace.h"
#include "tracking/data_file.h"
#include "tracking/own_files.h"
#include "tracking/tracking_line.h"
#include "tracking/tracking_paths.h"

namespace tolvane {

namespace {

// What both ways of taking a body share: the stop check and the write of kept bytes under the
// record's file lock.
class BlockWriter {
  public:
    BlockWriter(PartRecord& record, TransferAdapter& adapter, LoopResult& result)
        : record_(record),
          lane_(*record.lane),
          adapter_(adapter),
          result_(result),
          base_(record.bytesDone.load()) {}

    bool Stopping() const { return record_.forceClosed.load() || record_.DownloadBreaking(); }

    // A read ended by a forced close, a user break or a stop (of everything or of this
    // download) is a stop, not a failure. A stop ends the start's requests before it closes the
    // running transfers, and the probe's answer a single connection reads on is one of those.
    bool ReadEndedByStop() const {
        return Stopping() || record_.DownloadStopRequested();
    }

    // Ends the loop on a stop, telling the adapter of a forced close.
    void Stop() {
        if (!record_.DownloadBreaking()) adapter_.ForceClosed();
        record_.status.store(PartState::Stopped);
        result_.end = LoopEnd::Stopped;
    }

    // Writes n kept bytes; false when the file would not take them.
    bool Write(const char* data, size_t n) {
        int error = 0;
        BlockWrite written;
        {
            std::lock_guard<std::mutex> guard(record_.fileMutex);
            written =
                adapter_.WriteLocked(data, n, result_.kept + static_cast<int64_t>(n), error);
            // Counted under the lock a cut takes, so a cut never sees fewer bytes than are written.
            if (written == BlockWrite::Written) {
                result_.kept += static_cast<int64_t>(n);
                record_.bytesDone.store(base_ + result_.kept);
            }
        }
        if (written == BlockWrite::Written) lane_.BlockWritten();
        if (written == BlockWrite::Failed) {
            // Disk full, file too large, I/O error: fetching it again would fail the same way.
            Trace("\nError writing partial files");
            record_.status.store(PartState::Failed);
            lane_.failure.OnLocalFile(kWriteFailedText, record_.partPath, error);
            result_.end = LoopEnd::WriteFailed;
            return false;
        }
        return true;
    }

  private:
    PartRecord& record_;
    DownloadLane& lane_;
    TransferAdapter& adapter_;
    LoopResult& result_;
    const int64_t base_;
};

// The longest a byte waits in a range's block before it is written.
constexpr auto kLongestGather = std::chrono::milliseconds(50);

// The body as the transfer service hands it over: gathered, kept and written on its thread, block
// by block.
class FileSink : public http::BodySink {
  public:
    FileSink(PartRecord& record, TransferAdapter& adapter, LoopResult& result, BlockWriter& writer)
        : record_(record), adapter_(adapter), result_(result), writer_(writer) {}

    http::SinkAnswer Take(const char* data, size_t size) override {
        if (!started_) FirstBlock();
        // Gathered into blocks of a read's size: the file takes a few large writes far more
        // cheaply than many small ones, and a cut keeps that far ahead of what is written.
        for (size_t at = 0; at < size;) {
            if (filled_ == 0) gatheredSince_ = std::chrono::steady_clock::now();
            const size_t n = std::min(size - at, kBlockSize - filled_);
            std::memcpy(block_.get() + filled_, data + at, n);
            filled_ += n;
            at += n;
            const bool whole =
                !adapter_.WantsMore(result_.kept + static_cast<int64_t>(filled_));
            if ((filled_ == kBlockSize || whole) && !Flush()) {
                ended_ = true;
                return http::SinkAnswer::kEnd;
            }
        }
        return http::SinkAnswer::kTaken;
    }

    // A body that comes slowly, or stops coming, is still written and counted soon after it came.
    http::SinkHeld Held(std::chrono::steady_clock::time_point now) override {
        if (ended_ || filled_ == 0) return {};
        const auto due = gatheredSince_ + kLongestGather;
        if (now < due) return {http::SinkAnswer::kTaken, due};
        if (!Flush()) {
            ended_ = true;
            return {http::SinkAnswer::kEnd, std::nullopt};
        }
        return {};
    }

    // Writes what was gathered and not written yet, once the transfer has ended. After a failed
    // transfer the failure tells how the loop ended, not a stop seen here.
    void Finish(bool failed) {
        if (!ended_ && filled_ > 0 && !Flush(!failed)) ended_ = true;
    }

    // Told once the body is there, or once the transfer ended without any.
    void FirstBlock() {
        started_ = true;
        Trace("\nPostread %d", record_.index);
        adapter_.FirstReadDone();
    }
    bool Started() const { return started_; }
    bool Ended() const { return ended_; }

  private:
    // Writes the gathered block; false when the loop ends here.
    bool Flush(bool checkStop = true) {
        const size_t n = std::exchange(filled_, 0);
        result_.read += static_cast<int64_t>(n);
        // Never store beyond what the transfer wants, whatever the server sends.
        const size_t kept = adapter_.Keep(n, result_.kept);
        const bool more = adapter_.WantsMore(result_.kept + static_cast<int64_t>(kept));
        if (!writer_.Write(block_.get(), kept)) return false;
        if (checkStop && writer_.Stopping()) {
            writer_.Stop();
            return false;
        }
        return more;
    }

    PartRecord& record_;
    TransferAdapter& adapter_;
    LoopResult& result_;
    BlockWriter& writer_;
    // Left uninitialised: only what the transfer handed over is ever written from it.
    const std::unique_ptr<char[]> block_ = std::make_unique_for_overwrite<char[]>(kBlockSize);
    size_t filled_ = 0;
    // When the oldest byte of the block came.
    std::chrono::steady_clock::time_point gatheredSince_{};
    bool started_ = false;
    bool ended_ = false;
};

LoopResult DrainLoop(PartRecord& record, TransferAdapter& adapter) {
    LoopResult result;
    BlockWriter writer(record, adapter, result);
    FileSink sink(record, adapter, result, writer);
    bool failed = false;
    try {
        adapter.Drain(sink);
    } catch (const std::exception&) {
        failed = true;
    }
    // What came before the end belongs to the range like every block before it.
    sink.Finish(failed);
    // A failure after the sink ended the loop itself (a stop aborting the transfer, a write that
    // failed) changes nothing of how it ended.
    if (failed && !sink.Ended()) {
        Trace("%s", sink.Started() ? "Exception thrown in reading data (2)"
                                   : "\nException thrown in reading data (1)");
        if (writer.ReadEndedByStop()) {
            record.status.store(PartState::Stopped);
            result.end = LoopEnd::Stopped;
        } else {
            result.end = LoopEnd::ReadFailed;
        }
    }
    if (!sink.Started()) sink.FirstBlock();
    return result;
}

LoopResult ReadLoop(PartRecord& record, TransferAdapter& adapter) {
    // Left uninitialised: only what reads fill of it is ever touched.
    const std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kBlockSize);
    LoopResult result;
    BlockWriter writer(record, adapter, result);
    auto read = [&](const char* failTrace) -> size_t {
        try {
            return adapter.Read(block.get(), kBlockSize);
        } catch (const std::exception&) {
            Trace("%s", failTrace);
            if (writer.ReadEndedByStop()) {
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
        const size_t kept = adapter.Keep(n, result.kept);
        const bool more = adapter.WantsMore(result.kept + static_cast<int64_t>(kept));
        if (!writer.Write(block.get(), kept)) return result;
        if (writer.Stopping()) {
            writer.Stop();
            break;
        }
        if (!more) break;
        n = read("Exception thrown in reading data (2)");
    }
    return result;
}

}  // namespace

LoopResult RunTransferLoop(PartRecord& record, TransferAdapter& adapter) {
    // The global speed limit holds the transfers this thread reads or drains, in the transfer
    // service; a stop ends a read that waits for its turn like any other.
    const SpeedLimit::Reading limited(record.lane->speedLimit);
    return adapter.Drains() ? DrainLoop(record, adapter) : ReadLoop(record, adapter);
}

bool ClaimFiles(PartRecord& record, bool withTrackingFile, int64_t position,
                const char* failTrace) {
    DownloadLane& lane = *record.lane;
    // A range writes into the download's one data file at its own offset; the single connection
    // into its own file from the start.
    const std::string path = withTrackingFile ? DataFilePath(record.plan->target) : record.partPath;
    const bool placed = PlaceMarkedFile(path, record.plan->originUrl);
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
        lane.failure.OnLocalFile(kCreateFailedText, path, error);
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
    if (!placed) MarkOwnFile(path, origin);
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
    DownloadLane* lane = record.lane;
    // Given back before the range counts as done, so the range that waits for it finds it free.
    if (record.holdsConnection.exchange(false)) lane->connections.Give();
    record.done.store(true);
    // From here on the record may be freed by the thread that starts downloads.
    record.threadExited.store(true);
    lane->workerEnded.Notify();
}

}  // namespace tolvane
