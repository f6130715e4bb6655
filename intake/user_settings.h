#pragma once
// settings.txt in the program folder: what the user changes in the window and expects back on
// the next start. One "name=value" line each; names this build does not know are kept as found.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/state/scheduler_state.h"

namespace tolvane {

// <folder>/settings.txt.
std::string UserSettingsPath(const std::string& programFolder);

// The value of name; nullopt when the file or the line is missing.
std::optional<std::string> ReadUserSetting(const std::string& programFolder, const std::string& name);

// Sets name to value, keeping the other lines; the file is replaced whole. False when it could
// not be written.
bool WriteUserSetting(const std::string& programFolder, const std::string& name,
                      const std::string& value);

// The speed limit in bytes per second ("speed-limit"); 0 (none) when missing or not a number.
int64_t LoadSpeedLimit(const std::string& programFolder);
bool SaveSpeedLimit(const std::string& programFolder, int64_t bytesPerSecond);

// How many downloads run at once ("downloads-at-once", 1 to kMaxDownloadsAtOnce); 1 when
// missing or out of range.
int LoadDownloadsAtOnce(const std::string& programFolder);
bool SaveDownloadsAtOnce(const std::string& programFolder, int count);

}  // namespace tolvane
