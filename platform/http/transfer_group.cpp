/*
 * Guards a list of raw Transfer pointers with one mutex that stays held across Abort, so Abort
 * must not call back into the group.
 */
#include "platform/http/transfer_group.h"

#include <algorithm>

#include "platform/http/transfer.h"

namespace tolvane::http {

void TransferGroup::Add(Transfer* transfer) {
    std::lock_guard<std::mutex> lock(mutex_);
    members_.push_back(transfer);
    // Checked under the lock Close takes, so a transfer racing with Close is aborted by one or the
    // other.
    if (closed_) transfer->Abort();
}

void TransferGroup::Remove(Transfer* transfer) {
    std::lock_guard<std::mutex> lock(mutex_);
    members_.erase(std::remove(members_.begin(), members_.end(), transfer), members_.end());
}

void TransferGroup::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    for (Transfer* transfer : members_) transfer->Abort();
}

bool TransferGroup::Closed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

}  // namespace tolvane::http
