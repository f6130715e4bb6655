/*
 * Adds up the bytes of a snapshot's copied parts; without parts both sums are 0.
 */
#include "control/view_snapshot.h"

namespace tolvane {

int64_t ViewSnapshot::PartsDone() const {
    int64_t sum = 0;
    for (const PartSnapshot& part : parts) sum += part.bytesDone;
    return sum;
}

int64_t ViewSnapshot::PartsLength() const {
    if (singleConnection) return 0;
    int64_t sum = 0;
    for (const PartSnapshot& part : parts) sum += part.Length();
    return sum;
}

}  // namespace tolvane
