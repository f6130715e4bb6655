#pragma once
// What the core tells of an entry as it happens: it was added, its state changed, its download
// failed, its next start waits out a back-off, its download ended. Front ends take these as
// values instead of asking for them over and over.

#include <chrono>
#include <string>

#include "engine/state/download_phase.h"
#include "engine/state/failure.h"
#include "queue/download_queue.h"

namespace tolvane {

enum class EntryEventKind {
    Added,
    StateChanged,
    Failed,
    RetryScheduled,
    Finished,
};

struct EntryEvent {
    EntryEventKind kind = EntryEventKind::StateChanged;
    EntryId entry;
    // The entry's URL as the queue holds it.
    std::string url;
    // StateChanged: the state it has now. Finished: the state the download left it in.
    DownloadState state = DownloadState::Pending;
    // Failed: why.
    Failure failure;
    // RetryScheduled: when the scheduler's next start of it may come, why it waits, and how many
    // starts in a row brought no new byte.
    std::chrono::steady_clock::time_point retryAt{};
    std::string retryWhy;
    int fruitlessStarts = 0;
    // Finished: how the download ended.
    DownloadPhase phase = DownloadPhase::Completed;
};

}  // namespace tolvane
