/*
 * Turns messages, answers and deadlines into bytes and back, so that both ends of the connection
 * share one layout. Integers are built by shifting, low byte first, which makes the result
 * independent of the machine's byte order. The decoders of answers and deadlines check the length
 * before they read and return nothing for input they cannot accept.
 */
#include "platform/ipc/hand_over_message.h"

namespace tolvane::ipc {
namespace {

// 0x40A becomes 0A 04 00 00. Shifting the unsigned copy keeps negative values exact: -1 is four FF
// bytes, and Get turns them back into -1.
void Put(unsigned char* out, int32_t value) {
    const uint32_t bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

int32_t Get(const unsigned char* in) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(in[i]) << (8 * i);
    return static_cast<int32_t>(bits);
}

// The longest start of text within limit bytes that does not split a UTF-8 sequence.
std::string_view CutAtCharacter(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte dropped; while it is a continuation byte (10xxxxxx), the cut
    // would split a character. With limit 255 and a two-byte character at 254 and 255, end moves
    // to 254 and the whole character goes.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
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

std::string EncodeAnswer(const HandOverAnswer& answer) {
    const std::string_view reason = CutAtCharacter(answer.reason, kReasonLimit);
    std::string bytes;
    bytes += static_cast<char>(answer.reply);
    // kReasonLimit is the most one byte can hold; a larger limit would make this length wrap.
    bytes += static_cast<char>(static_cast<unsigned char>(reason.size()));
    bytes += reason;
    return bytes;
}

size_t AnswerBytesNeeded(std::string_view bytes) {
    if (bytes.size() < 2) return 2;
    // Without the cast a length of 200 would be negative where char is signed.
    return 2 + static_cast<unsigned char>(bytes[1]);
}

std::optional<HandOverAnswer> DecodeAnswer(std::string_view bytes, size_t* used) {
    const size_t needed = AnswerBytesNeeded(bytes);
    if (bytes.size() < needed) return std::nullopt;
    const auto kind = static_cast<unsigned char>(bytes[0]);
    // Late has to stay the highest reply: a value added after it would be rejected here.
    if (kind > static_cast<unsigned char>(HandOverReply::Late)) return std::nullopt;
    if (used) *used = needed;
    return HandOverAnswer{static_cast<HandOverReply>(kind),
                          std::string(bytes.substr(2, needed - 2))};
}

std::string EncodeDeadline(const Deadline& deadline) {
    int64_t micros = 0;
    if (deadline) {
        micros = std::chrono::duration_cast<std::chrono::microseconds>(
                     deadline->time_since_epoch())
                     .count();
        if (micros <= 0) micros = 1;  // 0 would mean none; a deadline that far back is past
    }
    std::string bytes(kDeadlineBytes, '\0');
    const auto bits = static_cast<uint64_t>(micros);
    for (int i = 0; i < kDeadlineBytes; ++i) bytes[i] = static_cast<char>(bits >> (8 * i));
    return bytes;
}

std::optional<Deadline> DecodeDeadline(std::string_view payload) {
    if (payload.size() < static_cast<size_t>(kDeadlineBytes)) return std::nullopt;
    uint64_t bits = 0;
    for (int i = 0; i < kDeadlineBytes; ++i) {
        bits |= static_cast<uint64_t>(static_cast<unsigned char>(payload[i])) << (8 * i);
    }
    const auto micros = static_cast<int64_t>(bits);
    // A present result holding an empty deadline: the sender set none. Returning nullopt instead
    // would mean an unreadable payload.
    if (micros == 0) return Deadline{};
    if (micros < 0) return std::nullopt;
    return Deadline{std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::microseconds(micros)))};
}

}  // namespace tolvane::ipc
