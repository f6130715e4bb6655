/*
 * Keeps user settings as text lines that are read afresh from the file on each call; nothing is
 * cached between calls. Reading scans for the wanted name, while writing loads the lines, changes
 * or appends one setting and hands the whole list to ReplaceFile. The speed limit functions are a
 * numeric layer on top of this.
 */
#include "intake/user_settings.h"

#include <fstream>
#include <vector>

#include "platform/replace_file.h"

namespace tolvane {
namespace {

constexpr const char* kSpeedLimitName = "speed-limit";

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Empty lines are dropped here, so they also vanish from the file at the next write.
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

bool IsLineOf(const std::string& line, const std::string& name) {
    // The size test keeps the index of '=' in range. Requiring '=' right after the name stops
    // "speed-limit" from matching "speed-limit2=5".
    return line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
           line[name.size()] == '=';
}

}  // namespace

std::string UserSettingsPath(const std::string& programFolder) {
    return programFolder + "/settings.txt";
}

std::optional<std::string> ReadUserSetting(const std::string& programFolder, const std::string& name) {
    for (const std::string& line : ReadLines(UserSettingsPath(programFolder))) {
        if (IsLineOf(line, name)) return line.substr(name.size() + 1);
    }
    return std::nullopt;
}

bool WriteUserSetting(const std::string& programFolder, const std::string& name,
                      const std::string& value) {
    const std::string path = UserSettingsPath(programFolder);
    std::vector<std::string> lines = ReadLines(path);
    bool replaced = false;
    for (std::string& line : lines) {
        // Each line of this name gets the new value, so duplicates agree and the reader, which
        // takes the first match, sees the change.
        if (!IsLineOf(line, name)) continue;
        line = name + "=" + value;
        replaced = true;
    }
    if (!replaced) lines.push_back(name + "=" + value);
    return ReplaceFile(path, [&](FILE* out) {
        for (const std::string& line : lines) {
            if (std::fprintf(out, "%s\n", line.c_str()) < 0) return false;
        }
        return true;
    });
}

int64_t LoadSpeedLimit(const std::string& programFolder) {
    const std::optional<std::string> text = ReadUserSetting(programFolder, kSpeedLimitName);
    // Fifteen digits at most keep the sum below 10^15, far inside int64_t, so the loop needs no
    // overflow test.
    if (!text || text->empty() || text->size() > 15) return 0;
    int64_t value = 0;
    for (char c : *text) {
        // A sign, a space or a decimal point makes the whole value count as no limit.
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool SaveSpeedLimit(const std::string& programFolder, int64_t bytesPerSecond) {
    // The value reads back unchanged from 0 to 999999999999999; LoadSpeedLimit turns anything
    // outside that range into 0.
    return WriteUserSetting(programFolder, kSpeedLimitName, std::to_string(bytesPerSecond));
}

}  // namespace tolvane
