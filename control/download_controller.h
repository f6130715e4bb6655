#pragma once
// The one surface front ends drive the core through: the window, tolvane-cli and the tests. It
// owns the queue, the download folder, the settings and the engine with its redirect step,
// offers every user command as a method, hands out value snapshots to draw from, and tells a
// listener when something changed. Front ends hold no pointer into the engine.
//
// Threads: commands and Snapshot come from the front end's own (UI) thread; the change listener
// is called from any engine thread. See docs/architecture.md for the whole contract.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "control/speed_graph.h"
#include "control/view_snapshot.h"
#include "engine/state/entry_event.h"
#include "intake/checksum_input.h"
#include "intake/download_folder.h"
#include "intake/entry_files.h"
#include "intake/list_commands.h"
#include "intake/queue_saver.h"
#include "intake/url_adding.h"
#include "platform/http/entry_headers.h"
#include "platform/settings.h"
#include "platform/view_host.h"
#include "queue/download_queue.h"

namespace tolvane {

struct Engine;

struct ControllerOptions {
    // Where the queue file lives; empty: GetAppDirectory().
    std::string programFolder;
    // Where targets go while the user chose no folder; empty: programFolder + "/Download".
    std::string defaultDownloadFolder;
    // Targets go here when set; otherwise the folder the queue file names, else the default.
    std::string downloadFolder;
    // The window keeps the queue and the user's settings (speed limit) between runs; a command
    // given by hand does not.
    bool keepQueueFile = true;
    // A command given by hand means to run now: it does not ask the network interfaces first.
    bool assumeNetwork = false;
    // The home trash deleted files go to; empty: HomeTrashFolder().
    std::string trashFolder;
    // Each failure's text goes to the host as a message; a front end that says failures in its
    // own words from the entry events turns this off.
    bool failuresToHost = true;
    Settings settings = LoadSettings();
};

class DownloadController {
public:
    DownloadController(ViewHost& host, ControllerOptions options = {});
    // Shuts down when that has not happened yet.
    ~DownloadController();
    DownloadController(const DownloadController&) = delete;
    DownloadController& operator=(const DownloadController&) = delete;

    // Start of the run: the network check, then the queue file (when kept), which asks for a
    // start when it brought entries.
    void Open();
    // Starts the scheduler thread; the window does it on its first paint.
    void LaunchScheduler();

    // Entries. AddUrl says whether the URL was added; AddUrlAndStart also asks the scheduler to
    // start and is what every user-facing entry point calls. name, when given, names the target
    // in place of the URL's last segment.
    AddResult AddUrl(const std::string& url, const std::string& name = {});
    bool AddUrlAndStart(const std::string& url);
    // A URL another process handed over (see tolvane::AddHandedOverUrl); why says why not Added.
    AddResult AddHandedOverUrl(const std::string& url, const HandOverAdd& add, std::string& why);
    // Takes such an entry back while nothing of it was fetched (tolvane::WithdrawHandedOver), or
    // asks for its start once its sender has been told.
    bool WithdrawHandedOver(const std::string& url);
    void StartHandedOver();
    void StartDownloads();
    void StopDownloads();
    // A row's own Stop and Start, beside the queue's: stopping an entry stops its download
    // alone when it runs (its files kept, resumable) and holds it so no start takes it;
    // starting one lets it go and starts it next, even while the queue is stopped. Held is kept
    // for this run only. False for an entry that is gone.
    bool StopEntry(EntryId entry);
    bool StartEntry(EntryId entry);
    bool IsEntryHeld(EntryId entry) const;
    // How many downloads run at once (1 to kMaxDownloadsAtOnce), kept with the user's settings
    // where those are kept; a value out of range is clamped.
    void SetDownloadsAtOnce(int count);
    int DownloadsAtOnce() const;
    // A URL handed over by another process is meant to be downloaded even after the user
    // stopped: called before adding it. Asks for no start by itself.
    void ClearStopAll();
    // Request headers a browser gave a URL, held in memory for its entry (see EntryHeaderStore).
    void SetEntryHeaders(const http::EntryHeaders& headers);
    // Entries are named by id (ViewSnapshot rows carry theirs): an id reaches the same entry
    // wherever its row has moved, and nothing once the entry is gone.
    // The entry holding url; no id when none does.
    EntryId FindUrl(const std::string& url) const;
    // The entry at a row of the queue now, and the row an entry stands at now (-1 when gone).
    EntryId EntryAt(int row) const;
    int RowOf(EntryId entry) const;
    // Trash (or Delete): asks first, then moves the target and its tracking files to the trash
    // (or deletes them); Keep: only the entry goes, unasked, and the files stay.
    bool DeleteEntry(EntryId entry, FileFate fate = FileFate::Trash);
    bool MoveEntryUp(EntryId entry);
    bool MoveEntryDown(EntryId entry);
    bool ClearError(EntryId entry);
    // Every entry goes (the front end has asked), their files as fate says.
    bool RemoveAllItems(FileFate fate);
    bool SaveEntryTo(EntryId entry, SaveToSource source);
    void SetDownloadFolder(const std::string& folder);
    std::string DownloadFolderPath() const;
    // Where the queue file and the hand-over files live.
    std::string ProgramFolderPath() const { return folder_.AppDirectory(); }

