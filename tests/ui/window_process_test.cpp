// The window program as separate processes: one copy per user, hand-overs from tolvane-send and
// the command line, a crashed copy that blocks nothing, and SIGTERM closing like Exit.

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/hand_over_sender.h"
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
                                        "TOLVANE_DEBUG_LOG=" + home.File("log.txt")};
        for (const char* keep : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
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
};

TEST(WindowProcessTest, OneCopyPerUserTakesHandOversAndSavesOnSigterm) {
    WindowProcesses p;
    // The command line's words become one URL.
    pid_t first = p.Start(TOLVANE_WINDOW, {"http://127.0.0.1:9/a", "b", "c.zip"});
    ASSERT_TRUE(p.Logged("\nAddModeString : http://127.0.0.1:9/a b c.zip"));
    ASSERT_TRUE(p.Until([&] { return p.Listening(); }));

    // A second start ends at once and changes nothing.
    pid_t second = p.Start(TOLVANE_WINDOW, {"http://127.0.0.1:9/second.zip"});
    EXPECT_EQ(WindowProcesses::Wait(second, 20s), 0);

    pid_t send = p.Start(TOLVANE_SEND, {"http://127.0.0.1:9/sent.zip"});
    EXPECT_EQ(WindowProcesses::Wait(send, 20s), 0);
    ASSERT_TRUE(p.Logged("\nPassURL http://127.0.0.1:9/sent.zip"));
    EXPECT_FALSE(testing::FileExists(p.home.File("passdata0.tmp")));

    kill(first, SIGTERM);
    EXPECT_EQ(WindowProcesses::Wait(first, 30s), 0);
    std::string saved = testing::ReadText(p.home.File("savedata.dat"));
    EXPECT_NE(saved.find("http://127.0.0.1:9/a b c.zip"), std::string::npos);
    EXPECT_NE(saved.find("http://127.0.0.1:9/sent.zip"), std::string::npos);
    EXPECT_EQ(saved.find("second.zip"), std::string::npos);
    EXPECT_EQ(p.Log().find("second.zip"), std::string::npos);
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
