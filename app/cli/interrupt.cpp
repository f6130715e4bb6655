#include "app/cli/interrupt.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace tolvane::cli {
namespace {

std::atomic<int> g_signals{0};
std::atomic<unsigned> g_cleanStopSeconds{4};
// An eventfd the handler writes to, so a thread waiting on it hears the signal. Made once and
// never closed, so the handler never writes to a descriptor that went.
std::atomic<int> g_wakeFd{-1};

// Only async-signal-safe calls here.
void OnInterrupt(int) {
    if (g_signals.fetch_add(1) > 0) _exit(kInterruptedExitCode);
    alarm(g_cleanStopSeconds.load());
    if (const int fd = g_wakeFd.load(); fd >= 0) {
        const uint64_t one = 1;
        // Nothing to do when it fails: the flag is set, and the loop sees it at its next wake.
        if (write(fd, &one, sizeof one) < 0) return;
    }
}

void OnCleanStopTooLong(int) { _exit(kInterruptedExitCode); }

void Handle(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallInterruptHandler(unsigned cleanStopSeconds) {
    g_cleanStopSeconds.store(cleanStopSeconds);
    if (g_wakeFd.load() < 0) g_wakeFd.store(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    Handle(SIGINT, OnInterrupt);
    Handle(SIGTERM, OnInterrupt);
    Handle(SIGALRM, OnCleanStopTooLong);
}

bool Interrupted() { return g_signals.load() > 0; }

int InterruptWake() { return g_wakeFd.load(); }

}  // namespace tolvane::cli
