// tolvane-native-host as a browser runs it: one framed message on standard input (left open, as
// a browser leaves it), one framed answer on standard output, then it ends. A listener held by
// this test stands for the running window.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "intake/header_hand_over.h"
#include "platform/ipc/hand_over_listener.h"
#include "platform/ipc/instance_lock.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::ListFolder;
using testing::ReadText;
using testing::TempDir;

// Runs the host program as a child process and checks its exit status, its framed answer, its
// error text and what reaches a listener inside the test. Framed puts a four-byte length, in the
// machine's own byte order, before a JSON body; Run feeds those bytes to the child and collects
// the results from files. Test and child meet through runtime_, which Listen uses directly and the
// child gets as XDG_RUNTIME_DIR, so Listen comes before Run wherever a window should be found. The
// listener's callback stores hand-overs under mutex_, and WaitFor reads them back.
std::string Framed(const std::string& body) {
    const uint32_t length = static_cast<uint32_t>(body.size());
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &length, 4);
    return bytes + body;
}

struct HostRun {
    int code = -1;        // -1: it had to be killed
    std::string answer;   // the JSON text of the framed answer; empty when none came
    std::string err;
};

class NativeHostTest : public ::testing::Test {
protected:
    // The listener's thread uses the members below it: it ends first.
    void TearDown() override { listener_.Stop(); }
    void Listen() {
        ASSERT_EQ(lock_.TryAcquire(runtime_.Path()), ipc::LockResult::Acquired);
        ASSERT_EQ(listener_.Start(runtime_.Path(), lock_,
                                  [this](const ipc::HandOverMessage& m, std::string payload,
                                         std::shared_ptr<ipc::HandOverResponder> responder) {
                                      Record(m, payload, std::move(responder));
                                  }),
                  ipc::ListenResult::Listening);
    }
    // Pings are answered at once; a hand-over with answer_, or never while silent_ is set.
    void Record(const ipc::HandOverMessage& m, const std::string& payload,
                std::shared_ptr<ipc::HandOverResponder> responder) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (m.id == ipc::kPingMessage) {
            ++pings_;
            if (!silent_) responder->Answer({ipc::HandOverReply::Taken, {}});
            held_.push_back(std::move(responder));
            return;
        }
        const std::optional<HandOverPayload> decoded = DecodeHandOverPayload(payload);
        if (m.id != ipc::kHandOverMessage || !decoded) {
            responder->Answer({ipc::HandOverReply::Refused, "?"});
            return;
        }
        received_.push_back({decoded->text, decoded->deadline, std::chrono::steady_clock::now()});
        if (!silent_) responder->Answer(answer_);
        held_.push_back(std::move(responder));  // a silent window keeps the connection open
        changed_.notify_all();
    }

    // Writes input into the host's standard input and keeps that pipe open until the host ends.
    HostRun Run(const std::string& input, const std::string& program = TOLVANE_NATIVE_HOST) {
        // The counter goes up here and is reused on the next line, so both files of a run share a
        // number. They stay out of home_, which tests expect to be empty.
        const std::string outFile = logs_.File("out" + std::to_string(++runs_));
        const std::string errFile = logs_.File("err" + std::to_string(runs_));
        int in[2];
        if (pipe(in) != 0) return {};
        pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            // Drops the child's copy of the write end, leaving the parent's as the one that keeps
            // the input open.
            close(in[1]);
            // Output goes to files, not pipes, so the host cannot block on output while the parent
            // only polls for its end.
            dup2(open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            dup2(open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            // Set after the fork, so the test process keeps its own environment.
            setenv("TOLVANE_HOME", home_.Path().c_str(), 1);
            setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
            setenv("PATH", "/nonexistent", 1);
            execl(program.c_str(), program.c_str(), "chrome-extension://x/", nullptr);
            // Reached only when execl fails; the run then shows code 127.
            _exit(127);
        }
        close(in[0]);
        if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
            ADD_FAILURE() << "short write";
        }
        HostRun run;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                // Death by a signal is reported as 128 plus its number, so SIGKILL from elsewhere
                // gives 137 and not -1.
                run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        if (run.code == -1) {
            kill(pid, SIGKILL);
            // Waits without WNOHANG so that the killed child is reaped.
            waitpid(pid, &status, 0);
        }
        // Closed only now: a host that waited for end of input would run into the 30 s deadline.
        close(in[1]);
        const std::string out = ReadText(outFile);
        uint32_t length = 0;
        if (out.size() >= 4) std::memcpy(&length, out.data(), 4);
        // The length must match the rest exactly: {"taken":true} is 14 bytes, so the file must
        // hold 18. Anything missing or extra leaves answer empty.
        if (out.size() >= 4 && length == out.size() - 4) run.answer = out.substr(4);
        run.err = ReadText(errFile);
        return run;
    }

    struct Received {
        HandOverText text;
        ipc::Deadline deadline;
        std::chrono::steady_clock::time_point arrived;
    };
    // Returns a copy after at most 5 s, even if fewer than count arrived, so callers check the
    // size.
    std::vector<Received> WaitFor(size_t count) {
        std::unique_lock<std::mutex> guard(mutex_);
        changed_.wait_for(guard, 5s, [&] { return received_.size() >= count; });
        return received_;
    }

    TempDir home_, runtime_, logs_;
    ipc::InstanceLock lock_;
    ipc::HandOverListener listener_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Received> received_;
    std::vector<std::shared_ptr<ipc::HandOverResponder>> held_;
    ipc::HandOverAnswer answer_{ipc::HandOverReply::Taken, {}};
    bool silent_ = false;
    int pings_ = 0;
    int runs_ = 0;
};

