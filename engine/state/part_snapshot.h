#pragma once
// One part of the running download as values, copied while the record cannot be freed.

#include <cstdint>

namespace tolvane {

// How a part stands: Ok while it runs and once it ended well.
enum class PartState { Ok, Failed, Stopped };

// Where the running start stands: making its first requests, moving bytes, or joining the parts.
enum class RunPhase { Transferring, Connecting, Joining };

struct PartSnapshot {
    int64_t startload = 0;
    int64_t endload = 0;
    int64_t bytesDone = 0;
    PartState status = PartState::Ok;
    bool done = false;
    int64_t Length() const { return endload - startload + 1; }
};

}  // namespace tolvane
