// tolvane-send as a process: what it refuses, how it reaches a running copy (a listener held by
// this test in a runtime folder of its own), and what it does when no copy runs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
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

struct SendRun {
    int code = -1;
    std::string err;
};

// Runs the program with TOLVANE_HOME, XDG_RUNTIME_DIR and PATH set for it; -1 when it outlived
// the limit.
SendRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& home, const std::string& runtime, const std::string& path,
                   const TempDir& logs) {
    static int runs = 0;
    const std::string errFile = logs.File("send-err" + std::to_string(++runs));
    pid_t pid = fork();
    if (pid == 0) {
        int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        setenv("TOLVANE_HOME", home.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("PATH", path.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    SendRun run;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            run.err = ReadText(errFile);
            return run;
        }
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return run;
}

// A running copy as far as tolvane-send can tell: the lock and the socket in a runtime folder
// of the test's own, and the hand-overs it was sent.
class SendTest : public ::testing::Test {
protected:
    // The listener's thread uses the members below it: it ends first.
    void TearDown() override { listener_.Stop(); }
    void Listen() {
        ASSERT_EQ(lock_.TryAcquire(runtime_.Path()), ipc::LockResult::Acquired);
        StartListening();
    }
    // A copy between taking the lock and listening.
    void StartListening() {
        ASSERT_EQ(listener_.Start(runtime_.Path(), lock_,
                                  [this](const ipc::HandOverMessage& m, std::string payload,
                                         std::shared_ptr<ipc::HandOverResponder> responder) {
                                      std::lock_guard<std::mutex> guard(mutex_);
                                      const auto decoded = DecodeHandOverPayload(payload);
                                      if (m.id != ipc::kHandOverMessage || !decoded) {
                                          responder->Answer({ipc::HandOverReply::Refused, "?"});
                                          return;
                                      }
                                      // tolvane-send waits as long as it takes: no deadline.
                                      received_.push_back(decoded->deadline
                                                              ? "deadline!"
                                                              : decoded->text.headers.originUrl);
                                      changed_.notify_all();
                                      responder->Answer(answer_);
                                  }),
                  ipc::ListenResult::Listening);
    }
    std::vector<std::string> WaitFor(size_t count) {
        std::unique_lock<std::mutex> guard(mutex_);
        changed_.wait_for(guard, 5s, [&] { return received_.size() >= count; });
        return received_;
    }
    SendRun Send(const std::vector<std::string>& args, const std::string& program = TOLVANE_SEND,
                 const std::string& path = "/usr/bin:/bin") {
        return RunProgram(program, args, home_.Path(), runtime_.Path(), path, logs_);
    }

    TempDir home_, runtime_, logs_;
    ipc::InstanceLock lock_;
    ipc::HandOverListener listener_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> received_;  // the URLs handed over
    ipc::HandOverAnswer answer_{ipc::HandOverReply::Taken, {}};
};

// A folder with a copy of tolvane-send and a stand-in window program beside it that notes its
// arguments (one line per start) and ends.
struct SendBeside {
    SendBeside() {
        std::filesystem::copy_file(TOLVANE_SEND, send);
        chmod(send.c_str(), 0755);
        testing::WriteFile(bin.File("tolvane"), "#!/bin/sh\nPATH=/usr/bin:/bin\nprintf '%s|\\n' \"$@\" >> \"" +
                                                     noted + "\"\n");
        chmod(bin.File("tolvane").c_str(), 0755);
    }
    bool WaitForStart() {
        for (int i = 0; i < 500 && !testing::FileExists(noted); ++i) std::this_thread::sleep_for(10ms);
        return testing::FileExists(noted);
    }
    TempDir bin;
    const std::string send = bin.File("tolvane-send");
    const std::string noted = bin.File("window-args");
};

TEST_F(SendTest, RefusesAnythingButOneUrlShorterThan2000Bytes) {
    Listen();
    const std::vector<std::vector<std::string>> cases = {
        {}, {"http://a/1", "http://a/2"}, {""}, {"http://h/" + std::string(1991, 'x')}};
    for (const auto& args : cases) {
        SendRun run = Send(args);
        EXPECT_EQ(run.code, 2) << args.size();
        EXPECT_FALSE(run.err.empty());
    }
    EXPECT_TRUE(ListFolder(home_.Path()).empty());
    std::this_thread::sleep_for(100ms);
    std::lock_guard<std::mutex> guard(mutex_);
    EXPECT_TRUE(received_.empty());
}

TEST_F(SendTest, HandsTheUrlToTheRunningCopyOverTheSocketAlone) {
    Listen();
    const std::string url = "http://files.example/a b/c.zip?q=\"1\"";
    const std::string longest = "http://h/" + std::string(1990, 'y');
    ASSERT_EQ(longest.size(), 1999u);

    SendRun first = Send({url});
    ASSERT_EQ(first.code, 0) << first.err;
    SendRun second = Send({longest});
    ASSERT_EQ(second.code, 0) << second.err;

    EXPECT_EQ(WaitFor(2), (std::vector<std::string>{url, longest}));
    // Nothing went through the program folder.
    EXPECT_TRUE(ListFolder(home_.Path()).empty());
}

// Every answer but "taken" ends the sender with 1 and the window's reason.
TEST_F(SendTest, EndsOneWithTheReasonOnEveryAnswerButTaken) {
    Listen();
    const ipc::HandOverAnswer cases[] = {
        {ipc::HandOverReply::Listed, "already in the list"},
        {ipc::HandOverReply::Full, "the list is full (100 entries)"},
        {ipc::HandOverReply::Refused, "the Save As for its name was cancelled"},
        {ipc::HandOverReply::Late, "the sender gave up waiting"},
    };
    for (const ipc::HandOverAnswer& answer : cases) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            answer_ = answer;
        }
        SendRun run = Send({"http://h/one.zip"});
        EXPECT_EQ(run.code, 1) << answer.reason;
        EXPECT_EQ(run.err, "tolvane-send: " + answer.reason + "\n");
    }
    EXPECT_EQ(WaitFor(4).size(), 4u);
}

