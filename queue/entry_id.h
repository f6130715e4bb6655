#pragma once
// The name of one queue entry for its whole life in the process: given when the entry enters
// the queue (added, inserted or loaded), kept through moves and re-targets, never given again.
// A position changes whenever rows move; an id does not, so whoever holds one reaches the same
// entry or, once it is gone, none. The queue file does not store ids.

#include <compare>
#include <cstdint>

namespace tolvane {

struct EntryId {
    uint64_t value = 0;  // 0 names no entry

    bool Valid() const { return value != 0; }
    friend auto operator<=>(const EntryId&, const EntryId&) = default;

    // A fresh id, never handed out before in this process (by any queue).
    static EntryId Next();
};

}  // namespace tolvane
