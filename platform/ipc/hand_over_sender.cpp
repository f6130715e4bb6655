/*
 * Delivers one message over a Unix stream socket and turns the outcome into a SendResult.
 * SendHandOver connects, writes the encoded bytes and reads one reply byte, stopping at the first
 * step that fails; each step has its own deadline. The socket is non-blocking, so waiting happens
 * in poll or a short sleep and not inside the socket calls, which is what lets the deadlines hold.
 * ReceiverListening uses the connect step alone.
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

// The receiver serves one connection at a time and gives each at most two seconds.
constexpr std::chrono::milliseconds kConnectLimit{5000};
constexpr std::chrono::milliseconds kWriteLimit{2000};
// The answer comes once the receiver has read the message's file; a window that has not
// answered by then is stuck or gone.
constexpr std::chrono::milliseconds kAnswerLimit{5000};

// Owns the descriptor for one scope, so every early return closes it. Copying is deleted because
// two owners would close the same number twice. fd_ is negative when socket() failed; Connect
// checks for that before using it.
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

bool WriteAll(int fd, const unsigned char* bytes, size_t size) {
    const auto deadline = std::chrono::steady_clock::now() + kWriteLimit;
    size_t sent = 0;
    while (sent < size) {
        // MSG_NOSIGNAL turns a receiver that has already closed into an EPIPE error here; without
        // it, SIGPIPE would by default end the process.
        ssize_t n = send(fd, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        // Worked out again on each pass, so repeated or interrupted polls share one limit and do
        // not each get a fresh one.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        struct pollfd out = {fd, POLLOUT, 0};
        if (poll(&out, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
    }
    return true;
}

// The receiver's one byte; nothing when the connection ended first or time ran out.
std::optional<HandOverReply> ReadAnswer(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
    for (;;) {
        unsigned char byte = 0;
        ssize_t n = recv(fd, &byte, 1, 0);
        if (n == 1) {
            // A byte above Closing (2) has no enumerator, so it counts as no answer and
            // SendHandOver reports Failed.
            if (byte > static_cast<unsigned char>(HandOverReply::Closing)) return std::nullopt;
            return static_cast<HandOverReply>(byte);
        }
        if (n == 0) return std::nullopt;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return std::nullopt;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        struct pollfd in = {fd, POLLIN, 0};
        // What poll saw is not looked at: data, a closed connection and a time-out all lead back
        // to recv, which tells them apart.
        if (poll(&in, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            return std::nullopt;
        }
    }
}

// Taken here means connected.
SendResult Connect(const Socket& socket, const std::string& runtimeFolder) {
    const std::string path = SocketPath(runtimeFolder);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The path and its terminating zero must both fit in sun_path (108 bytes on Linux), so 107
    // characters is the longest path that passes. A shortened one would name a different socket.
    if (path.size() >= sizeof address.sun_path) return SendResult::Failed;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    if (socket.fd() < 0) return SendResult::Failed;
    const auto deadline = std::chrono::steady_clock::now() + kConnectLimit;
    while (connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // ECONNREFUSED is what a socket file gives when it has outlived its listener.
        if (errno == ENOENT || errno == ECONNREFUSED) return SendResult::NoReceiver;
        if (errno == EINTR) continue;
        // A full queue of pending connections: the receiver is there but busy.
        if (errno != EAGAIN || std::chrono::steady_clock::now() >= deadline) {
            return SendResult::Failed;
        }
        // There is no pending connect to poll for after EAGAIN, so the call is simply repeated,
        // about 100 times at most within the five seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return SendResult::Taken;
}

}  // namespace

SendResult SendHandOver(const std::string& runtimeFolder, const HandOverMessage& message) {
    Socket socket;
    const SendResult connected = Connect(socket, runtimeFolder);
    if (connected != SendResult::Taken) return connected;
    const auto bytes = EncodeMessage(message);
    if (!WriteAll(socket.fd(), bytes.data(), bytes.size())) return SendResult::Failed;
    const std::optional<HandOverReply> answer = ReadAnswer(socket.fd());
    if (!answer) return SendResult::Failed;
    switch (*answer) {
    case HandOverReply::Taken:
        return SendResult::Taken;
    case HandOverReply::Closing:
        return SendResult::Closing;
    case HandOverReply::Refused:
        break;
    }
    return SendResult::Refused;
}

// Every result but NoReceiver counts as listening, so a receiver whose queue stays full until the
// connect limit is still reported as present.
bool ReceiverListening(const std::string& runtimeFolder) {
    Socket socket;
    // The receiver sees the connection end without a message and drops it.
    return Connect(socket, runtimeFolder) != SendResult::NoReceiver;
}

}  // namespace tolvane::ipc
