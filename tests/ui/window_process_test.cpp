// The window program as separate processes: one copy per user, hand-overs from tolvane-send and
// the command line, a crashed copy that blocks nothing, and SIGTERM closing like Exit.

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/hand_over_sender.h"
#include "platform/ipc/runtime_folder.h"
#include "tests/fixtures/temp_dir.h"

extern char** environ;

namespace tolvane {
namespace {

using namespace std::chrono_literals;

class WindowProcesses {
public:
    WindowProcesses() {
        chmod(runtime.Path().c_str(), 0700);
        mkdir(home.File("Download").c_str(), 0700);
    }

    pid_t Start(const char* program, const std::vector<std::string>& args) {
        std::vector<std::string> env = {"TOLVANE_HOME=" + home.Path(),
                                        "XDG_RUNTIME_DIR=" + runtime.Path(),
                                        "QT_QPA_PLATFORM=offscreen",
                                        "TOLVANE_DEBUG_LOG=" + home.File("log.txt"),
                                        // The first start writes browser manifests below it.
                                        "HOME=" + user.Path()};
        for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = getenv(keep)) env.push_back(std::string(keep) + "=" + value);
        }
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv.data(), envp.data()), 0);
        return pid;
    }

    // The exit code, 128 + signal, or -1 when still running after limit (then killed).
    static int Wait(pid_t pid, std::chrono::seconds limit = 30s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }

    std::string Log() const { return testing::ReadText(home.File("log.txt")); }

    // Processes that hold the instance lock's file open: the window that runs, wherever it was
    // started from (tolvane-send starts it detached).
    std::vector<pid_t> LockHolders() const {
        std::vector<pid_t> pids;
        const std::string lockPath = ipc::LockPath(runtime.Path());
        for (const auto& proc : std::filesystem::directory_iterator("/proc")) {
            const std::string name = proc.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code error;
            for (const auto& fd : std::filesystem::directory_iterator(proc.path() / "fd", error)) {
                std::error_code readError;
                if (std::filesystem::read_symlink(fd.path(), readError) == lockPath) {
                    pids.push_back(static_cast<pid_t>(std::stoi(name)));
                    break;
                }
            }
        }
        return pids;
    }
    // Ends a window program this test started, whatever it became: SIGTERM to it and to every
    // lock holder until it has ended (a copy still handing over as the window closed may take
    // the window's place). Its exit code; -1 when it ran on for 30 s and was killed.
    int EndWindow(pid_t pid) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            kill(pid, SIGTERM);
            for (pid_t holder : LockHolders()) kill(holder, SIGTERM);
            std::this_thread::sleep_for(20ms);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    // Ends every window of this test with SIGTERM and waits until none holds the lock.
    bool EndWindows() {
        return Until([&] {
            std::vector<pid_t> holders = LockHolders();
            for (pid_t pid : holders) kill(pid, SIGTERM);
            return holders.empty();
        });
    }
    std::vector<std::string> PassdataLeft() const {
        std::vector<std::string> left;
        for (const std::string& name : testing::ListFolder(home.Path())) {
            if (name.rfind("passdata", 0) == 0) left.push_back(name);
        }
        return left;
    }

    bool Until(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    bool Listening() { return ipc::ReceiverListening(runtime.Path()); }
    bool Logged(const std::string& piece) {
        return Until([&] { return Log().find(piece) != std::string::npos; });
    }

    testing::TempDir home;
    testing::TempDir runtime;
    testing::TempDir user;
};

TEST(WindowProcessTest, OneCopyPerUserTakesHandOversAndSavesOnSigterm) {
    WindowProcesses p;
    // The command line's words become one URL.
    pid_t first = p.Start(TOLVANE_WINDOW, {"http://127.0.0.1:9/a", "b", "c.zip"});
    ASSERT_TRUE(p.Logged("\nAddModeString : http://127.0.0.1:9/a b c.zip"));
    ASSERT_TRUE(p.Until([&] { return p.Listening(); }));

    // A second start hands its URL over, as tolvane-send does; without one it ends at once.
    pid_t second = p.Start(TOLVANE_WINDOW, {"http://127.0.0.1:9/second.zip"});
    EXPECT_EQ(WindowProcesses::Wait(second, 20s), 0);
    ASSERT_TRUE(p.Logged("\nPassURL http://127.0.0.1:9/second.zip"));
    pid_t bare = p.Start(TOLVANE_WINDOW, {});
    EXPECT_EQ(WindowProcesses::Wait(bare, 20s), 0);

    pid_t send = p.Start(TOLVANE_SEND, {"http://127.0.0.1:9/sent.zip"});
    EXPECT_EQ(WindowProcesses::Wait(send, 20s), 0);
    ASSERT_TRUE(p.Logged("\nPassURL http://127.0.0.1:9/sent.zip"));
    EXPECT_FALSE(testing::FileExists(p.home.File("passdata0.tmp")));

    kill(first, SIGTERM);
    EXPECT_EQ(WindowProcesses::Wait(first, 30s), 0);
    std::string saved = testing::ReadText(p.home.File("savedata.dat"));
    EXPECT_NE(saved.find("http://127.0.0.1:9/a b c.zip"), std::string::npos);
    EXPECT_NE(saved.find("http://127.0.0.1:9/sent.zip"), std::string::npos);
    EXPECT_NE(saved.find("http://127.0.0.1:9/second.zip"), std::string::npos);
}

