/*
 * Turns a message into its fixed 12 bytes and back, building each integer by shifts so that
 * neither the machine's byte order nor struct padding shows in the layout.
 */
#include "platform/ipc/hand_over_message.h"

namespace tolvane::ipc {
namespace {

void Put(unsigned char* out, int32_t value) {
    // Unsigned, so the shifts below move plain bits for negative values too: 0x409 goes out as 09
    // 04 00 00, and -1 as four FF bytes.
    const uint32_t bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

int32_t Get(const unsigned char* in) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(in[i]) << (8 * i);
    return static_cast<int32_t>(bits);
}

}  // namespace

std::array<unsigned char, kMessageBytes> EncodeMessage(const HandOverMessage& message) {
    std::array<unsigned char, kMessageBytes> bytes{};
    Put(bytes.data(), message.id);
    Put(bytes.data() + 4, message.first);
    Put(bytes.data() + 8, message.second);
    return bytes;
}

HandOverMessage DecodeMessage(const std::array<unsigned char, kMessageBytes>& bytes) {
    return HandOverMessage{Get(bytes.data()), Get(bytes.data() + 4), Get(bytes.data() + 8)};
}

}  // namespace tolvane::ipc
