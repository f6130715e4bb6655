#pragma once
// The download queue: six parallel columns, one row per entry, guarded inside the object so
// that every reader sees a consistent row and no element is written while a column grows.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/wake_signal.h"
#include "queue/entry_id.h"

namespace tolvane {

// An entry's state; the queue file stores the numbers.
enum class DownloadState : int32_t {
    Pending = 0,
    Completed = 1,
    PartiallyCompleted = 2,
    Error = 3,
    InProgress = 4,
};

// The number the queue file stores for a state, and the state a stored number stands for
// (nullopt for a number the program never stores).
int32_t StoredNumber(DownloadState state);
std::optional<DownloadState> StateFromStored(int32_t number);

constexpr int kMaxQueueEntries = 100;

// What a download whose server cannot resume (resumable 0) says when it is stopped.
constexpr const char* kCannotResumeText = "the server cannot resume; the next start begins again";
// What a download too small to split says when it is stopped: it goes whole in one request.
constexpr const char* kWholeAgainText = "a small file goes whole in one request; the next start begins again";

// One row across the six columns.
struct DownloadItem {
    std::string url;
    std::string target;
    DownloadState state = DownloadState::Pending;
    uint64_t size = 0;
    uint64_t done = 0;
    int32_t resumable = 0;
    // Why the entry last ended in Error, when known; not a column of the queue (the controller
    // fills it into snapshots, and the queue file does not keep it).
    std::string errorReason = {};
    // The entry's id in this process; not stored. A row given to the queue gets a fresh one.
    EntryId id = {};
};

class DownloadQueue {
public:
    // The columns, for compound operations that must see and change the queue in one step.
    // idList names each row; it moves with the row and only Insert and Append make new ids.
    struct Columns {
        std::vector<std::string> urlList;
        std::vector<std::string> targetList;
        std::vector<DownloadState> stateList;
        std::vector<uint64_t> sizeList;
        std::vector<uint64_t> doneList;
        std::vector<int32_t> resumableList;
        std::vector<EntryId> idList;

        int Count() const;  // clamped to 0..kMaxQueueEntries
        bool Valid(int pos) const { return pos >= 0 && pos < Count(); }
        int IndexOf(EntryId id) const;  // -1 when no row has it
        EntryId IdAt(int pos) const;    // no id outside the queue
        // A new row with a fresh id (item.id is not taken over), which is returned.
        EntryId Insert(int pos, const std::string& url, const std::string& target);
        EntryId Append(const DownloadItem& item);
        void Retarget(int pos, const std::string& url, const std::string& target);
        void Remove(int pos);
        void Swap(int pos);  // pos and pos + 1
        DownloadItem Row(int pos) const;
        int FindUrl(const std::string& url) const;  // -1 when absent
    };

    int Count() const;
    bool Insert(int pos, const std::string& url, const std::string& target);
    bool Append(const DownloadItem& item);
    bool Retarget(int pos, const std::string& url, const std::string& target);
    bool Remove(int pos);
    bool Swap(int pos);
    std::optional<DownloadItem> Row(int pos) const;
    std::vector<DownloadItem> Snapshot() const;  // at most kMaxQueueEntries rows
    int FindUrl(const std::string& url) const;
    void Clear();

    // Entries by id: where the entry stands now (-1 once it is gone), the id at a position, and
    // the entry itself. Each looks the id up and acts under the lock, in one step.
    int IndexOf(EntryId id) const;
    EntryId IdAt(int pos) const;
    EntryId FindUrlId(const std::string& url) const;  // no id when absent
    std::optional<DownloadItem> Row(EntryId id) const;
    bool Remove(EntryId id);

    // Single elements; reads of a position outside the queue give the column's zero value,
    // writes there are ignored.
    std::string Url(int pos) const;
    std::string Target(int pos) const;
    DownloadState State(int pos) const;
    uint64_t Size(int pos) const;
    uint64_t Done(int pos) const;
    int32_t Resumable(int pos) const;
    void SetState(int pos, DownloadState state);
    void SetSize(int pos, uint64_t size);
    void SetDone(int pos, uint64_t done);
    void SetResumable(int pos, int32_t resumable);
    // The same by id; reads of an entry no longer there give the zero value, writes to it are
    // ignored.
    std::string Url(EntryId id) const;
    std::string Target(EntryId id) const;
    DownloadState State(EntryId id) const;
    uint64_t Size(EntryId id) const;
    uint64_t Done(EntryId id) const;
    int32_t Resumable(EntryId id) const;
    void SetState(EntryId id, DownloadState state);
    void SetSize(EntryId id, uint64_t size);
    void SetDone(EntryId id, uint64_t done);
    void SetResumable(EntryId id, int32_t resumable);

    // How often the queue changed since it was made. rows counts every change a user would miss
    // (rows added, removed, moved or re-targeted; a state, size or resumable flag), counts the
    // changes of done bytes alone. The queue file's saver compares them with what it wrote.
    struct Changes {
        uint64_t rows = 0;
        uint64_t counts = 0;
    };
    Changes ChangeCount() const;
    // Notified after every change, outside the queue's lock; nullptr for none. The signal must
    // outlive its use here.
    void SetChangeWake(WakeSignal* wake);

    // Runs fn with the columns while holding the queue's lock. fn must not call back into
    // this queue, and takes the columns as Columns& (counted as a change of the rows) or as
    // const Columns& (a read, which changes nothing).
    template <typename Fn>
    auto WithColumns(Fn&& fn) -> decltype(fn(std::declval<Columns&>())) {
        if constexpr (std::is_invocable_v<Fn&, const Columns&>) {
            return std::as_const(*this).WithColumns(std::forward<Fn>(fn));
        } else {
            // Counted once the lock is released, so a woken saver never waits on it.
            RowsChangedAtExit counted{*this};
            std::lock_guard<std::mutex> lock(mutex_);
            return fn(columns_);
        }
    }
    template <typename Fn>
    auto WithColumns(Fn&& fn) const -> decltype(fn(std::declval<const Columns&>())) {
        std::lock_guard<std::mutex> lock(mutex_);
        return fn(columns_);
    }

private:
    struct RowsChangedAtExit {
        DownloadQueue& queue;
        ~RowsChangedAtExit() { queue.Changed(queue.rowChanges_); }
    };
    void Changed(std::atomic<uint64_t>& counter);

    mutable std::mutex mutex_;
    Columns columns_;
    std::atomic<uint64_t> rowChanges_{0};
    std::atomic<uint64_t> countChanges_{0};
    std::atomic<WakeSignal*> changeWake_{nullptr};
};

}  // namespace tolvane
