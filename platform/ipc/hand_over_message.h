#pragma once
// The message another process sends the running copy: a message id and its two parameters, each a
// little-endian signed 32-bit integer, 12 bytes in all.

#include <array>
#include <cstdint>

namespace tolvane::ipc {

// A URL waits in passdata<first>.tmp in the program folder; second is its length in bytes.
inline constexpr int32_t kAddUrlMessage = 0x408;

inline constexpr int kMessageBytes = 12;

struct HandOverMessage {
    int32_t id = 0;
    int32_t first = 0;
    int32_t second = 0;
};

std::array<unsigned char, kMessageBytes> EncodeMessage(const HandOverMessage& message);
HandOverMessage DecodeMessage(const std::array<unsigned char, kMessageBytes>& bytes);

}  // namespace tolvane::ipc
