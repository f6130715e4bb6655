// Ctrl+C in a real process: the first signal asks for a clean stop, a second one (or a clean stop
// that takes too long) ends the process at once with 130.

#include "app/cli/interrupt.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tolvane::cli {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A child that installs the handler and, once interrupted, acts as a clean stop that hangs.
pid_t StartChild(unsigned cleanStopSeconds) {
    pid_t pid = fork();
    if (pid == 0) {
        InstallInterruptHandler(cleanStopSeconds);
        while (!Interrupted()) usleep(5000);
        for (;;) pause();
    }
    return pid;
}

// Exit code, or -1 when the child is still running after limit.
int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    int status = 0;
    while (Clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(5ms);
    }
    return -1;
}

void Reap(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

TEST(Interrupt, ASecondSignalEndsAHangingCleanStopAtOnce) {
    for (int second : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(second);
        pid_t pid = StartChild(30);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(200ms);  // the handler is in place
        kill(pid, SIGINT);
        EXPECT_EQ(WaitExit(pid, 300ms), -1);  // the clean stop is under way
        auto sent = Clock::now();
        kill(pid, second);
        int code = WaitExit(pid, 2s);
        EXPECT_EQ(code, kInterruptedExitCode);
        EXPECT_LT(Clock::now() - sent, 500ms);
        if (code == -1) Reap(pid);
    }
}

TEST(Interrupt, ACleanStopThatHangsEndsAfterItsTime) {
    pid_t pid = StartChild(1);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(200ms);
    auto sent = Clock::now();
    kill(pid, SIGTERM);
    int code = WaitExit(pid, 5s);
    EXPECT_EQ(code, kInterruptedExitCode);
    EXPECT_GE(Clock::now() - sent, 900ms);
    if (code == -1) Reap(pid);
}

}  // namespace
}  // namespace tolvane::cli
