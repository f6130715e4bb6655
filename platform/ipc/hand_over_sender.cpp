/*
 * Delivers one message to the running copy and reports what became of it: connect, write head and
 * payload, read the answer, map it to a SendResult. The socket is non-blocking, so waiting happens
 * in poll or in short sleeps, where the time limits apply. Connecting and writing have limits of
 * their own, which giveUpAt can only shorten; the wait for the answer ends by giveUpAt alone, and
 * without one it lasts until the receiver answers or the connection ends.
 */
#include "platform/ipc/hand_over_sender.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/ipc/runtime_folder.h"

namespace tolvane::ipc {
namespace {

using Clock = std::chrono::steady_clock;

// The receiver reads one connection at a time and gives each at most two seconds.
constexpr std::chrono::milliseconds kConnectLimit{5000};
constexpr std::chrono::milliseconds kWriteLimit{2000};

// Without giveUpAt the limit stands. With 2000 ms allowed and giveUpAt 300 ms away, the result is
// the 300 ms point.
Clock::time_point Earlier(Clock::time_point limit, const Deadline& giveUpAt) {
    return giveUpAt && *giveUpAt < limit ? *giveUpAt : limit;
}

// Milliseconds left until deadline for poll: -1 without one, 0 once it passed.
int PollWait(const Deadline& deadline) {
    if (!deadline) return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    if (left <= 0) return 0;
    // The count was rounded down, so 1.6 ms reads as 1 and becomes 2, and poll does not return
    // just short of the deadline. Longer waits are cut to a minute, which fits an int; the callers
    // loop and wait again.
    return left > 60000 ? 60000 : static_cast<int>(left) + 1;
}

bool Passed(const Deadline& deadline) { return deadline && Clock::now() >= *deadline; }

// Owns the descriptor, so every return path closes the connection. It may hold -1 when socket()
// failed; Connect checks for that before use.
class Socket {
public:
    Socket() : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
    ~Socket() {
        if (fd_ >= 0) close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

bool WriteAll(int fd, const char* bytes, size_t size, Clock::time_point deadline) {
    size_t sent = 0;
    while (sent < size) {
        // Sends first and polls only when the buffer is full, so the deadline matters only once
        // the receiver stops reading. A receiver that has closed gives an error here, not SIGPIPE.
        ssize_t n = send(fd, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        if (Passed(deadline)) return false;
        struct pollfd out = {fd, POLLOUT, 0};
        if (poll(&out, 1, PollWait(deadline)) < 0 && errno != EINTR) return false;
    }
    return true;
}

// The receiver's answer; nothing when the connection ended first or time ran out.
std::optional<HandOverAnswer> ReadAnswer(int fd, const Deadline& deadline) {
    std::string bytes;
    for (;;) {
        char chunk[300];
        // Asks for 2 bytes first, then for what the length byte announces: with a 10-byte reason
        // the need grows to 12 and the next read wants 10.
        const size_t want = AnswerBytesNeeded(bytes) - bytes.size();
        ssize_t n = recv(fd, chunk, want < sizeof chunk ? want : sizeof chunk, 0);
        if (n > 0) {
            bytes.append(chunk, static_cast<size_t>(n));
            if (bytes.size() >= AnswerBytesNeeded(bytes)) return DecodeAnswer(bytes);
            continue;
        }
        // The receiver closed without a whole answer, as it does when its responder is dropped.
        if (n == 0) return std::nullopt;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return std::nullopt;
        if (Passed(deadline)) return std::nullopt;
        struct pollfd in = {fd, POLLIN, 0};
        if (poll(&in, 1, PollWait(deadline)) < 0 && errno != EINTR) return std::nullopt;
    }
}

// Refused leaves the switch for the final return, so a value matching no case would also come out
// as Refused.
SendResult ResultOf(HandOverReply reply) {
    switch (reply) {
    case HandOverReply::Taken: return SendResult::Taken;
    case HandOverReply::Closing: return SendResult::Closing;
    case HandOverReply::Listed: return SendResult::Listed;
    case HandOverReply::Full: return SendResult::Full;
    case HandOverReply::Late: return SendResult::Late;
    case HandOverReply::Refused: break;
    }
    return SendResult::Refused;
}

// Taken here means connected.
SendResult Connect(const Socket& socket, const std::string& runtimeFolder,
                   const Deadline& giveUpAt = {}) {
    const std::string path = SocketPath(runtimeFolder);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return SendResult::Failed;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    if (socket.fd() < 0) return SendResult::Failed;
    const auto deadline = Earlier(Clock::now() + kConnectLimit, giveUpAt);
    while (connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // No socket file, or a file that nobody listens on any more, as a crashed copy leaves
        // behind.
        if (errno == ENOENT || errno == ECONNREFUSED) return SendResult::NoReceiver;
        if (errno == EINTR) continue;
        // A full queue of pending connections: the receiver is there but busy.
        if (errno != EAGAIN || std::chrono::steady_clock::now() >= deadline) {
            return SendResult::Failed;
        }
        // poll cannot tell when a place in the queue comes free, so connect is simply tried again.
        // The first try happens even if the deadline has already passed.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return SendResult::Taken;
}

}  // namespace

// For a hand-over, message.first must equal payload.size(): the receiver reads exactly that many
// bytes after the head, and nothing here sets or checks it.
SendOutcome SendHandOver(const std::string& runtimeFolder, const HandOverMessage& message,
                         const std::string& payload, const Deadline& giveUpAt) {
    Socket socket;
    const SendResult connected = Connect(socket, runtimeFolder, giveUpAt);
    if (connected != SendResult::Taken) return {connected, {}};
    const auto head = EncodeMessage(message);
    std::string bytes(head.begin(), head.end());
    bytes += payload;
    if (!WriteAll(socket.fd(), bytes.data(), bytes.size(),
                  Earlier(Clock::now() + kWriteLimit, giveUpAt))) {
        return {SendResult::Failed, {}};
    }
    const std::optional<HandOverAnswer> answer = ReadAnswer(socket.fd(), giveUpAt);
    // The message was fully written by now, so the receiver may have acted on it although the
    // result is Failed.
    if (!answer) return {SendResult::Failed, {}};
    return {ResultOf(answer->reply), answer->reason};
}

// Only a missing or dead socket counts as nobody there. A receiver whose queue stays full makes
// Connect return Failed and still counts as listening, after a wait of up to about five seconds.
bool ReceiverListening(const std::string& runtimeFolder) {
    Socket socket;
    // The receiver sees the connection end without a message and drops it.
    return Connect(socket, runtimeFolder) != SendResult::NoReceiver;
}

}  // namespace tolvane::ipc
