/*
 * Parses Content-Range, picks a validator from the answer's headers and combines both into a
 * verdict on a part's answer. The status is judged first, then range and validator, and the total
 * length last. An empty planned validator or a negative planned size switches off its own check.
 */
#include "engine/part_answer.h"

#include "platform/http/client.h"

namespace tolvane {
namespace {

// Header values this long are not taken as validators, as the probe never took them.
constexpr size_t kLongestValue = 1000;

std::optional<std::string> ShortValue(std::optional<std::string> value) {
    // A value of 999 bytes still passes; one of 1000 counts as absent.
    if (!value || value->size() >= kLongestValue) return std::nullopt;
    return value;
}

}  // namespace

std::optional<int64_t> ContentRangeStart(const std::string& value) {
    size_t at = 0;
    while (at < value.size() && value[at] == ' ') ++at;
    if (value.compare(at, 5, "bytes") != 0) return std::nullopt;
    at += 5;
    while (at < value.size() && (value[at] == ' ' || value[at] == '=')) ++at;
    size_t digits = at;
    int64_t start = 0;
    // Eighteen digits always fit in int64_t. A nineteenth is left unread and then fails the test
    // for '-'.
    while (at < value.size() && value[at] >= '0' && value[at] <= '9' && at - digits < 18) {
        start = start * 10 + (value[at] - '0');
        ++at;
    }
    if (at == digits || at >= value.size() || value[at] != '-') return std::nullopt;
    // "bytes 100-199/800" gives 100; the end of the range is not parsed.
    return start;
}

std::optional<int64_t> ContentRangeTotal(const std::string& value) {
    if (!ContentRangeStart(value)) return std::nullopt;
    size_t at = value.find('/');
    if (at == std::string::npos) return std::nullopt;
    ++at;
    while (at < value.size() && value[at] == ' ') ++at;
    const size_t digits = at;
    int64_t total = 0;
    while (at < value.size() && value[at] >= '0' && value[at] <= '9' && at - digits < 18) {
        total = total * 10 + (value[at] - '0');
        ++at;
    }
    while (at < value.size() && value[at] == ' ') ++at;
    // "*" yields no digits, and anything but spaces after the number leaves at short of the end;
    // both give nullopt.
    if (at == digits || at != value.size()) return std::nullopt;
    return total;
}

std::string FileValidator(const std::optional<std::string>& etag,
                          const std::optional<std::string>& lastModified) {
    if (std::optional<std::string> tag = ShortValue(etag)) {
        // A weak, empty or overlong tag falls through to the date.
        if (!tag->empty() && tag->compare(0, 2, "W/") != 0) return *tag;
    }
    if (std::optional<std::string> date = ShortValue(lastModified)) return *date;
    return std::string();
}

std::string FileValidator(const http::Request& request) {
    return FileValidator(request.Header("ETag"), request.Header("Last-Modified"));
}

PartAnswer JudgePartAnswer(const http::Request& request, int code, int64_t firstByte,
                           const PlannedFile& planned) {
    if (code < 200 || code > 299) return PartAnswer::Refused;
    // A validator the probe saw must come back unchanged, whatever the answer's shape: a server
    // that ignores If-Range sends the new file's ranges under the new validator.
    const bool sameValidator =
        planned.validator.empty() || FileValidator(request) == planned.validator;
    std::optional<std::string> range = request.Header("Content-Range");
    // A malformed Content-Range gives nullopt, which never equals firstByte, so it lands here too.
    // A 200 is turned down even when firstByte is 0.
    if (code != 206 || !range || ContentRangeStart(*range) != firstByte) {
        return sameValidator ? PartAnswer::Refused : PartAnswer::OtherFile;
    }
    if (!sameValidator) return PartAnswer::OtherFile;
    // With a known size, a total of "*" also differs from it and counts as another file.
    if (planned.size >= 0 && ContentRangeTotal(*range) != planned.size) {
        return PartAnswer::OtherFile;
    }
    return PartAnswer::Accepted;
}

}  // namespace tolvane
