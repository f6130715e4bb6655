#pragma once
// tolvane-cli run as a child process with its output in files, for the process tests.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/temp_dir.h"

namespace tolvane::testing {

struct CliRun {
    pid_t pid = -1;
    std::string out;
    std::string err;
};

struct CliLimits {
    // RLIMIT_FSIZE of the process: no file it writes can grow past this (0: no limit). The
    // kernel refuses the bytes past it, as a full disk would.
    rlim_t fileSize = 0;
};

inline CliRun StartCli(const TempDir& logs, const std::vector<std::string>& args,
                       CliLimits limits = {}) {
    static int runs = 0;
    CliRun run;
    ++runs;
    run.out = logs.File("out" + std::to_string(runs));
    run.err = logs.File("err" + std::to_string(runs));
    run.pid = fork();
    if (run.pid == 0) {
        int out = open(run.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(run.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        setenv("TOLVANE_HOME", logs.Path().c_str(), 1);
        if (limits.fileSize != 0) {
            struct rlimit limit = {limits.fileSize, limits.fileSize};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(TOLVANE_CLI));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(TOLVANE_CLI, argv.data());
        _exit(127);
    }
    return run;
}

// The exit code (128 + signal when killed), or -1 when the process outlived the limit.
inline int WaitCli(const CliRun& run, std::chrono::seconds limit = std::chrono::seconds(120)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        pid_t done = waitpid(run.pid, &status, WNOHANG);
        if (done == run.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(run.pid, SIGKILL);
    waitpid(run.pid, &status, 0);
    return -1;
}

inline int RunCli(const TempDir& logs, const std::vector<std::string>& args,
                  std::string* err = nullptr, std::string* out = nullptr, CliLimits limits = {}) {
    CliRun run = StartCli(logs, args, limits);
    int code = WaitCli(run);
    if (err) *err = ReadText(run.err);
    if (out) *out = ReadText(run.out);
    return code;
}

}  // namespace tolvane::testing
