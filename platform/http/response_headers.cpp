/*
 * Collects one header block line by line and answers look-ups from it. The first line gives
 * version and status, and later ones become fields in order of arrival. An empty raw_ is what
 * marks the first line, so Clear() must come before another block is added to the same object.
 */
#include "platform/http/response_headers.h"

#include <cctype>
#include <limits>

namespace tolvane::http {
namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

void ResponseHeaders::AddLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // Has to be read before the appends below, which leave raw_ non-empty even for an empty line.
    bool first = raw_.empty();
    raw_.append(line);
    raw_.append("\r\n");
    if (first) {
        // "HTTP/1.1 206 Partial Content"
        size_t space = line.find(' ');
        version_ = std::string(line.substr(0, space));
        status_ = 0;
        if (space != std::string_view::npos) {
            std::string_view code = line.substr(space + 1, 3);
            // A code cut short, as in "HTTP/1.1 20", leaves the status at 0.
            if (code.size() != 3) return;
            for (char c : code) {
                if (c < '0' || c > '9') {
                    // Drops the digits gathered so far: "20x" gives 0, not 20.
                    status_ = 0;
                    break;
                }
                status_ = status_ * 10 + (c - '0');
            }
        }
        return;
    }
    if (line.empty()) return;
    // A folded line with no field before it has nothing to continue, so it is tried as a field of
    // its own.
    if ((line.front() == ' ' || line.front() == '\t') && !fields_.empty()) {
        // An obsolete folded line continues the previous value.
        fields_.back().second.append(" ").append(Trim(line));
        return;
    }
    size_t colon = line.find(':');
    // A line without a colon stays in raw_ but makes no field.
    if (colon == std::string_view::npos) return;
    fields_.emplace_back(std::string(Trim(line.substr(0, colon))),
                         std::string(Trim(line.substr(colon + 1))));
}

void ResponseHeaders::Clear() {
    raw_.clear();
    version_.clear();
    status_ = 0;
    fields_.clear();
}

std::optional<std::string> ResponseHeaders::Get(std::string_view name) const {
    for (const auto& [fieldName, value] : fields_) {
        if (SameName(fieldName, name)) return value;
    }
    return std::nullopt;
}

std::optional<int64_t> ResponseHeaders::ContentLength() const {
    if (Get("Transfer-Encoding")) return std::nullopt;
    std::optional<std::string> text = Get("Content-Length");
    if (!text || text->empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Tested before multiplying, since signed overflow is undefined. The maximum ends in 7, so
        // a next digit of 8 or 9 lowers the largest value allowed here by one.
        if (value > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace tolvane::http
