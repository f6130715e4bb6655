// A browser's message reaches the native host from outside: whatever the reader accepts must be
// safe to hand over, and must come through the hand-over file unchanged. The file's decoder gets
// the raw bytes as well.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "intake/browser_message.h"
#include "intake/hand_over.h"
#include "intake/header_hand_over.h"

namespace {

bool HasBreak(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tolvane;
    const std::string input(reinterpret_cast<const char*>(data), size);

    if (std::optional<HandOverText> decoded = DecodeHandOverText(input)) {
        if (decoded->headers.originUrl.empty() || HasBreak(decoded->headers.originUrl)) abort();
        for (const std::string& line : decoded->headers.lines) {
            if (HasBreak(line)) abort();
        }
        if (HasBreak(decoded->fileName)) abort();
    }

    // Pieces of up to 5 bytes, as a pipe may deliver them.
    size_t at = 0;
    const BrowserMessage message = ReadBrowserMessage([&](char* buffer, size_t room) -> long {
        const size_t n = std::min({room, size_t{5}, input.size() - at});
        std::memcpy(buffer, input.data() + at, n);
        at += n;
        return static_cast<long>(n);
    });
    if (at > input.size()) abort();
    if (message.error != BrowserMessageError::None || message.ping) return 0;

    const BrowserRequest& request = message.request;
    if (request.url.empty() || request.url.size() >= static_cast<size_t>(kHandOverUrlLimit)) abort();
    for (const std::string* value :
         {&request.url, &request.cookie, &request.referrer, &request.userAgent, &request.fileName}) {
        if (HasBreak(*value) || !IsUtf8(*value)) abort();
    }
    const std::optional<HandOverText> back = DecodeHandOverText(EncodeHandOverText(request));
    if (!back || back->headers.originUrl != request.url) abort();
    if (back->fileName != request.fileName) abort();
    size_t expected = 0;
    for (const std::string* value : {&request.cookie, &request.referrer, &request.userAgent}) {
        if (!value->empty()) ++expected;
    }
    if (back->headers.lines.size() != expected) abort();
    return 0;
}
