#pragma once
// The message another process sends the running copy: a message id and its two parameters, each a
// little-endian signed 32-bit integer, 12 bytes in all.

#include <array>
#include <cstdint>

namespace tolvane::ipc {

// A URL waits in passdata<first>.tmp in the program folder; second is its length in bytes.
inline constexpr int32_t kAddUrlMessage = 0x408;
// A URL with the request headers a browser gave it waits in passdata<first>.tmp, second bytes
// long (the format is in intake/header_hand_over.h).
inline constexpr int32_t kAddUrlWithHeadersMessage = 0x409;

inline constexpr int kMessageBytes = 12;

// The running copy's one-byte answer to every message, written once it has dealt with it. A
// sender counts its URL as handed over only on Taken.
enum class HandOverReply : unsigned char {
    Refused = 0,  // not taken, and sending it again will not help (no readable file, unknown id)
    Taken = 1,    // the URL is the window's now: in its arrivals, and its passdata file is gone
    Closing = 2,  // the window is going: try again, later copies will take it
};

struct HandOverMessage {
    int32_t id = 0;
    int32_t first = 0;
    int32_t second = 0;
};

std::array<unsigned char, kMessageBytes> EncodeMessage(const HandOverMessage& message);
HandOverMessage DecodeMessage(const std::array<unsigned char, kMessageBytes>& bytes);

}  // namespace tolvane::ipc
