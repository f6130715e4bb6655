/*
 * Owns the part records through raw pointers: each is held either by a slot or by the retired list
 * until it is deleted here. The Prepare methods reuse or replace a slot's record but reset no
 * values. FreeFinished and FreeRetired delete those whose threads have exited, and AbortAll pushes
 * the remaining ones towards that exit.
 */
#include "engine/state/part_slots.h"

#include "platform/trace.h"

namespace tolvane {
namespace {

// A force-closed record may still have a worker on its way out, and an open dataFile means the
// last transfer has not let go of it; reusing either would mix two transfers.
bool NeedsFreshRecord(PartRecord* record) {
    bool fileOpen;
    {
        std::lock_guard<std::mutex> guard(record->fileMutex);
        fileOpen = record->dataFile != nullptr;
    }
    return record->forceClosed.load() || fileOpen;
}

}  // namespace

PartSlots::~PartSlots() {
    for (int i = 0; i < kPartCount; ++i) {
        PartRecord* record = Slot(i);
        SetSlot(i, nullptr);
        if (record) record->CloseFilesLocked();
        delete record;
    }
    for (PartRecord* record : retired) {
        record->CloseFilesLocked();
        delete record;
    }
    retired.clear();
}

PartRecord* PartSlots::Slot(int i) const {
    std::lock_guard<std::mutex> lock(slotMutex_);
    // An index out of range reads as an empty slot.
    return (i >= 0 && i < kPartCount) ? slots_[i] : nullptr;
}

void PartSlots::SetSlot(int i, PartRecord* record) {
    std::lock_guard<std::mutex> lock(slotMutex_);
    // The record previously in the slot is not freed; the caller must have taken hold of it first.
    if (i >= 0 && i < kPartCount) slots_[i] = record;
}

std::vector<PartSnapshot> PartSlots::Copy(int count) const {
    std::vector<PartSnapshot> parts;
    std::lock_guard<std::mutex> lock(slotMutex_);
    for (int i = 0; i < count && i < kPartCount; ++i) {
        const PartRecord* record = slots_[i];
        // Empty slots are skipped, so positions may differ from slot numbers: with slots 0 and 2
        // filled, slot 2 becomes element 1.
        if (!record) continue;
        PartSnapshot part;
        part.startload = record->startload.load();
        part.endload = record->endload.load();
        part.bytesDone = record->bytesDone.load();
        part.status = record->status.load();
        part.done = record->done.load();
        parts.push_back(part);
    }
    return parts;
}

PartRecord* PartSlots::PrepareMultipart(int slot) {
    PartRecord* record = Slot(slot);
    if (record && NeedsFreshRecord(record)) {
        // Unpublished first: a snapshot copying the slot never meets a freed record.
        SetSlot(slot, nullptr);
        if (record->threadExited.load()) {
            delete record;
            Trace("\npart slot %d freed", slot);
        } else {
            // Its thread may still use the record, so deletion waits for a later FreeRetired.
            retired.push_back(record);
        }
        record = nullptr;
    }
    if (!record) {
        record = new PartRecord();
        SetSlot(slot, record);
    }
    return record;
}

PartRecord* PartSlots::PrepareSingle() {
    PartRecord* record = Slot(0);
    if (record && NeedsFreshRecord(record)) {
        SetSlot(0, nullptr);
        // Retired even if its thread has exited; the next FreeRetired then deletes it.
        retired.push_back(record);
        record = nullptr;
    }
    if (!record) {
        record = new PartRecord();
        SetSlot(0, record);
    }
    return record;
}

void PartSlots::FreeFinished() {
    for (int i = 0; i < kPartCount; ++i) {
        PartRecord* record = Slot(i);
        if (record && record->threadExited.load()) {
            // Copy holds slotMutex_ for its whole pass, so once SetSlot returns no snapshot is
            // still reading this record.
            SetSlot(i, nullptr);
            delete record;
        }
    }
    FreeRetired();
}

void PartSlots::FreeRetired() {
    for (size_t i = 0; i < retired.size();) {
        PartRecord* record = retired[i];
        if (record->threadExited.load()) {
            Trace("\nDeleted part record %d", static_cast<int>(i));
            delete record;
            // Erasing moves the next record to index i, so i advances only when a record is kept.
            retired.erase(retired.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

void PartSlots::AbortAll() {
    for (int i = 0; i < kPartCount; ++i) {
        if (PartRecord* record = Slot(i)) {
            // The flag goes up before the abort, so a worker whose blocked call returns already
            // finds it set.
            record->forceClosed.store(true);
            record->AbortTransfer();
        }
    }
    for (PartRecord* record : retired) {
        record->forceClosed.store(true);
        record->AbortTransfer();
    }
}

}  // namespace tolvane
