#pragma once
// Window programs, tolvane-send and the native host as separate processes of a test, in a
// program folder and a runtime folder of the test's own.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

    // The test's folders, an offscreen display, the trace in the program folder.
    std::vector<std::string> Environment() const {
        std::vector<std::string> env = {"TOLVANE_HOME=" + home.Path(),
                                        "XDG_RUNTIME_DIR=" + runtime.Path(),
                                        "QT_QPA_PLATFORM=offscreen",
                                        "TOLVANE_DEBUG_LOG=" + home.File("log.txt"),
                                        // The first start writes browser manifests below it.
                                        "HOME=" + user.Path()};
        for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = getenv(keep)) env.push_back(std::string(keep) + "=" + value);
        }
        return env;
    }

    // program with args in the test's environment, its descriptors set up by actions.
    pid_t Spawn(const char* program, const std::vector<std::string>& args,
                const posix_spawn_file_actions_t& actions) const {
        std::vector<std::string> env = Environment();
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, program, &actions, nullptr, argv.data(), envp.data()), 0);
        return pid;
    }

    // Standard error goes to errFile when given.
    pid_t Start(const char* program, const std::vector<std::string>& args,
                const std::string& errFile = {}) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!errFile.empty()) {
            posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        const pid_t pid = Spawn(program, args, actions);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    struct Run {
        int code = -1;       // -1: it had to be killed
        std::string out;     // standard output
        std::string err;     // standard error
    };
    // Runs program to its end with input on standard input, which stays open until then (as a
    // browser leaves the native host's).
    Run RunToEnd(const char* program, const std::vector<std::string>& args,
                 const std::string& input = {}) {
        static int runs = 0;
        const std::string out = logs.File("out" + std::to_string(++runs));
        const std::string err = logs.File("err" + std::to_string(runs));
        int in[2];
        if (pipe(in) != 0) return {};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const pid_t pid = Spawn(program, args, actions);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        if (!input.empty() &&
            write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
            ADD_FAILURE() << "short write";
        }
        Run run;
        run.code = Wait(pid, 60s);
        close(in[1]);
        run.out = testing::ReadText(out);
        run.err = testing::ReadText(err);
        return run;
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
    testing::TempDir logs;  // the programs' output, outside the folders under watch
    testing::TempDir user;  // HOME
};

}  // namespace tolvane
