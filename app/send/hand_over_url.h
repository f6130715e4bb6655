#pragma once
// Handing one URL to the window that runs, as tolvane-send and a second start of the window do:
// the message with the URL, and the window's answer. The URL counts as handed over only once the
// window answered that it is a row; a window that is starting (holds the lock, not yet
// listening) or closing is waited for.

#include <chrono>
#include <functional>
#include <string>

namespace tolvane::send {

// How long a window that holds the lock may take to listen (starting) or to go (closing).
inline constexpr std::chrono::seconds kWaitForWindow{15};

enum class HandOverEnd {
    Taken,     // the URL is a row of the window's list
    Listed,    // a row already had it
    Full,      // the list holds its most entries
    NotTaken,  // it was refused, or no window took it in time (reason says which)
    NoWindow,  // no window holds the lock and noWindow chose to stop trying
};

// Called each round in which no window holds the lock: true to go on trying (a window is on its
// way), false to stop.
using NoWindowStep = std::function<bool()>;

// runtime: the runtime folder with the lock and the socket. reason: the window's words, or ours,
// for every end but Taken.
HandOverEnd HandOverUrl(const std::string& runtime, const std::string& url,
                        const NoWindowStep& noWindow, std::string& reason);

// Whether some copy holds the instance lock (it may be starting, running or closing).
bool WindowHoldsLock(const std::string& runtime);

}  // namespace tolvane::send
