#pragma once
// The Content-Range of an answer to a range request, and the whole file's length an answer to a
// request for its first byte tells.

#include <cstdint>
#include <optional>
#include <string>

namespace tolvane::http {

// The header a request for the file's first byte only carries: the answer then has a body of at
// most one byte, whatever the file's size, and still tells the whole length.
inline constexpr const char* kFirstByteRange = "Range: bytes=0-0";

struct ContentRange {
    int64_t first = 0;
    int64_t last = 0;
    int64_t total = -1;  // -1: "*", the server does not say
};

// "bytes first-last/total" (total may be "*"), with spaces around the unit; nothing for any
// other shape, a range that ends before it starts, or a number of more than 18 digits.
std::optional<ContentRange> ParseContentRange(const std::string& value);

// The whole length an answer to kFirstByteRange tells: for 206, the total of a Content-Range of
// exactly byte 0 with a Content-Length of 1; for any other status (the range ignored), its
// Content-Length. Nothing when the answer does not tell it that way.
std::optional<int64_t> LengthFromFirstByte(int status, std::optional<int64_t> contentLength,
                                           const std::optional<std::string>& contentRange);

// The same for an answer to a request for the file's first headBytes bytes: a 206 must begin at
// byte 0, end within them and carry as many bytes as it says.
std::optional<int64_t> LengthFromHead(int status, std::optional<int64_t> contentLength,
                                      const std::optional<std::string>& contentRange,
                                      int64_t headBytes);

}  // namespace tolvane::http
