#pragma once
// What a browser extension sends the native host: one message of a 32-bit length in the
// machine's byte order, then that many bytes of UTF-8 JSON naming the URL and the request
// headers that go with it. Everything in it comes from outside and is checked before use.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// The largest message body taken.
inline constexpr uint32_t kBrowserMessageLimit = 1024 * 1024;
// The longest value of one header taken (cookies of a busy site fit easily).
inline constexpr size_t kBrowserHeaderLimit = 8192;
// The longest suggested file name taken.
inline constexpr size_t kBrowserFileNameLimit = 1024;

enum class BrowserMessageError {
    None,
    NoLength,        // the input ended within the 4 length bytes
    TooLong,         // the length is over kBrowserMessageLimit
    Truncated,       // the input ended before the body did
    ReadFailed,      // the input could not be read
    TimedOut,        // the input stayed silent before the message was complete
    NotUtf8,         // the body is not valid UTF-8
    NotJson,         // not JSON, or nested too deep
    NotObject,       // JSON, but not an object
    BadField,        // a known field is not a string
    NoUrl,           // no URL, or an empty one
    UrlNotAccepted,  // not an http, https or ftp URL with a host, or it holds control bytes
    UrlTooLong,      // kHandOverUrlLimit bytes or more
    HeaderTooLong,   // a header value or the file name is over its limit
    HeaderLineBreak, // a header value or the file name holds a line break or another control byte
};

// Why the message was refused, in a few words for the extension and the log.
const char* BrowserMessageReason(BrowserMessageError error);

struct BrowserRequest {
    std::string url;
    std::string cookie;     // one Cookie header value; empty when none
    std::string referrer;   // empty when none
    std::string userAgent;  // empty when none
    std::string fileName;   // the name the browser suggests; empty when none
};

struct BrowserMessage {
    BrowserMessageError error = BrowserMessageError::None;
    // {"ping":true} without a URL: the extension asks whether the host is there.
    bool ping = false;
    BrowserRequest request;  // meaningful only without an error
};

// Reads up to size bytes into buffer; 0 at the end of input, kSourceFailed on a read error,
// kSourceTimedOut when it waited too long.
using ByteSource = std::function<long(char* buffer, size_t size)>;
inline constexpr long kSourceFailed = -1;
inline constexpr long kSourceTimedOut = -2;

// Reads one framed message from source, nothing past its end (the browser keeps the input open),
// and checks it.
BrowserMessage ReadBrowserMessage(const ByteSource& source);
// The checks alone, on a body already read.
BrowserMessage ParseBrowserMessage(std::string_view body);

// What became of a URL, as the extension is told.
enum class BrowserAnswer {
    Taken,        // a row of the window's list: the browser drops its download
    Listed,       // a row already had it: the browser drops its download too
    Full,         // the list is full: the browser keeps its download
    Refused,      // the window or the host would not take it: the browser keeps it
    Unavailable,  // no window answered in time: the browser keeps it
};

// A framed answer: the length in the machine's byte order, then the JSON text: {"taken":true},
// or {"taken":false,"answer":"listed"|"full"|"refused"|"unavailable","reason":"..."}.
std::string FrameBrowserAnswer(BrowserAnswer answer, const std::string& reason);
// To a ping: {"connected":true}, or {"connected":false,"reason":"..."}.
std::string FramePingAnswer(bool connected, const std::string& reason = {});

// Whether text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsUtf8(std::string_view text);

}  // namespace tolvane