TEST_F(NativeHostTest, HandsTheUrlWithItsHeadersToTheWindowAndSaysTaken) {
    Listen();
    // An extra field the host does not know ("method") is passed over.
    HostRun run = Run(Framed(
        R"({"url":"https://h.example/f.iso","cookie":"s=1","referrer":"https://h.example/",)"
        R"("userAgent":"Browser/2","fileName":"f.iso","method":"GET"})"));
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.answer, R"({"taken":true})");
    std::vector<Received> got = WaitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text.headers.originUrl, "https://h.example/f.iso");
    EXPECT_EQ(got[0].text.headers.lines,
              (std::vector<std::string>{"Cookie: s=1", "Referer: https://h.example/",
                                        "User-Agent: Browser/2"}));
    EXPECT_EQ(got[0].text.fileName, "f.iso");
    // The window is told when the host gives up: still ahead when the message came.
    ASSERT_TRUE(got[0].deadline);
    EXPECT_GT(*got[0].deadline, got[0].arrived);
    // Nothing went through a file.
    EXPECT_TRUE(ListFolder(home_.Path()).empty());

    HostRun ping = Run(Framed(R"({"ping":true})"));
    EXPECT_EQ(ping.code, 0);
    EXPECT_EQ(ping.answer, R"({"connected":true})");
    std::lock_guard<std::mutex> guard(mutex_);
    EXPECT_EQ(pings_, 1);  // asked the window, not answered by itself
}

TEST_F(NativeHostTest, EveryOtherAnswerOfTheWindowBecomesTheExtensionsAnswer) {
    Listen();
    struct Case {
        ipc::HandOverAnswer window;
        std::string answer;
    } cases[] = {
        {{ipc::HandOverReply::Listed, "already in the list"},
         R"({"answer":"listed","reason":"already in the list","taken":false})"},
        {{ipc::HandOverReply::Full, "the list is full (100 entries)"},
         R"x({"answer":"full","reason":"the list is full (100 entries)","taken":false})x"},
        {{ipc::HandOverReply::Refused, "the Save As for its name was cancelled"},
         R"({"answer":"refused","reason":"the Save As for its name was cancelled","taken":false})"},
        {{ipc::HandOverReply::Late, "the sender gave up waiting"},
         R"({"answer":"unavailable","reason":"the window could not take the URL in time","taken":false})"},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            answer_ = c.window;
        }
        HostRun run = Run(Framed(R"({"url":"http://h.example/f.zip"})"));
        EXPECT_EQ(run.code, 1) << c.window.reason;
        EXPECT_EQ(run.answer, c.answer);
    }
}

// A window that takes the message but never answers: the host still answers, "not taken", once
// the budget is spent; a ping to it says "not connected".
TEST_F(NativeHostTest, AWindowThatDoesNotAnswerInTimeGivesUnavailable) {
    Listen();
    {
        std::lock_guard<std::mutex> guard(mutex_);
        silent_ = true;
    }
    HostRun run = Run(Framed(R"({"url":"http://h.example/f.zip","cookie":"s=1"})"));
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_EQ(run.answer,
              R"({"answer":"unavailable","reason":"the window did not answer in time","taken":false})");
    HostRun ping = Run(Framed(R"({"ping":true})"));
    EXPECT_EQ(ping.code, 1);
    EXPECT_EQ(ping.answer,
              R"({"connected":false,"reason":"the window did not answer in time"})");
}

TEST_F(NativeHostTest, BadMessagesGetAReasonAndStatus2AndReachNobody) {
    Listen();
    std::string tooLong(4, '\xff');
    const std::pair<std::string, std::string> cases[] = {
        {tooLong + "{}", "the message is longer than 1 MiB"},
        // Stops short with the pipe left open, as a browser leaves it.
        {Framed("{\"url\":\"http://h/f\"}").substr(0, 9), "the message did not arrive in time"},
        {Framed("{\"url\":\"http://h/\xff\"}"), "the message is not UTF-8"},
        {Framed("{url}"), "the message is not JSON"},
        {Framed(R"({"url":"file:///etc/shadow"})"), "the URL is not an http, https or ftp URL"},
        {Framed(R"({"url":"http://h/f","cookie":"a\r\nX-Evil: 1"})"),
         "a header holds a line break or control byte"},
    };
    for (const auto& [input, reason] : cases) {
        HostRun run = Run(input);
        EXPECT_EQ(run.code, 2) << reason;
        EXPECT_EQ(run.answer, R"({"answer":"refused","reason":")" + reason + R"(","taken":false})");
        EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
    }
    std::this_thread::sleep_for(100ms);
    std::lock_guard<std::mutex> guard(mutex_);
    EXPECT_TRUE(received_.empty());
    EXPECT_TRUE(ListFolder(home_.Path()).empty());
}

TEST_F(NativeHostTest, WithoutAWindowToStartItSaysNotTakenAndLeavesNothing) {
    // A copy of the host alone in a folder, with no window program beside it or on PATH.
    TempDir alone;
    const std::string host = alone.File("tolvane-native-host");
    std::filesystem::copy_file(TOLVANE_NATIVE_HOST, host);
    std::filesystem::permissions(host, std::filesystem::perms::owner_all);
    HostRun run = Run(Framed(R"({"url":"http://h.example/f","cookie":"s=1"})"), host);
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_EQ(run.answer,
              R"({"answer":"unavailable","reason":"no window runs and it could not be started","taken":false})");
    EXPECT_TRUE(ListFolder(home_.Path()).empty());
    HostRun ping = Run(Framed(R"({"ping":true})"), host);
    EXPECT_EQ(ping.code, 1);
    EXPECT_EQ(ping.answer,
              R"({"connected":false,"reason":"no window runs and it could not be started"})");
}

}  // namespace
}  // namespace tolvane
