#pragma once
// The only ways entries enter the queue or get a new URL.

#include <functional>
#include <string>

#include "intake/download_folder.h"
#include "queue/entry_id.h"

namespace tolvane {

struct Engine;
class DownloadLane;

// Results of AddUrl and ReplaceUrl.
enum class AddResult {
    Added,      // in the queue (ReplaceUrl: the entry has the new URL)
    QueueFull,  // passed over without a word: the queue holds its most entries
    NoName,     // passed over without a word: the URL names no file
    Refused,    // bad URL (a tip says why), duplicate, or save dialog cancelled
    Withdrawn,  // whoever asked gave up before the entry could be inserted: not inserted
};

// Checks the URL, names its target and inserts a Pending entry: at the top when no download
// runs, below the running entry while one runs. A duplicate (byte-equal URL) is refused. The
// target is the first free name (name.1.ext, ...) when a file that is not this URL's own, or
// another entry, has one of its names (free_target.h).
// suppliedName, when not empty, names the target instead of the URL (made safe the same way).
AddResult AddUrl(Engine& engine, const DownloadFolder& folder, const std::string& url,
                 const std::string& suppliedName = {});

// AddUrl for the user-facing entry points: repaints, and when the URL was taken and the network
// is there and the user has not stopped downloading, asks the scheduler to start. networkCheck
// replaces IsNetworkAvailable (tests). True unless AddUrl refused the URL.
bool AddUrlAndStart(Engine& engine, const DownloadFolder& folder, const std::string& url,
                    const std::function<bool()>& networkCheck = nullptr);

// What AddHandedOverUrl needs besides the URL.
struct HandOverAdd {
    std::string suppliedName;          // names the target when not empty (as AddUrl's)
    std::function<bool()> stillWanted;  // asked just before the insert, after any dialog
};

// AddUrl for a URL another process handed over: named by suppliedName, inserted only while
// stillWanted() holds, and with why set to a few words for the sender when not Added. Asks for
// no start: StartHandedOver does, once the sender has its answer.
AddResult AddHandedOverUrl(Engine& engine, const DownloadFolder& folder, const std::string& url,
                           const HandOverAdd& add, std::string& why);

// Takes back an entry AddHandedOverUrl inserted when its sender can no longer hear that it was:
// only while it is Pending with nothing fetched (no transfer ever started on it). True when it
// is gone.
bool WithdrawHandedOver(Engine& engine, const std::string& url);

// What AddUrlAndStart does after a taken add: asks the scheduler to start when the network is
// there and the user has not stopped downloading. networkCheck as AddUrlAndStart's.
void StartHandedOver(Engine& engine, const std::function<bool()>& networkCheck = nullptr);

// Gives the entry a new URL and target in place (Pending, counters cleared). Refuses
// what AddUrl refuses; the duplicate test includes the entry itself. The new target keeps off
// names as AddUrl's does, except that the entry's own current target may be taken again. retargeted, when given,
// tells whether the entry was changed.
AddResult ReplaceUrl(DownloadLane& engine, const DownloadFolder& folder, const std::string& url,
                     EntryId entry, bool* retargeted = nullptr);

}  // namespace tolvane
