#include "intake/disposition_name.h"

#include <sys/stat.h>

#include <cctype>

#include "engine/state/engine_state.h"
#include "intake/file_extension.h"
#include "intake/file_name.h"
#include "intake/free_target.h"
#include "intake/name_fit.h"
#include "platform/trace.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

// The value of parameter `key` (lower case) in a header's ";"-separated parameters: a quoted
// string with its escapes undone, or a token.
std::optional<std::string> Parameter(const std::string& header, const std::string& key) {
    // The search starts at the first ";", which skips the disposition type; a header without one
    // has no parameters.
    size_t at = header.find(';');
    while (at != std::string::npos) {
        size_t begin = at + 1;
        while (begin < header.size() && (header[begin] == ' ' || header[begin] == '\t')) ++begin;
        const size_t equals = header.find('=', begin);
        if (equals == std::string::npos) return std::nullopt;
        std::string name = header.substr(begin, equals - begin);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        // Parameter names match in any letter case, which is why key must be given in lower case.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t v = equals + 1;
        while (v < header.size() && (header[v] == ' ' || header[v] == '\t')) ++v;
        std::string value;
        size_t next;
        if (v < header.size() && header[v] == '"') {
            size_t i = v + 1;
            for (; i < header.size() && header[i] != '"'; ++i) {
                // A backslash makes the next character literal, so an escaped quote does not end
                // the value. One that ends the header is kept as it is.
                if (header[i] == '\\' && i + 1 < header.size()) ++i;
                value += header[i];
            }
            // Searching from the closing quote keeps a ";" inside the quotes part of the value. If
            // the quote is never closed, i is at the end and this finds nothing, which ends the
            // loop.
            next = header.find(';', i);
        } else {
            next = header.find(';', v);
            value = header.substr(v, next == std::string::npos ? std::string::npos : next - v);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.pop_back();
        }
        if (name == key) return value;
        at = next;
    }
    return std::nullopt;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// charset'language'percent-encoded: UTF-8 as it is, ISO-8859-1 widened to UTF-8.
std::optional<std::string> ExtendedValue(const std::string& value) {
    const size_t first = value.find('\'');
    if (first == std::string::npos) return std::nullopt;
    const size_t second = value.find('\'', first + 1);
    if (second == std::string::npos) return std::nullopt;
    std::string charset = LowerCase(value.substr(0, first));
    const bool latin1 = charset == "iso-8859-1";
    // Another charset gives nothing, and DispositionFileName then falls back to the plain
    // parameter.
    if (!latin1 && charset != "utf-8") return std::nullopt;
    std::string decoded;
    for (size_t i = second + 1; i < value.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(value[i]);
        // Both hex digits must be there; otherwise the "%" is kept as an ordinary character, as in
        // a value ending in "%4".
        if (value[i] == '%' && i + 2 < value.size() && HexValue(value[i + 1]) >= 0 &&
            HexValue(value[i + 2]) >= 0) {
            byte = static_cast<unsigned char>(HexValue(value[i + 1]) * 16 + HexValue(value[i + 2]));
            i += 2;
        }
        if (latin1 && byte >= 0x80) {
            // Two bytes hold the values 0x80 to 0xFF: 0xE9 becomes 0xC3 0xA9.
            decoded += static_cast<char>(0xC0 | (byte >> 6));
            decoded += static_cast<char>(0x80 | (byte & 0x3F));
        } else {
            decoded += static_cast<char>(byte);
        }
    }
    return decoded;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the target's name is the one its URL gives (or a free-name variant of it), so that
// nobody chose it: a name from the user, the command line or a browser is kept.
bool NamedByUrl(const std::string& target, const std::string& url) {
    const std::optional<std::string> fromUrl = NameFromUrl(url);
    if (!fromUrl) return false;
    const std::string plain = LowerCase(*fromUrl);
    const std::string name = BaseName(target);
    const size_t budget = TargetNameBudget(target.substr(0, target.size() - name.size()));
    // The URL's name as naming made it: cut to fit, maybe numbered.
    const std::string fitted = FitFileName(plain, budget).value_or(plain);
    for (int number = 0; number < 100; ++number) {
        if (name == FitFileName(fitted, budget, number)) return true;
    }
    return false;
}

// Nothing of the download is on disk yet: no target, no part, no file information. The lock is
// this run's own and moves with the name.
bool NothingFetched(const std::string& target) {
    struct stat st;
    const std::string lock = LockPath(target);
    for (const std::string& path : TrackingSetPaths(target)) {
        // lstat does not follow links, so even a dangling symbolic link counts as something on
        // disk.
        if (path != lock && lstat(path.c_str(), &st) == 0) return false;
    }
    return true;
}

std::shared_ptr<const StartPlan> RunNameStep(DownloadLane& lane, const StartPlan& plan,
                                             const std::string& header) {
    std::optional<std::string> given = DispositionFileName(header);
    if (!given) return nullptr;
    std::optional<std::string> safe = SuppliedFileName(*given);
    if (!safe) return nullptr;
    const std::string name = LowerCase(*safe);
    if (name == BaseName(plan.target)) return nullptr;
    if (!NamedByUrl(plan.target, plan.queuedUrl) || !NothingFetched(plan.target)) return nullptr;

    const size_t slash = plan.target.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : plan.target.substr(0, slash + 1);
    const EntryId entry = lane.CurrentEntry();
    std::optional<std::string> target = lane.queue.WithColumns(
        [&](DownloadQueue::Columns& columns) -> std::optional<std::string> {
            const int index = columns.IndexOf(entry);
            if (!columns.Valid(index) ||
                columns.urlList[static_cast<size_t>(index)] != plan.queuedUrl) {
                return std::nullopt;
            }
            std::optional<std::string> free =
                ChooseFreeTarget(folder + name, plan.queuedUrl, columns, index);
            // Cut to fit, the server's name may be the one the entry has.
            if (free == plan.target) return std::nullopt;
            // Only the name changes: the entry is being started and keeps its state.
            if (free) columns.targetList[static_cast<size_t>(index)] = *free;
            return free;
        });
    if (!target) return nullptr;
    Trace("\nServer names the file : %s", target->c_str());
    lane.NotifyChange();
    return lane.MakePlan(plan.queuedUrl, *target);
}

}  // namespace

std::optional<std::string> DispositionFileName(const std::string& header) {
    if (std::optional<std::string> extended = Parameter(header, "filename*")) {
        if (std::optional<std::string> decoded = ExtendedValue(*extended)) return decoded;
    }
    std::optional<std::string> plain = Parameter(header, "filename");
    if (plain && plain->empty()) return std::nullopt;
    return plain;
}

std::function<std::shared_ptr<const StartPlan>(DownloadLane&, const StartPlan&, const std::string&)>
MakeNameStep() {
    return RunNameStep;
}

}  // namespace tolvane
