/*
 * Keeps settings as lines of a text file that is read afresh on every call, with no copy held in
 * memory. A write reads all lines, changes or appends one setting and hands the whole set to
 * ReplaceFile; no lock spans these steps, so writes must come one at a time. The number loaders go
 * through ReadNumber, which turns unusable text into their defaults.
 */
#include "intake/user_settings.h"

#include <fstream>
#include <vector>

#include "platform/replace_file.h"

namespace tolvane {
namespace {

constexpr const char* kSpeedLimitName = "speed-limit";
constexpr const char* kDownloadsAtOnceName = "downloads-at-once";

// A file that cannot be opened gives no lines, so the first write starts from an empty list. Blank
// lines and the carriage return of CRLF endings are dropped, and a later write does not restore
// them.
std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// The length test comes first so that the index of '=' is inside the line. "speed-limit=" matches
// with an empty value; "speed-limit-x=5" does not match "speed-limit".
bool IsLineOf(const std::string& line, const std::string& name) {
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

// The value must hold no line break, or the next read would see it as two lines.
bool WriteUserSetting(const std::string& programFolder, const std::string& name,
                      const std::string& value) {
    const std::string path = UserSettingsPath(programFolder);
    std::vector<std::string> lines = ReadLines(path);
    bool replaced = false;
    for (std::string& line : lines) {
        // No stop at the first match: repeated lines of one name all get the new value.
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

namespace {

// A setting of decimal digits only, as a number; nullopt for anything else.
std::optional<int64_t> ReadNumber(const std::string& programFolder, const char* name) {
    const std::optional<std::string> text = ReadUserSetting(programFolder, name);
    // Fifteen digits at most stay below 10^15, so the sum below cannot overflow int64_t. A sign or
    // a decimal point makes the whole text invalid.
    if (!text || text->empty() || text->size() > 15) return std::nullopt;
    int64_t value = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

int64_t LoadSpeedLimit(const std::string& programFolder) {
    return ReadNumber(programFolder, kSpeedLimitName).value_or(0);
}

bool SaveSpeedLimit(const std::string& programFolder, int64_t bytesPerSecond) {
    return WriteUserSetting(programFolder, kSpeedLimitName, std::to_string(bytesPerSecond));
}

int LoadDownloadsAtOnce(const std::string& programFolder) {
    const int64_t count = ReadNumber(programFolder, kDownloadsAtOnceName).value_or(1);
    // Compared before narrowing: 4294967298 fails here, where a cast first could have made it 2.
    return count >= 1 && count <= kMaxDownloadsAtOnce ? static_cast<int>(count) : 1;
}

bool SaveDownloadsAtOnce(const std::string& programFolder, int count) {
    return WriteUserSetting(programFolder, kDownloadsAtOnceName, std::to_string(count));
}

}  // namespace tolvane
