/*
 * Turns a signal into a call on the GUI thread through a process-wide pipe: the handler writes one
 * byte, the notifier wakes the event loop, and its slot empties the pipe and calls quit.
 * HoldQuitSignals has to run before other threads start, because a new thread inherits the blocked
 * mask of its creator.
 */
#include "ui/app/quit_on_signal.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace tolvane::ui {

namespace {

int wakeFds[2] = {-1, -1};

void OnSignal(int) {
    const int saved = errno;
    char byte = 1;
    // Only async-signal-safe work here: the GUI thread does the rest.
    [[maybe_unused]] ssize_t n = write(wakeFds[1], &byte, 1);
    // write may change errno, which the interrupted code could be about to read.
    errno = saved;
}

sigset_t QuitSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signal);
    return set;
}

}  // namespace

void HoldQuitSignals() {
    const sigset_t set = QuitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

QuitOnSignal::QuitOnSignal(std::function<void()> quit, QObject* parent)
    : QObject(parent), quit_(std::move(quit)) {
    if (wakeFds[0] < 0 && pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(wakeFds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // Several signals may have left several bytes; taking them all makes one quit call of
        // them, and the non-blocking read ends the loop once the pipe is empty.
        while (read(wakeFds[0], buffer, sizeof buffer) > 0) {
        }
        if (quit_) quit_();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
    // Unblocked last, so that a signal held back until now finds the handler in place and not the
    // default action, which ends the process.
    const sigset_t set = QuitSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

QuitOnSignal::~QuitOnSignal() {
    // Every thread, not only this one: any of them may be the one a signal is delivered to.
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace tolvane::ui
