/*
 * Writes a browser request as lines of text for the hand-over file and reads such a file back into
 * entry headers. Encoding and decoding share the kNames table, and the file work is left to the
 * plain hand-over. The decoder takes nothing on trust: one bad line rejects the whole text.
 */
#include "intake/header_hand_over.h"

#include <array>

#include "intake/hand_over.h"

namespace tolvane {
namespace {

// The order must match the values array in EncodeHeaderPassData, which pairs name and value by
// index.
constexpr std::array<std::string_view, 3> kNames = {"Cookie: ", "Referer: ", "User-Agent: "};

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

std::string EncodeHeaderPassData(const BrowserRequest& request) {
    std::string text = request.url + "\n";
    const std::array<const std::string*, 3> values = {&request.cookie, &request.referrer,
                                                      &request.userAgent};
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (!values[i]->empty()) text += std::string(kNames[i]) + *values[i] + "\n";
    }
    return text;
}

std::optional<http::EntryHeaders> DecodeHeaderPassData(std::string_view text) {
    // The final line feed guarantees that each find in the loop succeeds, so end is always a valid
    // position. It also refuses a text cut off in the middle of a line.
    if (text.empty() || text.back() != '\n') return std::nullopt;
    http::EntryHeaders headers;
    std::array<bool, kNames.size()> seen{};
    bool first = true;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (first) {
            // ValueAccepted alone would let through a URL of exactly 2000 bytes, as well as spaces
            // and tabs; the tests beside it refuse them.
            if (line.size() >= static_cast<size_t>(kPassDataLimit) ||
                !ValueAccepted(line, kPassDataLimit) || line.find_first_of(" \t") != line.npos) {
                return std::nullopt;
            }
            headers.originUrl = std::string(line);
            first = false;
            continue;
        }
        size_t which = 0;
        while (which < kNames.size() && line.substr(0, kNames[which].size()) != kNames[which]) {
            ++which;
        }
        if (which == kNames.size() || seen[which]) return std::nullopt;
        seen[which] = true;
        if (!ValueAccepted(line.substr(kNames[which].size()), kBrowserHeaderLimit)) {
            return std::nullopt;
        }
        // The line is kept whole, name included, as in "Cookie: a=1".
        headers.lines.emplace_back(line);
    }
    return headers;
}

std::optional<HeaderPassData> WriteHeaderPassData(const std::string& programFolder,
                                                  const BrowserRequest& request) {
    const std::string text = EncodeHeaderPassData(request);
    // Tested before writing, so an oversized request leaves no file; the receiver refuses the same
    // lengths.
    if (text.size() >= static_cast<size_t>(kHeaderPassDataLimit)) return std::nullopt;
    std::optional<int32_t> number = WritePassData(programFolder, text);
    if (!number) return std::nullopt;
    return HeaderPassData{*number, static_cast<int32_t>(text.size())};
}

std::optional<http::EntryHeaders> TakeHeaderPassData(const std::string& programFolder,
                                                     int32_t fileNumber, int32_t length) {
    std::optional<std::string> text =
        TakeHandOverBytes(programFolder, fileNumber, length, kHeaderPassDataLimit);
    if (!text) return std::nullopt;
    // By now the file has been read and its deletion attempted, so a text that fails to decode
    // cannot be taken again.
    return DecodeHeaderPassData(*text);
}

}  // namespace tolvane
