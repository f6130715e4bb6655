#pragma once
// One part of the running download as values, copied while the record cannot be freed.

#include <cstdint>

namespace tolvane {

struct PartSnapshot {
    int64_t startload = 0;
    int64_t endload = 0;
    int64_t bytesDone = 0;
    int32_t status = 0;  // 0 running or fine, 1 failed, 100 stopped
    bool done = false;
    int64_t Length() const { return endload - startload + 1; }
};

}  // namespace tolvane
