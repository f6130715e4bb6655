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
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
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

// What the handler was given, in order, for a test thread to wait on: the payload of each
// kHandOverMessage. It answers answer (with the payload as the reason) unless hold is set, when
// the responders wait for the test; any other id is refused.
class Received {
public:
    std::atomic<HandOverReply> answer{HandOverReply::Taken};
    std::atomic<bool> hold{false};

    HandOverListener::Handler Handler() {
        return [this](const HandOverMessage& message, std::string payload,
                      std::shared_ptr<HandOverResponder> responder) {
            if (message.id != kHandOverMessage) {
                responder->Answer({HandOverReply::Refused, "unknown"});
                return;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            messages_.push_back(payload);
            if (hold.load()) {
                held_.push_back(std::move(responder));
            } else {
                responder->Answer({answer.load(), payload});
            }
            changed_.notify_all();
        };
    }
    // The payloads once there are at least count of them, or what came within the limit.
    std::vector<std::string> WaitFor(size_t count, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return messages_.size() >= count; });
        return messages_;
    }
    std::vector<std::shared_ptr<HandOverResponder>> TakeHeld() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::move(held_);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> messages_;
    std::vector<std::shared_ptr<HandOverResponder>> held_;
};

HandOverMessage HandOverOf(const std::string& payload) {
    return {kHandOverMessage, static_cast<int32_t>(payload.size()), 0};
}

// One hand-over with payload; what the receiver made of it.
SendOutcome Send(const std::string& folder, const std::string& payload,
                 const Deadline& giveUpAt = {}) {
    return SendHandOver(folder, HandOverOf(payload), payload, giveUpAt);
}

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
    EXPECT_EQ(Send(run.Path(), "x").result, SendResult::NoReceiver);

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
    EXPECT_EQ(Send(run.Path(), "x").result, SendResult::NoReceiver);
    EXPECT_FALSE(ReceiverListening(run.Path()));

    ASSERT_EQ(lock.TryAcquire(run.Path()), LockResult::Acquired);
    ASSERT_EQ(listener.Start(run.Path(), lock, received.Handler()), ListenResult::Listening);
    EXPECT_TRUE(ReceiverListening(run.Path()));
    EXPECT_EQ(Send(run.Path(), "four").result, SendResult::Taken);
    auto got = received.WaitFor(1, 5s);
    ASSERT_EQ(got, std::vector<std::string>{"four"});

    // Its own socket goes with the stop.
    listener.Stop();
    struct stat st;
    EXPECT_NE(lstat(SocketPath(run.Path()).c_str(), &st), 0);
    EXPECT_EQ(Send(run.Path(), "x").result, SendResult::NoReceiver);
}

TEST(HandOverListener, HandsOnWholeMessagesInOrderAndTheSenderHearsTheAnswer) {
    TempDir run;
    InstanceLock lock;
    ASSERT_EQ(lock.TryAcquire(run.Path()), LockResult::Acquired);
    Received received;
    HandOverListener listener;
    ASSERT_EQ(listener.Start(run.Path(), lock, received.Handler()), ListenResult::Listening);

    const SendOutcome first = Send(run.Path(), "first");
    EXPECT_EQ(first.result, SendResult::Taken);
    EXPECT_EQ(first.reason, "first");  // the reason travels back whole
    const std::string big(kPayloadLimit, 'b');
    EXPECT_EQ(Send(run.Path(), big).result, SendResult::Taken);
    // Another id, a payload over the limit or of a negative length: refused, the latter two
    // before the handler sees them.
    EXPECT_EQ(SendHandOver(run.Path(), {0x401, 9, 9}).result, SendResult::Refused);
    const SendOutcome tooLong = SendHandOver(run.Path(), {kHandOverMessage, kPayloadLimit + 1, 0},
                                             std::string(kPayloadLimit + 1, 'x'));
    EXPECT_EQ(tooLong.result, SendResult::Refused);
    EXPECT_EQ(tooLong.reason, "the hand-over is too long");
    EXPECT_EQ(SendHandOver(run.Path(), {kHandOverMessage, -2, 0}).result, SendResult::Refused);
    // A head too short, or a payload short of its length, then gone: never a message.
    for (const size_t have : {size_t{11}, size_t{kMessageBytes + 3}}) {
        int shortClient = ConnectRaw(run.Path());
        ASSERT_GE(shortClient, 0);
        const auto head = EncodeMessage({kHandOverMessage, 8, 0});
        std::string bytes(head.begin(), head.end());
        bytes += "12345678";
        ASSERT_EQ(send(shortClient, bytes.data(), have, MSG_NOSIGNAL), static_cast<ssize_t>(have));
        shutdown(shortClient, SHUT_WR);
        char answer = 0;
        EXPECT_EQ(recv(shortClient, &answer, 1, 0), 0) << have;
        close(shortClient);
    }
    EXPECT_EQ(Send(run.Path(), "").result, SendResult::Taken);
    const HandOverReply kinds[] = {HandOverReply::Closing, HandOverReply::Listed,
                                   HandOverReply::Full, HandOverReply::Late};
    const SendResult results[] = {SendResult::Closing, SendResult::Listed, SendResult::Full,
                                  SendResult::Late};
    for (size_t i = 0; i < std::size(kinds); ++i) {
        received.answer = kinds[i];
        EXPECT_EQ(Send(run.Path(), "k" + std::to_string(i)).result, results[i]) << i;
    }

    auto got = received.WaitFor(7, 5s);
    const std::vector<std::string> expected = {"first", big, "", "k0", "k1", "k2", "k3"};
    EXPECT_EQ(got, expected);
    // Nothing more trails in later.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(received.WaitFor(8, 0ms), expected);
}