// With no copy running, the sender starts the window (without the URL) and hands the URL to it
// once it listens; the sender ends 0 only on the window's "taken".
TEST_F(SendTest, WithNoCopyRunningStartsTheWindowAndHandsTheUrlOverOnceItListens) {
    SendBeside beside;
    TempDir emptyPath;
    std::filesystem::remove(beside.bin.File("tolvane"));

    // Nothing to start: an error, and nothing left in the program folder.
    SendRun lonely = Send({"http://h/x.zip"}, beside.send, emptyPath.Path());
    EXPECT_EQ(lonely.code, 1);
    EXPECT_NE(lonely.err.find("tolvane"), std::string::npos);
    EXPECT_TRUE(ListFolder(home_.Path()).empty());

    SendBeside started;
    SendRun run;
    std::thread sender([&] { run = Send({"http://h/a b.zip"}, started.send, emptyPath.Path()); });
    ASSERT_TRUE(started.WaitForStart());
    Listen();  // the started window comes up
    sender.join();
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(ReadText(started.noted), "|\n");  // started once, given no URL
    EXPECT_EQ(WaitFor(1), std::vector<std::string>{"http://h/a b.zip"});
    EXPECT_TRUE(ListFolder(home_.Path()).empty());
}

// A copy that holds the lock but does not listen (starting, or closing) is waited for: the URL
// reaches it once it listens, or a new window once it is gone. A window that answers "closing"
// is asked again; one that refuses ends the sender with 1.
TEST_F(SendTest, WaitsForAStartingOrClosingCopyAndEndsOneOnlyOnTaken) {
    SendBeside beside;
    TempDir emptyPath;

    // Starting: it listens half a second after the sender first knocked.
    ASSERT_EQ(lock_.TryAcquire(runtime_.Path()), ipc::LockResult::Acquired);
    SendRun toStarting;
    std::thread sender([&] { toStarting = Send({"http://h/early.zip"}, beside.send, emptyPath.Path()); });
    std::this_thread::sleep_for(500ms);
    StartListening();
    sender.join();
    EXPECT_EQ(toStarting.code, 0) << toStarting.err;
    EXPECT_EQ(WaitFor(1), std::vector<std::string>{"http://h/early.zip"});

    // Closing: it answers "closing", then stops listening and goes; the URL goes to the window
    // started after it.
    {
        std::lock_guard<std::mutex> guard(mutex_);
        answer_ = {ipc::HandOverReply::Closing, "the window is closing"};
    }
    SendRun toClosing;
    sender = std::thread([&] { toClosing = Send({"http://h/late.zip"}, beside.send, emptyPath.Path()); });
    WaitFor(2);
    listener_.Stop();
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(testing::FileExists(beside.noted)) << "no window while the old copy holds the lock";
    lock_.Release();
    ASSERT_TRUE(beside.WaitForStart());
    {
        std::lock_guard<std::mutex> guard(mutex_);
        answer_ = {ipc::HandOverReply::Taken, {}};
        received_.clear();
    }
    Listen();
    sender.join();
    EXPECT_EQ(toClosing.code, 0) << toClosing.err;
    EXPECT_EQ(WaitFor(1), std::vector<std::string>{"http://h/late.zip"});

    // Refused: exit 1 with the reason.
    {
        std::lock_guard<std::mutex> guard(mutex_);
        answer_ = {ipc::HandOverReply::Refused, "the URL was refused"};
    }
    SendRun refused = Send({"http://h/no.zip"}, beside.send, emptyPath.Path());
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("refused"), std::string::npos) << refused.err;
    EXPECT_TRUE(ListFolder(home_.Path()).empty());
}

}  // namespace
}  // namespace tolvane
