#include "intake/url_adding.h"

#include "engine/state/download_news.h"
#include "engine/state/engine_state.h"

#include <algorithm>
#include <optional>

#include "intake/file_name.h"
#include "intake/free_target.h"
#include "intake/intake_texts.h"
#include "intake/network_check.h"
#include "intake/target_naming.h"
#include "platform/http/url.h"
#include "platform/trace.h"

namespace tolvane {
namespace {

// Text made up of white space alone comes back empty, which is how CheckUrl treats a server or
// object of blanks as missing.
std::string Trim(const std::string& text) {
    const char* space = " \t\r\n\v\f";
    size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

// The checks every new URL passes; false after the tip that says why (also in why, when given).
bool CheckUrl(const DownloadLane& engine, const std::string& url, std::string* why = nullptr) {
    const char* problem = nullptr;
    http::ParsedUrl parsed;
    if (!http::ParseUrl(url, parsed)) {
        problem = texts::kInvalidUrl;
    } else if (!engine.FetchesInParts(parsed.serviceType) &&
               parsed.serviceType != http::kServiceFtp) {
        problem = texts::kNotHttpOrFtp;
    } else if (Trim(parsed.server).empty()) {
        problem = texts::kNoDomain;
    } else if (Trim(parsed.object).empty()) {
        problem = texts::kNoObject;
    }
    if (!problem) return true;
    if (why) *why = problem;
    engine.host.ShowTip(problem, texts::kError, std::nullopt);
    return false;
}

// Below the last running entry while a download runs (at the end when none is marked running),
// otherwise at the top.
int InsertPosition(const DownloadQueue::Columns& columns, bool downloadBusy) {
    if (!downloadBusy) return 0;
    int n = columns.Count();
    for (int i = n - 1; i >= 0; --i) {
        if (columns.stateList[i] == DownloadState::InProgress) return i + 1;
    }
    return n;
}

// The named path, moved to the first free name when a file that is not this URL's own, or
// another entry, already has it. Nothing (after a trace) when every numbered name is taken.
std::optional<std::string> FreeTarget(const DownloadQueue::Columns& columns,
                                      const std::string& named, const std::string& url, int self) {
    // Lower-casing comes first, so the search and the comparison with the result below use the
    // same spelling; otherwise a mere change of case would be traced as a taken name.
    const std::string path = LowerCaseFileName(named);
    std::optional<std::string> target = ChooseFreeTarget(path, url, columns, self);
    if (!target) {
        Trace("\nNo free name for %s", path.c_str());
    } else if (*target != path) {
        Trace("\nTaken, named instead %s", target->c_str());
    }
    return target;
}

// A tip is markup; a folder's name is shown as it is written.
std::string EscapeForTip(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else {
            out += c;
        }
    }
    return out;
}

// Tells why a URL got no target: naming refused it, or no free name was left.
void TellNoTarget(const DownloadLane& engine, const std::string& reason) {
    Trace("\n%s", reason.c_str());
    engine.host.ShowTip(EscapeForTip(reason), texts::kError, std::nullopt);
}

std::string NoFreeNameText(const std::string& path) {
    const size_t slash = path.rfind('/');
    return std::string(texts::kNoFreeName) +
           (slash == std::string::npos ? std::string(".") : path.substr(0, slash));
}

}  // namespace

namespace {

AddResult AddChecked(Engine& engine, const DownloadFolder& folder, const std::string& url,
                     const std::string& suppliedName, const std::function<bool()>& stillWanted,
                     std::string* why) {
    auto refuse = [why](AddResult result, const std::string& reason) {
        if (why && why->empty()) *why = reason;
        return result;
    };
    if (engine.queue.Count() >= kMaxQueueEntries) return AddResult::QueueFull;
    if (!CheckUrl(engine, url, why)) return AddResult::Refused;
    TargetName name = DeriveTargetPath(url, folder, engine.host, true, suppliedName);
    if (name.outcome == NamingOutcome::Cancelled) {
        return refuse(AddResult::Refused, "the Save As for its name was cancelled");
    }
    if (name.outcome == NamingOutcome::Refused) {
        TellNoTarget(engine, name.reason);
        return refuse(AddResult::Refused, name.reason);
    }
    // A dialog may have been open for a long time.
    if (stillWanted && !stillWanted()) return AddResult::Withdrawn;

    // The duplicate test and the insert see the same queue, whoever else is adding.
    std::optional<int> inserted;
    EntryId added;
    bool noFreeName = false;
    AddResult result = engine.queue.WithColumns([&](DownloadQueue::Columns& columns) {
        if (columns.FindUrl(url) >= 0) return refuse(AddResult::Refused, "already in the list");
        if (name.outcome == NamingOutcome::NoName) {
            return refuse(AddResult::NoName, "the URL names no file");
        }
        int n = columns.Count();
        if (n >= kMaxQueueEntries) return AddResult::QueueFull;
        std::optional<std::string> target = FreeTarget(columns, name.path, url, -1);
        noFreeName = !target;
        if (!target) return refuse(AddResult::Refused, "no free name for its file");
        int pos = InsertPosition(columns, engine.Running() > 0);
        if (pos >= n) {
            columns.Append(DownloadItem{url, *target});
        } else {
            columns.Insert(pos, url, *target);
        }
        inserted = pos;
        added = columns.idList[static_cast<size_t>(std::min(pos, n))];
        return AddResult::Added;
    });
    if (inserted) Trace("\nInsertNum = %d", *inserted);
    if (added.Valid()) TellAdded(engine, added, url);
    // Told outside the queue's lock: the host may call back into the queue.
    if (noFreeName) TellNoTarget(engine, NoFreeNameText(name.path));
    return result;
}

// Once an add took the URL: asks the scheduler to start when the network is there and the user
// has not stopped downloading.
void StartAfterAdd(Engine& engine, const std::function<bool()>& networkCheck) {
    bool available = networkCheck ? networkCheck() : IsNetworkAvailable(engine.host);
    engine.MarkNetworkAvailable(available);
    if (available && !engine.scheduler.Stopped()) engine.scheduler.RequestStart();
}

}  // namespace

AddResult AddUrl(Engine& engine, const DownloadFolder& folder, const std::string& url,
                 const std::string& suppliedName) {
    return AddChecked(engine, folder, url, suppliedName, nullptr, nullptr);
}

bool AddUrlAndStart(Engine& engine, const DownloadFolder& folder, const std::string& url,
                    const std::function<bool()>& networkCheck) {
    const AddResult result = AddUrl(engine, folder, url);
    engine.NotifyChange();
    if (result == AddResult::Refused) return false;
    StartAfterAdd(engine, networkCheck);
    return true;
}

AddResult AddHandedOverUrl(Engine& engine, const DownloadFolder& folder, const std::string& url,
                           const HandOverAdd& add, std::string& why) {
    why.clear();
    // A name the naming rules cannot make a file name of (too long, nothing left of it) would
    // open a Save As with no name in it: the URL names the file instead.
    std::string name = add.suppliedName;
    if (!name.empty() && !SuppliedFileName(name)) {
        Trace("\nSupplied name not usable, named from the URL");
        name.clear();
    }
    const AddResult result = AddChecked(engine, folder, url, name, add.stillWanted, &why);
    engine.NotifyChange();
    switch (result) {
    case AddResult::Added:
        break;
    case AddResult::QueueFull:
        why = "the list is full (" + std::to_string(kMaxQueueEntries) + " entries)";
        break;
    case AddResult::Withdrawn:
        why = "the sender gave up waiting";
        break;
    case AddResult::NoName:
    case AddResult::Refused:
        if (why.empty()) why = "the URL was refused";
        break;
    }
    return result;
}

void StartHandedOver(Engine& engine, const std::function<bool()>& networkCheck) {
    StartAfterAdd(engine, networkCheck);
}

bool WithdrawHandedOver(Engine& engine, const std::string& url) {
    const bool removed = engine.queue.WithColumns([&](DownloadQueue::Columns& columns) {
        const int pos = columns.FindUrl(url);
        if (pos < 0 || columns.stateList[pos] != DownloadState::Pending ||
            columns.doneList[pos] != 0) {
            return false;
        }
        columns.Remove(pos);
        return true;
    });
    if (removed) engine.NotifyChange();
    return removed;
}

AddResult ReplaceUrl(DownloadLane& engine, const DownloadFolder& folder, const std::string& url,
                     EntryId entry, bool* retargeted) {
    if (retargeted) *retargeted = false;
    // No capacity test: re-targeting never grows the queue.
    if (!CheckUrl(engine, url)) return AddResult::Refused;
    TargetName name = DeriveTargetPath(url, folder, engine.host, false);
    if (name.outcome == NamingOutcome::Cancelled) return AddResult::Refused;
    if (name.outcome == NamingOutcome::Refused) {
        TellNoTarget(engine, name.reason);
        return AddResult::Refused;
    }

    bool noFreeName = false;
    const AddResult result = engine.queue.WithColumns([&](DownloadQueue::Columns& columns) {
        if (columns.FindUrl(url) >= 0) return AddResult::Refused;
        if (name.outcome == NamingOutcome::NoName) return AddResult::NoName;
        const int index = columns.IndexOf(entry);
        if (!columns.Valid(index)) return AddResult::Refused;
        std::optional<std::string> target = FreeTarget(columns, name.path, url, index);
        noFreeName = !target;
        if (!target) return AddResult::Refused;
        columns.Retarget(index, url, *target);
        if (retargeted) *retargeted = true;
        return AddResult::Added;
    });
    if (noFreeName) TellNoTarget(engine, NoFreeNameText(name.path));
    return result;
}

}  // namespace tolvane