TEST(HandOverListener, AnswersComeWhenSettledWhileOtherMessagesAreServed) {
    TempDir run;
    InstanceLock lock;
    ASSERT_EQ(lock.TryAcquire(run.Path()), LockResult::Acquired);
    Received received;
    received.hold = true;
    HandOverListener listener;
    ASSERT_EQ(listener.Start(run.Path(), lock, received.Handler()), ListenResult::Listening);

    // A sender without a deadline waits for as long as its answer takes.
    SendOutcome waited;
    std::thread patient([&] { waited = Send(run.Path(), "patient"); });
    ASSERT_EQ(received.WaitFor(1, 10s).size(), 1u);
    // One with a deadline gives up at it; an answer after that reaches nobody and harms nothing.
    const auto giveUp = Clock::now() + 300ms;
    EXPECT_EQ(Send(run.Path(), "hasty", giveUp).result, SendResult::Failed);
    EXPECT_GE(Clock::now(), giveUp);
    // Meanwhile the listener still serves others, here an unknown id.
    EXPECT_EQ(SendHandOver(run.Path(), {0x401, 0, 0}).result, SendResult::Refused);

    ASSERT_EQ(received.WaitFor(2, 10s).size(), 2u);
    std::vector<std::shared_ptr<HandOverResponder>> held = received.TakeHeld();
    ASSERT_EQ(held.size(), 2u);
    std::thread([&] {
        held[0]->Answer({HandOverReply::Listed, "already in the list"});
        held[0]->Answer({HandOverReply::Taken, "twice"});  // only the first counts
        held[1]->Answer({HandOverReply::Taken, {}});
    }).join();
    patient.join();
    EXPECT_EQ(waited.result, SendResult::Listed);
    EXPECT_EQ(waited.reason, "already in the list");

    // A responder dropped unanswered closes the connection: the sender hears no answer.
    SendOutcome dropped;
    std::thread orphan([&] { dropped = Send(run.Path(), "orphan"); });
    ASSERT_EQ(received.WaitFor(3, 10s).size(), 3u);
    received.TakeHeld().clear();
    orphan.join();
    EXPECT_EQ(dropped.result, SendResult::Failed);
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
        _exit(Send(run.Path(), "stranger").result == SendResult::NoReceiver ? 4 : 0);
    }
    ASSERT_GT(stranger, 0);
    int status = 0;
    ASSERT_EQ(waitpid(stranger, &status, 0), stranger);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);  // it got through to the socket...
    EXPECT_EQ(Send(run.Path(), "own").result, SendResult::Taken);
    auto got = received.WaitFor(1, 5s);
    // ...but only our own message was handed on
    EXPECT_EQ(got, std::vector<std::string>{"own"});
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
    const auto bytes = EncodeMessage({kHandOverMessage, 0, 0});
    ASSERT_EQ(send(slow, bytes.data(), 5, MSG_NOSIGNAL), 5);
    const auto sent = Clock::now();
    EXPECT_EQ(Send(run.Path(), "next").result, SendResult::Taken);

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

    EXPECT_EQ(received.WaitFor(1, 5s), std::vector<std::string>{"next"});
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