// SIGTERM, SIGINT or SIGHUP while a Save As is open (the command line's URL has a name too long
// for a file) and a hand-over waits behind it: the dialog ends as cancelled, the hand-over goes
// into the queue, the queue is saved and the program ends with 0.
TEST(WindowProcessTest, ASignalWhileASaveAsIsOpenSavesTheQueueAndEndsWithZero) {
    const std::string longName = std::string(300, 'n');
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        WindowProcesses p;
        pid_t window = p.Start(TOLVANE_WINDOW, {"http://127.0.0.1:9/" + longName + ".zip"});
        ASSERT_TRUE(p.Logged("filePathTest")) << signal;
        ASSERT_TRUE(p.Until([&] { return p.Listening(); })) << signal;
        pid_t send = p.Start(TOLVANE_SEND, {"http://127.0.0.1:9/held.zip"});
        EXPECT_EQ(WindowProcesses::Wait(send, 20s), 0) << signal;
        std::this_thread::sleep_for(300ms);  // the dialog is up by now, whatever the machine
        kill(window, signal);
        EXPECT_EQ(WindowProcesses::Wait(window, 30s), 0) << signal;
        const std::string saved = testing::ReadText(p.home.File("savedata.dat"));
        EXPECT_NE(saved.find("http://127.0.0.1:9/held.zip"), std::string::npos) << signal;
        EXPECT_EQ(saved.find(longName), std::string::npos) << signal;
        EXPECT_TRUE(p.PassdataLeft().empty()) << signal;
    }
}

// Senders race a window that is starting (two cold starts at once among them) and one that is
// closing. Every sender that ended with 0 has its URL in the queue the windows saved, every
// other one said why, and no passdata file is left.
TEST(WindowProcessTest, NoHandedOverUrlIsLostToAStartingOrClosingWindow) {
    WindowProcesses p;
    std::vector<std::string> taken;
    int url = 0;
    auto next = [&] { return "http://127.0.0.1:9/race" + std::to_string(++url) + ".zip"; };
    for (int round = 0; round < 3; ++round) {
        // Cold: a window program with a URL and two senders at once, no window running.
        std::vector<std::pair<pid_t, std::string>> started;
        std::string first = next();
        started.emplace_back(p.Start(TOLVANE_WINDOW, {first}), first);
        for (int i = 0; i < 2; ++i) {
            std::string u = next();
            started.emplace_back(p.Start(TOLVANE_SEND, {u}), u);
        }
        std::string second = next();
        started.emplace_back(p.Start(TOLVANE_WINDOW, {second}), second);
        // The window that won keeps running; every other process ends.
        for (auto& [pid, u] : started) {
            if (u == first || u == second) continue;
            EXPECT_EQ(WindowProcesses::Wait(pid, 30s), 0) << u;
            taken.push_back(u);
        }
        ASSERT_TRUE(p.Until([&] { return p.Listening(); }));
        // Closing: senders while it goes.
        std::vector<pid_t> holders = p.LockHolders();
        ASSERT_EQ(holders.size(), 1u) << "one window";
        std::vector<std::pair<pid_t, std::string>> late;
        for (int i = 0; i < 3; ++i) {
            std::string u = next();
            late.emplace_back(p.Start(TOLVANE_SEND, {u}), u);
            if (i == 0) kill(holders[0], SIGTERM);
        }
        for (auto& [pid, u] : late) {
            EXPECT_EQ(WindowProcesses::Wait(pid, 30s), 0) << u;
            taken.push_back(u);
        }
        for (auto& [pid, u] : started) {
            if (u == first || u == second) {
                EXPECT_EQ(p.EndWindow(pid), 0) << u;
                taken.push_back(u);
            }
        }
        ASSERT_TRUE(p.EndWindows());
    }
    const std::string saved = testing::ReadText(p.home.File("savedata.dat"));
    for (const std::string& u : taken) EXPECT_NE(saved.find(u), std::string::npos) << u;
    EXPECT_TRUE(p.PassdataLeft().empty());
}

TEST(WindowProcessTest, AKilledCopyBlocksNothing) {
    WindowProcesses p;
    pid_t crashed = p.Start(TOLVANE_WINDOW, {});
    ASSERT_TRUE(p.Until([&] { return p.Listening(); }));
    kill(crashed, SIGKILL);
    EXPECT_EQ(WindowProcesses::Wait(crashed, 10s), 128 + SIGKILL);

    pid_t next = p.Start(TOLVANE_WINDOW, {});
    ASSERT_TRUE(p.Until([&] { return p.Listening(); }));
    pid_t send = p.Start(TOLVANE_SEND, {"http://127.0.0.1:9/after.zip"});
    EXPECT_EQ(WindowProcesses::Wait(send, 20s), 0);
    EXPECT_TRUE(p.Logged("\nPassURL http://127.0.0.1:9/after.zip"));
    kill(next, SIGTERM);
    EXPECT_EQ(WindowProcesses::Wait(next, 30s), 0);
}

}  // namespace
}  // namespace tolvane
