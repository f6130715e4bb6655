#pragma once
// The join of a multipart start while its parts are fetched: the monitor feeds it every round,
// so the bytes reach the target (and the disk) along the way, and the end has only the last
// part's rest to copy and little to sync.

#include <cstdint>

#include "engine/state/engine_state.h"
#include "tracking/merge_parts.h"

namespace tolvane {

// New counted bytes of a running part are copied once there are at least this many, so the
// copies stay few and large.
constexpr int64_t kJoinStep = 8 * 1024 * 1024;

class RunningJoin {
  public:
    // For the parts in the engine's slots now; the file ends where the last of them ends.
    explicit RunningJoin(Engine& engine);

    // Copies what each part has counted since the last feed (in steps of kJoinStep), and the
    // whole range of each part whose worker has ended with all of it.
    void Feed();

    // After the last feed: see TargetJoin::Finish. error receives the system's error number.
    MergeResult Finish(int32_t currentIndex, int& error);

  private:
    Engine& engine_;
    TargetJoin join_;
};

}  // namespace tolvane
