#pragma once
// The client's lines of what happens to its entries, made from the core's events as they come:
// why a download failed, how long the next try waits, and when to give up on an entry that
// keeps failing. Events arrive on engine threads; the loop takes the lines.

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "engine/state/entry_event.h"

namespace tolvane::cli {

// A persistently failing server would otherwise be retried for ever (with ever longer waits);
// the window leaves that to the user, a command must end. Counted by the engine: starts in a
// row that brought no new byte.
constexpr int kMaxFruitlessStarts = 6;

class EntryNews {
public:
    using Clock = std::chrono::steady_clock;

    // Any thread. now is when the event is heard, for the seconds a wait has left.
    void Take(const EntryEvent& event, Clock::time_point now = Clock::now());
    // The lines since the last call, oldest first, without the program's name.
    std::vector<std::string> TakeLines();
    // An entry's starts brought nothing kMaxFruitlessStarts times in a row: the command ends.
    bool GaveUp() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    bool gaveUp_ = false;
};

}  // namespace tolvane::cli
