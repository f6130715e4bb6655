#pragma once
// Millisecond clock that wraps at 2^32, like the one the monitor's arithmetic expects.

#include <chrono>
#include <cstdint>

namespace tolvane {

inline uint32_t TickMs() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace tolvane
