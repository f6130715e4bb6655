/*
 * Keeps the download rows as parallel vectors behind one mutex. Columns does the row work without
 * locking; the queue's methods reach it through WithColumns, which takes the mutex, and check the
 * position or look up the id in the same lambda, so no other thread can move rows in between. A
 * lambda taking const Columns& is a read; one taking Columns& raises rowChanges_ after the unlock,
 * even when it returns false. The single-element setters lock by themselves and count a write when
 * the value differs. Both ways end in Changed, which raises a counter and wakes the listener.
 */
#include "queue/download_queue.h"

#include <algorithm>
#include <utility>

namespace tolvane {

int32_t StoredNumber(DownloadState state) {
    return static_cast<int32_t>(state);
}

std::optional<DownloadState> StateFromStored(int32_t number) {
    // The check relies on the states running without gaps from Pending (0) to InProgress (4): 4 is
    // accepted, -1 and 5 are not. A state added after InProgress needs the upper bound moved, or
    // its stored number is refused.
    if (number < StoredNumber(DownloadState::Pending) ||
        number > StoredNumber(DownloadState::InProgress)) {
        return std::nullopt;
    }
    return static_cast<DownloadState>(number);
}

int DownloadQueue::Columns::Count() const {
    // A row counts when all seven columns hold it, so the shortest column decides: with six
    // columns of 3 and one of 2 the count is 2, and indexing any column below it stays in range.
    size_t n = std::min({urlList.size(), targetList.size(), stateList.size(), sizeList.size(),
                         doneList.size(), resumableList.size(), idList.size()});
    return static_cast<int>(std::min<size_t>(n, kMaxQueueEntries));
}

int DownloadQueue::Columns::IndexOf(EntryId id) const {
    // The id 0 stands for no entry, so it is turned away before the scan and can't match a row.
    if (!id.Valid()) return -1;
    int n = Count();
    for (int i = 0; i < n; ++i) {
        if (idList[static_cast<size_t>(i)] == id) return i;
    }
    return -1;
}

EntryId DownloadQueue::Columns::IdAt(int pos) const {
    // A position outside the queue, -1 included, gives the id 0; FindUrlId passes a failed search
    // straight in and relies on this.
    return Valid(pos) ? idList[static_cast<size_t>(pos)] : EntryId{};
}

// Needs pos from 0 to the column length, which DownloadQueue::Insert checks beforehand. All seven
// columns must grow at the same pos, or later rows would mix the values of different entries.
EntryId DownloadQueue::Columns::Insert(int pos, const std::string& url, const std::string& target) {
    const EntryId id = EntryId::Next();
    urlList.insert(urlList.begin() + pos, url);
    targetList.insert(targetList.begin() + pos, target);
    stateList.insert(stateList.begin() + pos, DownloadState::Pending);
    sizeList.insert(sizeList.begin() + pos, 0u);
    doneList.insert(doneList.begin() + pos, 0u);
    resumableList.insert(resumableList.begin() + pos, 0);
    idList.insert(idList.begin() + pos, id);
    return id;
}

EntryId DownloadQueue::Columns::Append(const DownloadItem& item) {
    const EntryId id = EntryId::Next();
    urlList.push_back(item.url);
    targetList.push_back(item.target);
    stateList.push_back(item.state);
    sizeList.push_back(item.size);
    doneList.push_back(item.done);
    resumableList.push_back(item.resumable);
    idList.push_back(id);
    return id;
}

// The id column is left alone, so whoever holds the entry's id still reaches this row, now with
// the new address and with its progress back at zero.
void DownloadQueue::Columns::Retarget(int pos, const std::string& url, const std::string& target) {
    urlList[pos] = url;
    targetList[pos] = target;
    stateList[pos] = DownloadState::Pending;
    sizeList[pos] = 0;
    doneList[pos] = 0;
    resumableList[pos] = 0;
}

void DownloadQueue::Columns::Remove(int pos) {
    urlList.erase(urlList.begin() + pos);
    targetList.erase(targetList.begin() + pos);
    stateList.erase(stateList.begin() + pos);
    sizeList.erase(sizeList.begin() + pos);
    doneList.erase(doneList.begin() + pos);
    resumableList.erase(resumableList.begin() + pos);
    idList.erase(idList.begin() + pos);
}

// The id moves along with the other columns, so an id still finds its own entry after the move.
// Both pos and pos + 1 must be rows.
void DownloadQueue::Columns::Swap(int pos) {
    std::swap(urlList[pos], urlList[pos + 1]);
    std::swap(targetList[pos], targetList[pos + 1]);
    std::swap(stateList[pos], stateList[pos + 1]);
    std::swap(sizeList[pos], sizeList[pos + 1]);
    std::swap(doneList[pos], doneList[pos + 1]);
    std::swap(resumableList[pos], resumableList[pos + 1]);
    std::swap(idList[pos], idList[pos + 1]);
}

DownloadItem DownloadQueue::Columns::Row(int pos) const {
    // The values follow the field order of DownloadItem; the empty string fills errorReason, which
    // has no column here.
    return DownloadItem{urlList[pos],  targetList[pos], stateList[pos],
                        sizeList[pos], doneList[pos],   resumableList[pos],
                        std::string(), idList[pos]};
}

int DownloadQueue::Columns::FindUrl(const std::string& url) const {
    int n = Count();
    for (int i = 0; i < n; ++i) {
        // Compares the exact text; with duplicates the lowest position wins.
        if (urlList[i] == url) return i;
    }
    return -1;
}

int DownloadQueue::Count() const {
    return WithColumns([](const Columns& c) { return c.Count(); });
}

bool DownloadQueue::Insert(int pos, const std::string& url, const std::string& target) {
    return WithColumns([&](Columns& c) {
        int n = c.Count();
        // pos may equal n, which adds at the end: with 3 rows, 0 to 3 are accepted. A full queue
        // of 100 refuses every position.
        if (pos < 0 || pos > n || n >= kMaxQueueEntries) return false;
        c.Insert(pos, url, target);
        return true;
    });
}

bool DownloadQueue::Append(const DownloadItem& item) {
    return WithColumns([&](Columns& c) {
        if (c.Count() >= kMaxQueueEntries) return false;
        c.Append(item);
        return true;
    });
}

bool DownloadQueue::Retarget(int pos, const std::string& url, const std::string& target) {
    return WithColumns([&](Columns& c) {
        if (!c.Valid(pos)) return false;
        c.Retarget(pos, url, target);
        return true;
    });
}

bool DownloadQueue::Remove(int pos) {
    return WithColumns([&](Columns& c) {
        if (!c.Valid(pos)) return false;
        c.Remove(pos);
        return true;
    });
}

bool DownloadQueue::Swap(int pos) {
    return WithColumns([&](Columns& c) {
        // The last row has no successor, so with 3 rows pos 2 is refused. Testing pos first also
        // means pos + 1 is computed just for a real row and can't overflow.
        if (!c.Valid(pos) || !c.Valid(pos + 1)) return false;
        c.Swap(pos);
        return true;
    });
}

std::optional<DownloadItem> DownloadQueue::Row(int pos) const {
    return WithColumns([&](const Columns& c) -> std::optional<DownloadItem> {
        if (!c.Valid(pos)) return std::nullopt;
        return c.Row(pos);
    });
}

std::vector<DownloadItem> DownloadQueue::Snapshot() const {
    // All rows are copied under one lock, so the list shows the queue at a single moment.
    return WithColumns([](const Columns& c) {
        std::vector<DownloadItem> rows;
        int n = c.Count();
        rows.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) rows.push_back(c.Row(i));
        return rows;
    });
}