    // Guards, as menus and row buttons offer the commands.
    bool CanDeleteEntry(EntryId entry) const;
    bool CanMoveEntries() const;
    bool CanRemoveAllItems() const;
    bool CanSaveTo(EntryId entry) const;
    bool CanClearError(EntryId entry) const;

    // Writes the queue file at once when something is not in it yet, and returns once it holds
    // every change made before the call (a URL just added is then in the file). False when this
    // controller keeps no queue file, is not open or already shut down, or the write failed.
    // Changes reach the file within a second without it; this is for a caller that must know.
    // Any thread may call it while the controller exists; it waits for the write that takes its
    // changes.
    bool SaveQueueNow();
    // Whether this controller keeps a queue file at all (the window does; tests may not).
    bool KeepsQueueFile() const { return keepQueueFile_; }

    // The exit sequence: the scheduler stops starting, the queue file is saved (when kept),
    // questions still open are answered "no"/"cancelled", every download is stopped and every
    // engine thread joined. Idempotent.
    void Shutdown();

    // Everything to draw, as values. Taking one also re-arms the change signal. After Shutdown
    // it still answers (the rows, nothing running); the commands must not be used then.
    ViewSnapshot Snapshot();
    // Called (from any thread) when something changed since the last snapshot; coalesced, so it
    // is called once until the next Snapshot.
    void SetChangeListener(std::function<void()> listener);

    // The speed graph's history after one more sample (one per paint of the list), and the scale
    // its bars are drawn against. Only the UI thread calls it.
    struct SpeedGraphView {
        RateHistory history{};
        double scale = 0.0;
    };
    SpeedGraphView PushSpeedSample();
    // The status line's text; the list writes its hover texts here, so the last writer wins
    // whether that is the pointer or the engine.
    void SetStatusText(const std::string& text);

    // The one limit for every download, in bytes per second (0: none). It holds for transfers
    // already running within a second, and is kept with the user's settings where those are kept.
    void SetSpeedLimit(int64_t bytesPerSecond);
    int64_t SpeedLimit() const;
    // The checksum the finished file of url must match (kept for this run); a mismatch ends the
    // entry as an error.
    void ExpectChecksum(const std::string& url, const Digest& digest);
    // Checks the finished target of an entry against what the user typed (see ExpectedChecksum).
    ChecksumCheck VerifyChecksum(EntryId entry, const std::string& input) const;
    bool CanVerifyChecksum(EntryId entry) const;
    // The file a Completed entry names, for a check run away from the UI thread; nullopt for any
    // other entry.
    std::optional<std::string> CompletedTarget(EntryId entry) const;

    // What happens to entries (added, state changed, failed, retry scheduled, finished), as
    // values. The listener is called on the engine thread that publishes, never under a lock of
    // the core's; once Unsubscribe returns it is never called again. Unsubscribe before what the
    // listener reaches goes away (Shutdown drops every subscription).
    using EventToken = uint64_t;
    EventToken Subscribe(std::function<void(const EntryEvent&)> listener);
    void Unsubscribe(EventToken token);

    // Starts of the entry since it last received a byte.
    int FruitlessStarts(EntryId entry) const;
    // When the scheduler's next start of the entry comes, if it waits out a back-off: whole
    // seconds from now (at least 1) and why it waits.
    struct NextTry {
        int64_t seconds = 0;
        std::string why;
    };
    std::optional<NextTry> NextTryOf(EntryId entry) const;
    // Whether the entry's last start fetched its file whole for being small, so that a stop
    // means its next start begins again, whatever its server could resume.
    bool FetchedWhole(EntryId entry) const;

private:
    ViewHost& host_;
    const bool keepQueueFile_;
    const bool assumeNetwork_;
    Settings settings_;
    std::string trashFolder_;
    DownloadQueue queue_;
    DownloadFolder folder_;
    // Only when the queue file is kept; started by Open. Outlives the engine, whose threads
    // change the queue.
    std::unique_ptr<QueueSaver> saver_;
    std::unique_ptr<Engine> engine_;
    bool shutDown_ = false;
    RateHistory rateHistory_{};
};

}  // namespace tolvane
