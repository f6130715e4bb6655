/*
 * Receives messages from other processes through a Unix socket and passes them to a handler, one
 * connection at a time. Start claims the socket name and launches the thread; Run waits for
 * connections, and Serve reads each one and hands it on with a responder that owns its descriptor.
 * Stop sets stopping_ and writes a byte to a pipe that nothing reads, so every later wait in the
 * thread returns at once. The descriptors and handler_ have no lock: they are set before the
 * thread starts, and the descriptors are closed after it is joined.
 */
#include "platform/ipc/hand_over_listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/ipc/runtime_folder.h"

namespace tolvane::ipc {
namespace {

// Connections beyond these wait in the sender's connect, not in our memory.
constexpr int kBacklog = 4;

// Leaves -1 behind, so a second close does nothing. CloseAll after a half-finished Start and the
// responder's destructor after Answer rely on this.
void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// The kernel recorded these credentials when the client connected, so nothing in the message can
// alter them. A failed query counts as a stranger.
bool FromOurUser(int client) {
    struct ucred peer {};
    socklen_t size = sizeof peer;
    if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    return size == sizeof peer && peer.uid == geteuid();
}

}  // namespace

HandOverResponder::~HandOverResponder() { CloseFd(client_); }

// With two threads answering at once, the lock lets the first one send and set client_ to -1; the
// second finds it negative and returns.
void HandOverResponder::Answer(const HandOverAnswer& answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (client_ < 0) return;
    const std::string bytes = EncodeAnswer(answer);
    // MSG_NOSIGNAL turns a sender that has hung up into an ignored error; without it SIGPIPE would
    // by default end the whole process.
    [[maybe_unused]] ssize_t sent = send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    CloseFd(client_);
}

HandOverListener::~HandOverListener() { Stop(); }

ListenResult HandOverListener::Start(const std::string& runtimeFolder, const InstanceLock& lock,
                                     Handler handler) {
    if (!lock.Held()) return ListenResult::NotLockHolder;
    if (Running()) return ListenResult::Failed;

    const std::string path = SocketPath(runtimeFolder);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The terminating null must fit too: with Linux's 108-byte sun_path the longest usable path
    // has 107 bytes.
    if (path.size() >= sizeof address.sun_path) return ListenResult::Failed;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    // We hold the lock, so a socket with our name is a dead copy's leftover. Anything else there
    // is not ours to remove.
    struct stat st;
    // lstat does not follow a symbolic link, so a link under our name is refused as no socket,
    // even if it points to one.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || unlink(path.c_str()) != 0) return ListenResult::Failed;
    } else if (errno != ENOENT) {
        return ListenResult::Failed;
    }

    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int wake[2];
    if (listenFd_ < 0 || pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        CloseAll();
        return ListenResult::Failed;
    }
    // Stored only now because wake is uninitialised when either call above fails, and CloseAll
    // must not close stray numbers.
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    if (bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        CloseAll();
        return ListenResult::Failed;
    }
    // Set only once bind has created the file, so Stop does not go looking for a socket this
    // object never made.
    socketPath_ = path;
    if (stat(path.c_str(), &st) != 0 || listen(listenFd_, kBacklog) != 0) {
        unlink(path.c_str());
        socketPath_.clear();
        CloseAll();
        return ListenResult::Failed;
    }
    // Device and inode identify the file itself, which lets Stop tell it from a newer socket under
    // the same path.
    socketDevice_ = st.st_dev;
    socketInode_ = st.st_ino;

    // The handler is in place and stopping_ is reset before the thread exists, so Run sees both,
    // also on a Start that follows a Stop.
    handler_ = std::move(handler);
    stopping_.store(false);
    thread_ = std::thread([this] { Run(); });
    return ListenResult::Listening;
}

