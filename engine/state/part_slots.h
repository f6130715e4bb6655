#pragma once
// The records of the running download's connections, by slot, with their life cycle. A slot's
// record is reused in place unless it was force-closed or its data file is still open; then it is
// freed once its thread has exited, or retired until then.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/state/part_record.h"
#include "engine/state/part_snapshot.h"

namespace tolvane {

class PartSlots {
  public:
    PartSlots() = default;
    PartSlots(const PartSlots&) = delete;
    PartSlots& operator=(const PartSlots&) = delete;
    // Frees every record; their threads must have been joined.
    ~PartSlots();

    // Slots the running multipart download uses: eight, more once slow ranges were cut (slot i
    // fetches into <target>i). Set by planning, raised by the monitor when it cuts a range.
    std::atomic<int32_t> rangeCount{kPartCount};

    // Slots change on the thread that starts downloads, and the monitor fills the slot of a new
    // range; readers elsewhere go through this.
    PartRecord* Slot(int i) const;
    void SetSlot(int i, PartRecord* record);
    // The first count slots' parts as values, copied under the lock that SetSlot takes; a record
    // is freed only after it was taken out of its slot, so the copy never reads a freed one.
    std::vector<PartSnapshot> Copy(int count) const;

    // A clean record for a part in slot. A slot the download does not use (used false) is
    // emptied the same way, and nothing is returned.
    PartRecord* PrepareMultipart(int slot, bool used = true);
    // Slot 0 of a single-connection start: a displaced record is retired, never freed under a
    // thread that may still run.
    PartRecord* PrepareSingle();
    // Frees every slot's record whose thread has finished, and the retired ones likewise.
    void FreeFinished();
    void FreeRetired();
    // Asks every record's transfer, slotted or retired, to end now.
    void AbortAll();

    // Records displaced while their threads still ran; touched only by the thread that starts
    // downloads.
    std::vector<PartRecord*> retired;
    // Held by a start while it plans parts and launches workers, so a start that was given up
    // and one that followed it never fill the records at the same time.
    std::mutex planMutex;

  private:
    mutable std::mutex slotMutex_;
    PartRecord* slots_[kMaxRanges] = {};
};

}  // namespace tolvane
