#pragma once
// The hand-over of a URL with the request headers a browser gave it. The file step is that of
// the plain hand-over (passdata<N>.tmp, same checks), under its own message id, with text lines:
// the URL, then at most one each of "Cookie: ", "Referer: " and "User-Agent: " lines, every line
// ending in a line feed. The file lives only until the window has read it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "intake/browser_message.h"
#include "platform/http/entry_headers.h"

namespace tolvane {

// Files of this many bytes or more are not taken.
inline constexpr int32_t kHeaderPassDataLimit = 64 * 1024;

// The file's text for request; the headers left empty get no line.
std::string EncodeHeaderPassData(const BrowserRequest& request);
// The URL (as originUrl) and header lines of a file's text; nothing when any line breaks the
// format (unknown or repeated name, control bytes, a URL too long, no final line feed).
std::optional<http::EntryHeaders> DecodeHeaderPassData(std::string_view text);

// Writes the file as WritePassData does; the number and the length to send.
struct HeaderPassData {
    int32_t fileNumber = 0;
    int32_t length = 0;
};
std::optional<HeaderPassData> WriteHeaderPassData(const std::string& programFolder,
                                                  const BrowserRequest& request);

// The receiving side: reads and deletes the file as TakePassData does, then decodes it.
std::optional<http::EntryHeaders> TakeHeaderPassData(const std::string& programFolder,
                                                     int32_t fileNumber, int32_t length);

}  // namespace tolvane
