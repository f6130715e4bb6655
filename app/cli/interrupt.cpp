/*
 * Counts stop signals in an atomic that Interrupted reads, with SIGALRM as the time limit on the
 * clean stop.
 */
#include "app/cli/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace tolvane::cli {
namespace {

std::atomic<int> g_signals{0};
std::atomic<unsigned> g_cleanStopSeconds{4};

// Only async-signal-safe calls here.
void OnInterrupt(int) {
    // fetch_add gives the count before this signal: 0 lets the first one go on to set the alarm.
    if (g_signals.fetch_add(1) > 0) _exit(kInterruptedExitCode);
    alarm(g_cleanStopSeconds.load());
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
    // Stored before the handlers go in, because OnInterrupt may read it at once.
    g_cleanStopSeconds.store(cleanStopSeconds);
    Handle(SIGINT, OnInterrupt);
    Handle(SIGTERM, OnInterrupt);
    Handle(SIGALRM, OnCleanStopTooLong);
}

bool Interrupted() { return g_signals.load() > 0; }

}  // namespace tolvane::cli
