#pragma once
// What another process sends the running copy: a 12-byte head (a message id and two parameters,
// each a little-endian signed 32-bit integer), for a hand-over followed by its payload in the
// same connection. The answer is a kind byte, a length byte and that many bytes of UTF-8 reason.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::ipc {

// A URL with what goes with it: first is the payload's length in bytes, second is 0. The payload
// is the sender's deadline (EncodeDeadline), then the request's text
// (intake/header_hand_over.h).
inline constexpr int32_t kHandOverMessage = 0x40A;
// Whether a copy is there to take hand-overs; no payload. Answered Taken at once.
inline constexpr int32_t kPingMessage = 0x40B;

inline constexpr int kMessageBytes = 12;
// Payloads of more bytes are refused unread.
inline constexpr int32_t kPayloadLimit = 64 * 1024;
inline constexpr int kDeadlineBytes = 8;
// Reasons are cut to this many bytes (at a character boundary).
inline constexpr size_t kReasonLimit = 255;

// What the running copy made of a message. A sender counts its URL as handed over only on Taken.
enum class HandOverReply : unsigned char {
    Refused = 0,  // not taken, and sending it again will not help; the reason says why
    Taken = 1,    // the URL is a row of the list and in the queue file (a ping: a copy is there)
    Closing = 2,  // the window is going: try again, later copies will take it
    Listed = 3,   // not added: a row already has the URL
    Full = 4,     // not added: the list holds its most entries
    Late = 5,     // not added: the sender's deadline passed first
};

struct HandOverMessage {
    int32_t id = 0;
    int32_t first = 0;
    int32_t second = 0;
};

std::array<unsigned char, kMessageBytes> EncodeMessage(const HandOverMessage& message);
HandOverMessage DecodeMessage(const std::array<unsigned char, kMessageBytes>& bytes);

struct HandOverAnswer {
    HandOverReply reply = HandOverReply::Refused;
    std::string reason;
};

// The answer's bytes; a reason over kReasonLimit is cut.
std::string EncodeAnswer(const HandOverAnswer& answer);
// Nothing while bytes are short of a whole answer or when the kind is unknown; used gives how
// many bytes the answer took.
std::optional<HandOverAnswer> DecodeAnswer(std::string_view bytes, size_t* used = nullptr);
// How many bytes a whole answer starting with these needs (2 until the length byte is there).
size_t AnswerBytesNeeded(std::string_view bytes);

// A sender with a deadline waits this long past it for the answer. A window that made the row in
// time but could not answer it within half of this takes the row back and answers Late, so a row
// never stays behind a sender that reported "not taken".
inline constexpr std::chrono::milliseconds kAnswerGrace{400};

// Deadlines travel as CLOCK_MONOTONIC microseconds (the same clock for every process of the
// machine); 0 means none. steady_clock is that clock on Linux.
using Deadline = std::optional<std::chrono::steady_clock::time_point>;
std::string EncodeDeadline(const Deadline& deadline);
// The first kDeadlineBytes of payload; nothing when it is shorter.
std::optional<Deadline> DecodeDeadline(std::string_view payload);

}  // namespace tolvane::ipc
