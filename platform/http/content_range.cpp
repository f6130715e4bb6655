/*
 * Reads a Content-Range value strictly from left to right with one shared position, then accepts
 * its total as the file's length only if the range and Content-Length agree with what was
 * requested.
 */
#include "platform/http/content_range.h"

namespace tolvane::http {
namespace {

// Any 18-digit number fits in int64_t, whose maximum has 19 digits, so the sum in Number cannot
// overflow.
constexpr size_t kMaxDigits = 18;

std::optional<int64_t> Number(const std::string& text, size_t& at) {
    const size_t begin = at;
    int64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - begin < kMaxDigits) {
        value = value * 10 + (text[at] - '0');
        ++at;
    }
    // A digit still standing here is a nineteenth one: the number is refused, not cut short.
    if (at == begin || (at < text.size() && text[at] >= '0' && text[at] <= '9')) return std::nullopt;
    return value;
}

}  // namespace

std::optional<ContentRange> ParseContentRange(const std::string& value) {
    size_t at = 0;
    while (at < value.size() && value[at] == ' ') ++at;
    // The position is at most the size here, so compare cannot throw; an empty value simply fails
    // to match.
    if (value.compare(at, 5, "bytes") != 0) return std::nullopt;
    at += 5;
    while (at < value.size() && value[at] == ' ') ++at;
    ContentRange range;
    const std::optional<int64_t> first = Number(value, at);
    if (!first || at >= value.size() || value[at++] != '-') return std::nullopt;
    const std::optional<int64_t> last = Number(value, at);
    if (!last || at >= value.size() || value[at++] != '/' || *last < *first) return std::nullopt;
    range.first = *first;
    range.last = *last;
    if (at < value.size() && value[at] == '*') {
        ++at;
    } else {
        const std::optional<int64_t> total = Number(value, at);
        // Positions count from 0, so the total must exceed the last one: "0-0/1" passes, "0-0/0"
        // does not.
        if (!total || *total <= *last) return std::nullopt;
        range.total = *total;
    }
    while (at < value.size() && value[at] == ' ') ++at;
    if (at != value.size()) return std::nullopt;
    return range;
}

std::optional<int64_t> LengthFromFirstByte(int status, std::optional<int64_t> contentLength,
                                           const std::optional<std::string>& contentRange) {
    return LengthFromHead(status, contentLength, contentRange, 1);
}

std::optional<int64_t> LengthFromHead(int status, std::optional<int64_t> contentLength,
                                      const std::optional<std::string>& contentRange,
                                      int64_t headBytes) {
    if (status != 206) return contentLength;
    if (!contentRange || !contentLength) return std::nullopt;
    const std::optional<ContentRange> range = ParseContentRange(*contentRange);
    // A total of "*" stays -1 and is refused here. A file shorter than the request passes: with
    // headBytes 1024, "bytes 0-499/500" and a Content-Length of 500 give 500.
    if (!range || range->first != 0 || range->last >= headBytes || range->total < 1 ||
        *contentLength != range->last + 1)
        return std::nullopt;
    return range->total;
}

}  // namespace tolvane::http
