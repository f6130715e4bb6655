#pragma once
// A value copy of everything a front end draws or prints: taken in one call, owned by the caller,
// holding no pointer into the engine. The engine may free its part records the moment the copy
// is made; nothing here notices.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/state/part_snapshot.h"
#include "queue/download_queue.h"

namespace tolvane {

// One download that runs now, with what its row draws.
struct RunningDownload {
    EntryId entry = {};
    int index = -1;  // its position in ViewSnapshot::rows, -1 when it has none
    RunPhase phase = RunPhase::Transferring;
    bool singleConnection = false;
    // Its parts in order (eight, or one for a single connection); none while it connects.
    std::vector<PartSnapshot> parts;
    double rateKBps = 0.0;
};

struct ViewSnapshot {
    std::vector<DownloadItem> rows;  // each with its entry's id
    // The entry being worked on (no id for none), and its position in rows (-1 when it has none).
    EntryId currentEntry = {};
    int currentIndex = -1;
    bool downloadBusy = false;  // a start or a download runs
    RunPhase downloadPhase = RunPhase::Transferring;
    bool singleConnection = false;
    // The running download's parts in order: eight, one for a single connection, none when
    // nothing runs.
    std::vector<PartSnapshot> parts;
    double rateKBps = 0.0;  // the engine's figure, recomputed every 3 s
    int64_t speedLimit = 0;  // bytes per second for all downloads together, 0 for none
    std::string statusText;
    // Why the last download or start failed, when it said (empty otherwise).
    std::string failReason;
    bool networkAvailable = false;
    bool stopAll = false;  // the user stopped downloading
    bool startPending = false;  // the scheduler was asked to start the next download
    double graphScale = 120.0;
    int32_t graphSamples = 0;
    // Every download running now, in the order they started; the fields above describe the
    // first of them. rateKBps is their total.
    std::vector<RunningDownload> running;
    // Entries the user stopped by themselves: no start takes them until they are started.
    std::vector<EntryId> held;
    // How many downloads may run at once.
    int downloadsAtOnce = 1;

    // Whether entry is one the user stopped by itself.
    bool IsHeld(EntryId entry) const;

    // Bytes of the running download, and of its file when known (0 for a single connection).
    int64_t PartsDone() const;
    int64_t PartsLength() const;
};

}  // namespace tolvane