int DownloadQueue::FindUrl(const std::string& url) const {
    return WithColumns([&](const Columns& c) { return c.FindUrl(url); });
}

int DownloadQueue::IndexOf(EntryId id) const {
    return WithColumns([&](const Columns& c) { return c.IndexOf(id); });
}

EntryId DownloadQueue::IdAt(int pos) const {
    return WithColumns([&](const Columns& c) { return c.IdAt(pos); });
}

EntryId DownloadQueue::FindUrlId(const std::string& url) const {
    return WithColumns([&](const Columns& c) { return c.IdAt(c.FindUrl(url)); });
}

std::optional<DownloadItem> DownloadQueue::Row(EntryId id) const {
    return WithColumns([&](const Columns& c) -> std::optional<DownloadItem> {
        // Searching and copying under one lock matters: a position fetched in a separate call
        // could belong to another entry by the time it is used.
        const int pos = c.IndexOf(id);
        if (pos < 0) return std::nullopt;
        return c.Row(pos);
    });
}

bool DownloadQueue::Remove(EntryId id) {
    return WithColumns([&](Columns& c) {
        const int pos = c.IndexOf(id);
        if (pos < 0) return false;
        c.Remove(pos);
        return true;
    });
}

DownloadQueue::Changes DownloadQueue::ChangeCount() const {
    // The counters are read without the mutex and rise just after a change is made. Read them
    // before copying the rows: a change in between then shows up as a newer count later, while the
    // other order could take a count whose change the copy lacks.
    return Changes{rowChanges_.load(), countChanges_.load()};
}

