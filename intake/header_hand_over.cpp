#include "intake/header_hand_over.h"

#include <array>

#include "intake/hand_over.h"

namespace tolvane {
namespace {

constexpr std::array<std::string_view, 4> kNames = {"Cookie: ", "Referer: ", "User-Agent: ",
                                                    "File-Name: "};
constexpr size_t kFileNameLine = 3;

// Bytes are read as unsigned so that those from 0x80 on, as in UTF-8, are not mistaken for control
// characters.
bool ValueAccepted(std::string_view value, size_t limit) {
    if (value.empty() || value.size() > limit) return false;
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    }
    return true;
}

}  // namespace

std::string EncodeHandOverText(const BrowserRequest& request) {
    std::string text = request.url + "\n";
    const std::array<const std::string*, 4> values = {&request.cookie, &request.referrer,
                                                      &request.userAgent, &request.fileName};
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (!values[i]->empty()) text += std::string(kNames[i]) + *values[i] + "\n";
    }
    return text;
}

std::optional<HandOverText> DecodeHandOverText(std::string_view text) {
    if (text.empty() || text.back() != '\n') return std::nullopt;
    HandOverText decoded;
    std::array<bool, kNames.size()> seen{};
    bool first = true;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (first) {
            // Blanks may stand in a URL typed by hand (tolvane-send); the add judges the URL.
            if (line.size() >= static_cast<size_t>(kHandOverUrlLimit) ||
                !ValueAccepted(line, kHandOverUrlLimit)) {
                return std::nullopt;
            }
            decoded.headers.originUrl = std::string(line);
            first = false;
            continue;
        }
        size_t which = 0;
        while (which < kNames.size() && line.substr(0, kNames[which].size()) != kNames[which]) {
            ++which;
        }
        if (which == kNames.size() || seen[which]) return std::nullopt;
        seen[which] = true;
        const std::string_view value = line.substr(kNames[which].size());
        const size_t limit = which == kFileNameLine ? kBrowserFileNameLimit : kBrowserHeaderLimit;
        if (!ValueAccepted(value, limit)) return std::nullopt;
        if (which == kFileNameLine) {
            decoded.fileName = std::string(value);
        } else {
            decoded.headers.lines.emplace_back(line);
        }
    }
    return decoded;
}

std::optional<std::string> EncodeHandOverPayload(const BrowserRequest& request,
                                                 const ipc::Deadline& deadline) {
    std::string payload = ipc::EncodeDeadline(deadline) + EncodeHandOverText(request);
    if (payload.size() > static_cast<size_t>(ipc::kPayloadLimit)) return std::nullopt;
    return payload;
}

std::optional<HandOverPayload> DecodeHandOverPayload(std::string_view payload) {
    if (payload.size() > static_cast<size_t>(ipc::kPayloadLimit)) return std::nullopt;
    const std::optional<ipc::Deadline> deadline = ipc::DecodeDeadline(payload);
    if (!deadline) return std::nullopt;
    std::optional<HandOverText> text = DecodeHandOverText(payload.substr(ipc::kDeadlineBytes));
    if (!text) return std::nullopt;
    return HandOverPayload{*deadline, std::move(*text)};
}

}  // namespace tolvane
