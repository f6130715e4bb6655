#include "engine/state/download_ranges.h"

#include <utility>

#include "engine/state/download.h"
#include "platform/trace.h"

namespace tolvane {
namespace {

bool NeedsFreshRecord(PartRecord* record) {
    bool fileOpen;
    {
        std::lock_guard<std::mutex> guard(record->fileMutex);
        fileOpen = record->dataFile != nullptr;
    }
    return record->forceClosed.load() || fileOpen;
}

}  // namespace

PartRecord* DownloadRanges::Slot(int i) const {
    std::lock_guard<std::mutex> lock(slotMutex_);
    return (i >= 0 && i < kMaxRanges) ? slots_[i].get() : nullptr;
}

std::shared_ptr<PartRecord> DownloadRanges::Share(int i) const {
    std::lock_guard<std::mutex> lock(slotMutex_);
    return (i >= 0 && i < kMaxRanges) ? slots_[i] : nullptr;
}

void DownloadRanges::SetSlot(int i, std::shared_ptr<PartRecord> record) {
    std::shared_ptr<PartRecord> displaced;
    if (record) record->download = owner_.weak_from_this();
    {
        std::lock_guard<std::mutex> lock(slotMutex_);
        if (i < 0 || i >= kMaxRanges) return;
        displaced = std::exchange(slots_[i], std::move(record));
    }
    // Dropped outside the lock: the last share closes nothing under it.
}

std::vector<PartSnapshot> DownloadRanges::Copy(int count) const {
    std::vector<PartSnapshot> parts;
    std::lock_guard<std::mutex> lock(slotMutex_);
    for (int i = 0; i < count && i < kMaxRanges; ++i) {
        const PartRecord* record = slots_[i].get();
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

void DownloadRanges::Displace(int slot) {
    std::shared_ptr<PartRecord> record = Share(slot);
    if (!record) return;
    if (!record->threadExited.load()) {
        record->forceClosed.store(true);
        record->AbortTransfer();
    }
    SetSlot(slot, nullptr);
    Trace("\npart slot %d freed", slot);
}

std::shared_ptr<PartRecord> DownloadRanges::Fresh() {
    return std::make_shared<PartRecord>();
}

PartRecord* DownloadRanges::PrepareMultipart(int slot, bool used) {
    PartRecord* record = Slot(slot);
    if (record && (!used || NeedsFreshRecord(record))) {
        Displace(slot);
        record = nullptr;
    }
    if (!record && used) {
        SetSlot(slot, Fresh());
        record = Slot(slot);
    }
    return record;
}

PartRecord* DownloadRanges::PrepareSingle() {
    return PrepareMultipart(0, true);
}

void DownloadRanges::AbortAll() {
    for (int i = 0; i < kMaxRanges; ++i) {
        if (std::shared_ptr<PartRecord> record = Share(i)) {
            record->forceClosed.store(true);
            record->AbortTransfer();
        }
    }
}

}  // namespace tolvane
