#pragma once
// What the running download is doing, for the front ends and the monitor: which entry, how it
// fetches, its phase, its rate and the speed graph's scale.

#include <atomic>
#include <cstdint>

#include "engine/state/guarded_string.h"
#include "engine/state/part_snapshot.h"
#include "queue/entry_id.h"

namespace tolvane {

// How the running download fetches its file.
enum class TransferMode { Single, Parts };

struct DownloadProgress {
    // The entry being started or downloaded, by id; none when nothing runs. Its row is looked
    // up in the queue at each write, so rows may move around it meanwhile.
    std::atomic<EntryId> currentEntry{};
    std::atomic<bool> busy{false};
    // The download has every byte and is making them durable under the target's name: it no
    // longer counts among the downloads running at once, though its lane stays busy (and its
    // entry in progress) until it ends.
    std::atomic<bool> finishing{false};
    // Which start of the engine's this lane's download is (they count from 1), so the front
    // ends list running downloads in the order they started.
    std::atomic<uint64_t> startNumber{0};
    std::atomic<RunPhase> phase{RunPhase::Transferring};
    std::atomic<TransferMode> mode{TransferMode::Parts};
    GuardedString targetPath{"~temp.tmp"};
    // Bytes per second of the running download, and whether a new sample is there to draw.
    std::atomic<double> rate{0.0};
    std::atomic<bool> rateUpdated{false};
    // Speed graph of the painting, reset by each start.
    std::atomic<double> graphScale{120.0};
    std::atomic<int32_t> graphSamples{0};
};

}  // namespace tolvane
