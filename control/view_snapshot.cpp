/*
 * Plain sums and a search over the snapshot's own vectors, so an empty list gives 0 or false.
 */
#include "control/view_snapshot.h"

#include <algorithm>

namespace tolvane {

int64_t ViewSnapshot::PartsDone() const {
    int64_t sum = 0;
    for (const PartSnapshot& part : parts) sum += part.bytesDone;
    return sum;
}

int64_t ViewSnapshot::PartsLength() const {
    // Answered before parts is read, so 0 here means an unknown length.
    if (singleConnection) return 0;
    int64_t sum = 0;
    for (const PartSnapshot& part : parts) sum += part.Length();
    return sum;
}

bool ViewSnapshot::IsHeld(EntryId entry) const {
    return std::find(held.begin(), held.end(), entry) != held.end();
}

}  // namespace tolvane
