#include "intake/name_fit.h"

#include <unistd.h>

#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

constexpr size_t kUsualNameLimit = 255;

// At most `bytes` of text, never ending inside a character.
std::string CutAtCharacter(const std::string& text, size_t bytes) {
    if (text.size() <= bytes) return text;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

size_t TargetNameBudget(const std::string& folder) {
    const long asked = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    const size_t limit = asked > 0 ? static_cast<size_t>(asked) : kUsualNameLimit;
    const size_t suffix = LongestCompanionSuffix();
    return limit > suffix ? limit - suffix : 0;
}

std::optional<std::string> FitFileName(const std::string& name, size_t budget, int number) {
    // The same split as the free-name rule's: a leading dot belongs to the name.
    const size_t dot = name.rfind('.');
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string type = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    const std::string tag = number == 0 ? std::string() : "." + std::to_string(number);
    if (stem.size() + tag.size() + type.size() <= budget) return stem + tag + type;
    if (type.size() + tag.size() >= budget) {
        // A type that leaves no room is cut with the rest.
        stem += type;
        type.clear();
    }
    if (tag.size() >= budget) return std::nullopt;
    const std::string cut = CutAtCharacter(stem, budget - tag.size() - type.size());
    if (cut.empty()) return std::nullopt;
    return cut + tag + type;
}

std::optional<std::string> FitTargetPath(const std::string& path, int number) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::optional<std::string> fitted =
        FitFileName(name, TargetNameBudget(slash == 0 ? "/" : folder), number);
    if (!fitted) return std::nullopt;
    return slash == std::string::npos ? *fitted : path.substr(0, slash + 1) + *fitted;
}

}  // namespace tolvane
