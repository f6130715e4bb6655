#pragma once
// A hand-over's payload: the sender's deadline (platform/ipc/hand_over_message.h), then text
// lines: the URL, then at most one each of "Cookie: ", "Referer: ", "User-Agent: " and
// "File-Name: " lines, every line ending in a line feed. It travels only over the socket: the
// headers may hold secrets and are never written to a file or traced.

#include <optional>
#include <string>
#include <string_view>

#include "intake/browser_message.h"
#include "platform/http/entry_headers.h"
#include "platform/ipc/hand_over_message.h"

namespace tolvane {

// What a hand-over brings: the URL (as headers.originUrl) with the request headers a browser gave
// it, and the file name the browser chose (empty when none).
struct HandOverText {
    http::EntryHeaders headers;
    std::string fileName;
};

// The text for request; the values left empty get no line.
std::string EncodeHandOverText(const BrowserRequest& request);
// Nothing when any line breaks the format (unknown or repeated name, control bytes, a value or
// the URL too long, no final line feed).
std::optional<HandOverText> DecodeHandOverText(std::string_view text);

struct HandOverPayload {
    ipc::Deadline deadline;
    HandOverText text;
};

// The whole payload; nothing when it would be longer than the socket takes.
std::optional<std::string> EncodeHandOverPayload(const BrowserRequest& request,
                                                 const ipc::Deadline& deadline);
std::optional<HandOverPayload> DecodeHandOverPayload(std::string_view payload);

}  // namespace tolvane