void HandOverListener::Stop() {
    if (thread_.joinable()) {
        stopping_.store(true);
        const char byte = 1;
        // The pipe cannot be full: only Stop writes to it, once.
        if (write(wakeWrite_, &byte, 1) < 0) {
            // The thread still sees stopping_ within its next wake-up; nothing else to do.
        }
        // The join must come before CloseAll: the thread still polls these descriptors, and a
        // closed number could be reused for some other file.
        thread_.join();
    }
    // Only the socket we bound goes: a later copy may already have put its own in its place.
    if (!socketPath_.empty()) {
        struct stat st;
        if (lstat(socketPath_.c_str(), &st) == 0 && st.st_dev == socketDevice_ &&
            st.st_ino == socketInode_) {
            unlink(socketPath_.c_str());
        }
        socketPath_.clear();
    }
    CloseAll();
}

void HandOverListener::CloseAll() {
    CloseFd(listenFd_);
    CloseFd(wakeRead_);
    CloseFd(wakeWrite_);
}

void HandOverListener::Run() {
    while (!stopping_.load()) {
        struct pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        int ready = poll(fds, 2, -1);
        if (ready < 0) {
            if (errno != EINTR) PauseAfterError();
            continue;
        }
        // Checked before the listening socket, so a stop wins over connections that are still
        // queued.
        if (fds[1].revents != 0) break;
        if ((fds[0].revents & POLLIN) == 0) {
            if (fds[0].revents != 0) PauseAfterError();
            continue;
        }
        // The listening socket is non-blocking, so a connection that vanished after poll gives an
        // error here instead of holding the thread. The client needs its own SOCK_NONBLOCK because
        // Linux does not pass the flag on.
        int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            // Gone before we took it, or interrupted: simply wait again. Out of descriptors and
            // the like would repeat at once, so those wait a little.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR &&
                errno != ECONNABORTED) {
                PauseAfterError();
            }
            continue;
        }
        Serve(client);
    }
}

void HandOverListener::Serve(int client) {
    // Made before any check, so each early return below closes the client through the responder's
    // destructor.
    auto responder = std::make_shared<HandOverResponder>(client);
    if (!FromOurUser(client)) return;
    // One deadline covers head and payload: a client that takes 1500 ms over its head has 500 ms
    // left for the rest.
    const auto deadline = std::chrono::steady_clock::now() + kReadLimit;
    std::array<unsigned char, kMessageBytes> bytes{};
    if (!ReadBytes(client, bytes.data(), bytes.size(), deadline)) return;
    const HandOverMessage message = DecodeMessage(bytes);
    std::string payload;
    if (message.id == kHandOverMessage) {
        // The sign is tested before the cast to size_t, where -1 would become an enormous size.
        // 65536 bytes pass, 65537 are refused.
        if (message.first < 0 || message.first > kPayloadLimit) {
            responder->Answer({HandOverReply::Refused, "the hand-over is too long"});
            return;
        }
        payload.resize(static_cast<size_t>(message.first));
        if (!ReadBytes(client, reinterpret_cast<unsigned char*>(payload.data()), payload.size(),
                       deadline)) {
            return;
        }
    }
    if (!handler_) {
        responder->Answer({HandOverReply::Refused, "nobody takes hand-overs"});
        return;
    }
    handler_(message, std::move(payload), std::move(responder));
}

bool HandOverListener::ReadBytes(int client, unsigned char* bytes, size_t size,
                                 std::chrono::steady_clock::time_point deadline) {
    size_t have = 0;
    while (have < size) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Whole milliseconds only, so less than one left counts as over. This also keeps a
        // negative value from poll, which would take it as no time limit.
        if (left.count() <= 0 || stopping_.load()) return false;
        struct pollfd fds[2] = {{client, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        int ready = poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fds[1].revents != 0) return false;
        if (fds[0].revents == 0) continue;
        // Asks for no more than is missing, so payload bytes that arrive with the head stay in the
        // socket for the next call. A hang-up also lands here: recv yields what is still buffered,
        // then 0.
        ssize_t got = recv(client, bytes + have, size - have, 0);
        if (got > 0) {
            have += static_cast<size_t>(got);
        } else if (got == 0) {
            return false;  // hung up early
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
    }
    return true;
}

void HandOverListener::PauseAfterError() {
    // Waiting on the pipe instead of sleeping lets Stop cut the pause short.
    struct pollfd wake = {wakeRead_, POLLIN, 0};
    poll(&wake, 1, 100);  // a failed wait is only a shorter pause
}

}  // namespace tolvane::ipc
