// The instance lock and the hand-over socket between real processes and threads: who gets the
// lock, what a dead copy leaves behind, which messages reach the handler, and how a stop ends it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ipc/hand_over_listener.h"
#include "platform/ipc/hand_over_sender.h"
#include "platform/ipc/instance_lock.h"
#include "platform/ipc/runtime_folder.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane::ipc {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

// What the handler was given, in order, for a test thread to wait on. It takes kAddUrlMessage
// (answering answer) and refuses any other id.
class Received {
public:
    std::atomic<HandOverReply> answer{HandOverReply::Taken};

    HandOverListener::Handler Handler() {
        return [this](const HandOverMessage& message) {
            if (message.id != kAddUrlMessage) return HandOverReply::Refused;
            std::lock_guard<std::mutex> lock(mutex_);
            messages_.emplace_back(message.first, message.second);
            changed_.notify_all();
            return answer.load();
        };
    }
    // The messages once there are at least count of them, or what came within the limit.
    std::vector<std::pair<int32_t, int32_t>> WaitFor(size_t count, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return messages_.size() >= count; });
        return messages_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<int32_t, int32_t>> messages_;
};

// A raw client, to send what no proper sender would.
int ConnectRaw(const std::string& folder) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string path = SocketPath(folder);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A process of its own that takes the lock and reports through the pipe; it then waits to be
// killed.
pid_t ForkLockHolder(const std::string& folder, int* readyFd) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        InstanceLock lock;
        char answer = lock.TryAcquire(folder) == LockResult::Acquired ? 'y' : 'n';
        if (write(ready[1], &answer, 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    *readyFd = ready[0];
    return pid;
}

TEST(InstanceLock, BusyWhileAnotherProcessHoldsItAndFreeOnceThatOneIsKilled) {
    TempDir run;
    int ready = -1;
    pid_t holder = ForkLockHolder(run.Path(), &ready);
    ASSERT_GT(holder, 0);
    char answer = 0;
    ASSERT_EQ(read(ready, &answer, 1), 1);
    close(ready);
    ASSERT_EQ(answer, 'y');

    InstanceLock second;
    const auto asked = Clock::now();
    EXPECT_EQ(second.TryAcquire(run.Path()), LockResult::Busy);
    EXPECT_LT(Clock::now() - asked, 1s);  // answered, not waited for
    EXPECT_FALSE(second.Held());

    // A crash releases nothing by hand; the kernel does.
    ASSERT_EQ(kill(holder, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_EQ(second.TryAcquire(run.Path()), LockResult::Acquired);
    EXPECT_TRUE(second.Held());
}

TEST(InstanceLock, HeldForTheObjectsLifeAndReleasedWithIt) {
    TempDir run;
    {
        InstanceLock first;
        ASSERT_EQ(first.TryAcquire(run.Path()), LockResult::Acquired);
        InstanceLock other;
        EXPECT_EQ(other.TryAcquire(run.Path()), LockResult::Busy);
        InstanceLock moved = std::move(first);
        EXPECT_FALSE(first.Held());
        EXPECT_EQ(other.TryAcquire(run.Path()), LockResult::Busy);
    }
    InstanceLock later;
    EXPECT_EQ(later.TryAcquire(run.Path()), LockResult::Acquired);
    InstanceLock nowhere;
    EXPECT_EQ(nowhere.TryAcquire(run.File("missing")), LockResult::Failed);
}

TEST(HandOverListener, OnlyTheLockHolderListensAndAStaleSocketDoesNotBlockIt) {
    TempDir run;
    Received received;
    HandOverListener listener;
    InstanceLock lock;
    EXPECT_EQ(listener.Start(run.Path(), lock, received.Handler()), ListenResult::NotLockHolder);
    EXPECT_EQ(SendHandOver(run.Path(), {kAddUrlMessage, 1, 1}), SendResult::NoReceiver);

    // What a killed copy leaves: a bound socket file nobody listens on.
    {
        int dead = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string path = SocketPath(run.Path());
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(bind(dead, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        close(dead);
    }
    EXPECT_EQ(SendHandOver(run.Path(), {kAddUrlMessage, 1, 1}), SendResult::NoReceiver);
    EXPECT_FALSE(ReceiverListening(run.Path()));

    ASSERT_EQ(lock.TryAcquire(run.Path()), LockResult::Acquired);
    ASSERT_EQ(listener.Start(run.Path(), lock, received.Handler()), ListenResult::Listening);
    EXPECT_TRUE(ReceiverListening(run.Path()));
    EXPECT_EQ(SendHandOver(run.Path(), {kAddUrlMessage, 4, 17}), SendResult::Taken);
    auto got = received.WaitFor(1, 5s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::make_pair(4, 17));

    // Its own socket goes with the stop.
    listener.Stop();
    struct stat st;
    EXPECT_NE(lstat(SocketPath(run.Path()).c_str(), &st), 0);
    EXPECT_EQ(SendHandOver(run.Path(), {kAddUrlMessage, 1, 1}), SendResult::NoReceiver);
}

TEST(HandOverListener, HandsOnWholeMessagesInOrderAndTheSenderHearsTheAnswer) {
    TempDir run;
    InstanceLock lock;
    ASSERT_EQ(lock.TryAcquire(run.Path()), LockResult::Acquired);
    Received received;
    HandOverListener listener;
    ASSERT_EQ(listener.Start(run.Path(), lock, received.Handler()), ListenResult::Listening);

    EXPECT_EQ(SendHandOver(run.Path(), {kAddUrlMessage, 3, 25}), SendResult::Taken);
    EXPECT_EQ(SendHandOver(run.Path(), {0x401, 9, 9}), SendResult::Refused);
    EXPECT_EQ(SendHandOver(run.Path(), {0x409, 9, 9}), SendResult::Refused);
    // Too short, then gone: never a message. Too short and waiting: no answer.
    int shortClient = ConnectRaw(run.Path());
    ASSERT_GE(shortClient, 0);
    const auto partial = EncodeMessage({kAddUrlMessage, 8, 8});
    ASSERT_EQ(send(shortClient, partial.data(), 11, MSG_NOSIGNAL), 11);
    shutdown(shortClient, SHUT_WR);
    char answer = 0;
    EXPECT_EQ(recv(shortClient, &answer, 1, 0), 0);
    close(shortClient);
    EXPECT_EQ(SendHandOver(run.Path(), {kAddUrlMessage, -2, 2000}), SendResult::Taken);
    received.answer = HandOverReply::Closing;
    EXPECT_EQ(SendHandOver(run.Path(), {kAddUrlMessage, 5, 0}), SendResult::Closing);

    auto got = received.WaitFor(3, 5s);
    const std::vector<std::pair<int32_t, int32_t>> expected = {{3, 25}, {-2, 2000}, {5, 0}};
    EXPECT_EQ(got, expected);
    // Nothing more trails in later.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(received.WaitFor(4, 0ms), expected);
}

TEST(HandOverListener, AnotherUsersMessageIsNotHeard) {
    // Needs a second user to send from; only root can become one.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
    TempDir run;
    InstanceLock lock;
    ASSERT_EQ(lock.TryAcquire(run.Path()), LockResult::Acquired);
    Received received;
    HandOverListener listener;
    ASSERT_EQ(listener.Start(run.Path(), lock, received.Handler()), ListenResult::Listening);
    // Opened up on purpose, so that only the peer check stands in the way.
    ASSERT_EQ(chmod(run.Path().c_str(), 0711), 0);
    ASSERT_EQ(chmod(SocketPath(run.Path()).c_str(), 0777), 0);

    pid_t stranger = fork();
    if (stranger == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        // Delivered, or cut off when the listener hangs up on it first: either way it got in.
        _exit(SendHandOver(run.Path(), {kAddUrlMessage, 66, 6}) == SendResult::NoReceiver ? 4 : 0);
    }
    ASSERT_GT(stranger, 0);
    int status = 0;
    ASSERT_EQ(waitpid(stranger, &status, 0), stranger);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);  // it got through to the socket...
    EXPECT_EQ(SendHandOver(run.Path(), {kAddUrlMessage, 1, 10}), SendResult::Taken);
    auto got = received.WaitFor(1, 5s);
    ASSERT_EQ(got.size(), 1u);  // ...but only our own message was handed on
    EXPECT_EQ(got[0], std::make_pair(1, 10));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(received.WaitFor(2, 0ms).size(), 1u);
}

TEST(HandOverListener, ASilentClientIsDroppedWithinTheReadLimitAndTheNextMessageStillArrives) {
    TempDir run;
    InstanceLock lock;
    ASSERT_EQ(lock.TryAcquire(run.Path()), LockResult::Acquired);
    Received received;
    HandOverListener listener;
    ASSERT_EQ(listener.Start(run.Path(), lock, received.Handler()), ListenResult::Listening);

    int slow = ConnectRaw(run.Path());
    ASSERT_GE(slow, 0);
    const auto bytes = EncodeMessage({kAddUrlMessage, 6, 6});
    ASSERT_EQ(send(slow, bytes.data(), 5, MSG_NOSIGNAL), 5);
    const auto sent = Clock::now();
    EXPECT_EQ(SendHandOver(run.Path(), {kAddUrlMessage, 7, 70}), SendResult::Taken);

    // The listener hangs up on the slow client: its read ends.
    char sink;
    struct timeval wait = {10, 0};
    setsockopt(slow, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    EXPECT_EQ(recv(slow, &sink, 1, 0), 0);
    const auto dropped = Clock::now() - sent;
    EXPECT_GE(dropped, HandOverListener::kReadLimit - 100ms);
    EXPECT_LT(dropped, HandOverListener::kReadLimit + 3s);
    // Its rest, sent late, is no message.
    send(slow, bytes.data() + 5, 7, MSG_NOSIGNAL);
    close(slow);

    auto got = received.WaitFor(1, 5s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::make_pair(7, 70));
}

TEST(HandOverListener, StopEndsAWaitForConnectionsAndForASlowClientPromptly) {
    TempDir run;
    InstanceLock lock;
    ASSERT_EQ(lock.TryAcquire(run.Path()), LockResult::Acquired);
    Received received;
    {
        HandOverListener idle;
        ASSERT_EQ(idle.Start(run.Path(), lock, received.Handler()), ListenResult::Listening);
        std::this_thread::sleep_for(100ms);  // in its wait for connections by now
        const auto asked = Clock::now();
        idle.Stop();
        EXPECT_LT(Clock::now() - asked, 500ms);
        EXPECT_FALSE(idle.Running());
        idle.Stop();  // twice is harmless
    }

    // Started again after a stop, then ended by its destructor while it waits for a client that
    // sends nothing.
    int silent = -1;
    auto asked = Clock::now();
    {
        HandOverListener busy;
        ASSERT_EQ(busy.Start(run.Path(), lock, received.Handler()), ListenResult::Listening);
        silent = ConnectRaw(run.Path());
        ASSERT_GE(silent, 0);
        std::this_thread::sleep_for(100ms);
        asked = Clock::now();
    }
    EXPECT_LT(Clock::now() - asked, 500ms);
    close(silent);
    EXPECT_TRUE(received.WaitFor(1, 0ms).empty());
}

}  // namespace
}  // namespace tolvane::ipc
