/*
 * Atomically counts ids up from 1, since 0 names no entry.
 */
#include "queue/entry_id.h"

#include <atomic>

namespace tolvane {

EntryId EntryId::Next() {
    static std::atomic<uint64_t> last{0};
    return EntryId{last.fetch_add(1, std::memory_order_relaxed) + 1};
}

}  // namespace tolvane
