#pragma once
// What every hand-over shares, sender and receiver alike.

#include <cstdint>
#include <string>

namespace tolvane {

// URLs of this many bytes or more are not handed over.
inline constexpr int32_t kHandOverUrlLimit = 2000;

// Writes all of bytes to fd, going on after interruptions; false when any write fails.
bool WriteAll(int fd, const std::string& bytes);

}  // namespace tolvane