void DownloadQueue::SetChangeWake(WakeSignal* wake) { changeWake_.store(wake); }

void DownloadQueue::Changed(std::atomic<uint64_t>& counter) {
    // The counter rises before the wake, so a woken thread already sees the new count. Call this
    // with mutex_ released, or the woken thread may block on it at once.
    counter.fetch_add(1);
    if (WakeSignal* wake = changeWake_.load()) wake->Notify();
}

void DownloadQueue::Clear() {
    // Ids of the dropped rows are not given out again, so an old id finds nothing even after the
    // queue is refilled.
    WithColumns([](Columns& c) { c = Columns{}; });
}

// A write that leaves the element as it was is no change.
#define TOLVANE_COLUMN_ACCESS(Getter, Setter, column, Type, counter)           \
    Type DownloadQueue::Getter(int pos) const {                               \
        return WithColumns([&](const Columns& c) -> Type {                    \
            return c.Valid(pos) ? c.column[pos] : Type{};                     \
        });                                                                   \
    }                                                                         \
    void DownloadQueue::Setter(int pos, Type value) {                         \
        bool changed = false;                                                 \
        {                                                                     \
            std::lock_guard<std::mutex> lock(mutex_);                         \
            if (columns_.Valid(pos) && columns_.column[pos] != value) {       \
                columns_.column[pos] = value;                                 \
                changed = true;                                               \
            }                                                                 \
        }                                                                     \
        if (changed) Changed(counter);                                        \
    }                                                                         \
    Type DownloadQueue::Getter(EntryId id) const {                            \
        return WithColumns([&](const Columns& c) -> Type {                    \
            const int pos = c.IndexOf(id);                                    \
            return pos >= 0 ? c.column[pos] : Type{};                         \
        });                                                                   \
    }                                                                         \
    void DownloadQueue::Setter(EntryId id, Type value) {                      \
        bool changed = false;                                                 \
        {                                                                     \
            std::lock_guard<std::mutex> lock(mutex_);                         \
            const int pos = columns_.IndexOf(id);                             \
            if (pos >= 0 && columns_.column[pos] != value) {                  \
                columns_.column[pos] = value;                                 \
                changed = true;                                               \
            }                                                                 \
        }                                                                     \
        if (changed) Changed(counter);                                        \
    }

// These setters avoid WithColumns because it would count every call as a row change. Done bytes go
// to countChanges_, so progress alone leaves rowChanges_ as it was.
TOLVANE_COLUMN_ACCESS(State, SetState, stateList, DownloadState, rowChanges_)
TOLVANE_COLUMN_ACCESS(Size, SetSize, sizeList, uint64_t, rowChanges_)
TOLVANE_COLUMN_ACCESS(Done, SetDone, doneList, uint64_t, countChanges_)
TOLVANE_COLUMN_ACCESS(Resumable, SetResumable, resumableList, int32_t, rowChanges_)
#undef TOLVANE_COLUMN_ACCESS

std::string DownloadQueue::Url(int pos) const {
    // The text is copied while the lock is held, so it stays usable after the row changes or goes.
    return WithColumns([&](const Columns& c) { return c.Valid(pos) ? c.urlList[pos] : std::string(); });
}

std::string DownloadQueue::Target(int pos) const {
    return WithColumns(
        [&](const Columns& c) { return c.Valid(pos) ? c.targetList[pos] : std::string(); });
}

std::string DownloadQueue::Url(EntryId id) const {
    return WithColumns([&](const Columns& c) {
        const int pos = c.IndexOf(id);
        return pos >= 0 ? c.urlList[pos] : std::string();
    });
}

std::string DownloadQueue::Target(EntryId id) const {
    return WithColumns([&](const Columns& c) {
        const int pos = c.IndexOf(id);
        return pos >= 0 ? c.targetList[pos] : std::string();
    });
}

}  // namespace tolvane
