#pragma once
// Window programs, tolvane-send and the native host as separate processes of a test, in a
// program folder and a runtime folder of the test's own.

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

}  // namespace tolvane
