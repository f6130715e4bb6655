#pragma once
// The ranges of one download, by slot: records the download owns, shared with the worker thread
// of each, so a record outlives the slot it was taken out of for as long as its thread runs.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/state/part_record.h"
#include "engine/state/part_snapshot.h"

namespace tolvane {

class Download;

class DownloadRanges {
  public:
    // owner is the download the ranges belong to; every record put in a slot reads its stop
    // requests through it.
    explicit DownloadRanges(Download& owner) : owner_(owner) {}
    DownloadRanges(const DownloadRanges&) = delete;
    DownloadRanges& operator=(const DownloadRanges&) = delete;

    // Slots the running multipart download uses: eight, more once slow ranges were cut (slot i
    // fetches into <target>i). Set by planning, raised by the monitor when it cuts a range.
    std::atomic<int32_t> rangeCount{kPartCount};

    // The record in slot i, borrowed: it stays valid while the slot holds it.
    PartRecord* Slot(int i) const;
    // The record in slot i with a share of its ownership, for a thread that works on it.
    std::shared_ptr<PartRecord> Share(int i) const;
    void SetSlot(int i, std::shared_ptr<PartRecord> record);
    // The first count slots' parts as values, copied under the lock that SetSlot takes.
    std::vector<PartSnapshot> Copy(int count) const;

    // A clean record for a part in slot. A slot the download does not use (used false) is
    // emptied the same way, and nothing is returned.
    PartRecord* PrepareMultipart(int slot, bool used = true);
    // Slot 0 of a single-connection start.
    PartRecord* PrepareSingle();
    // Asks every record's transfer to end now.
    void AbortAll();

  private:
    // Takes a record out of its slot. One whose thread still runs is asked to end: nothing of
    // this download waits for it any more, and its share keeps it alive until it has.
    void Displace(int slot);
    std::shared_ptr<PartRecord> Fresh();

    Download& owner_;
    mutable std::mutex slotMutex_;
    std::shared_ptr<PartRecord> slots_[kMaxRanges];
};

}  // namespace tolvane
