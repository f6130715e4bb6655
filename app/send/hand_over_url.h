#pragma once
// Handing one URL to the window that runs, as tolvane-send and a second start of the window do:
// a passdata file, the message, and the window's answer. The URL counts as handed over only once
// the window answered that it took it; a window that is starting (holds the lock, not yet
// listening) or closing is waited for.

#include <chrono>
#include <functional>
#include <string>

namespace tolvane::send {

// How long a window that holds the lock may take to listen (starting) or to go (closing).
inline constexpr std::chrono::seconds kWaitForWindow{15};

enum class HandOverEnd {
    Taken,     // a window took the URL
    NotTaken,  // it was refused, or no window took it in time (reason says which)
    NoWindow,  // no window holds the lock and noWindow chose to stop trying
};

// Called each round in which no window holds the lock: true to go on trying (a window is on its
// way), false to stop.
using NoWindowStep = std::function<bool()>;

// runtime: the runtime folder with the lock and the socket; programFolder: where the passdata
// files go. Every passdata file written is either taken by the window or removed again.
HandOverEnd HandOverUrl(const std::string& runtime, const std::string& programFolder,
                        const std::string& url, const NoWindowStep& noWindow, std::string& reason);

// Whether some copy holds the instance lock (it may be starting, running or closing).
bool WindowHoldsLock(const std::string& runtime);

}  // namespace tolvane::send
