#pragma once
// One lane's download as the front ends draw it: values copied from the lane, holding nothing
// of its records.

#include <string>
#include <vector>

#include "engine/state/part_snapshot.h"
#include "queue/entry_id.h"

namespace tolvane {

struct RunningDownloadView {
    EntryId entry = {};
    RunPhase phase = RunPhase::Transferring;
    bool singleConnection = false;
    // Its ranges as the slots hold them (one for a single connection), copied only while it
    // transfers: before that the slots may still hold the download before it.
    std::vector<PartSnapshot> ranges;
    double rate = 0.0;  // bytes per second
    // Why its download or start failed, when it said; empty otherwise.
    std::string failReason;
};

}  // namespace tolvane
