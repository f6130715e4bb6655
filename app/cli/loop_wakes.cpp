#include "app/cli/loop_wakes.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

#include <cerrno>

#include <cstdint>
#include <cstring>

#include "app/cli/interrupt.h"

namespace tolvane::cli {
namespace {

// Reads what is waiting on a non-blocking descriptor, so poll does not report it again.
void Drain(int fd) {
    alignas(inotify_event) char buffer[4096];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

// Whether the inotify events waiting on fd name the file called name.
bool NamesFile(int fd, const std::string& name) {
    alignas(inotify_event) char buffer[4096];
    bool named = false;
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) return named;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && name == event->name) named = true;
            // The folder itself went or was replaced: the file may have changed with it.
            if (event->mask & (IN_IGNORED | IN_Q_OVERFLOW)) named = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

}  // namespace

LoopWakes::LoopWakes(WakeSignal& wake, const std::string& limitFile)
    : wake_(wake),
      limitName_(limitFile.substr(limitFile.rfind('/') + 1)),
      changes_(limitFile.empty() ? -1 : inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      quit_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (changes_.Get() >= 0) {
        // The folder is watched, not the file: editors and scripts often replace a file by
        // renaming a new one over it.
        inotify_add_watch(changes_.Get(), FolderOf(limitFile).c_str(),
                          IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                              IN_ATTRIB | IN_MODIFY);
    }
    thread_ = std::thread([this] { Run(); });
}

LoopWakes::~LoopWakes() {
    const uint64_t one = 1;
    if (write(quit_.Get(), &one, sizeof one) < 0) {
        // An eventfd write fails only on overflow; the thread is woken either way.
    }
    thread_.join();
}

void LoopWakes::Run() {
    pollfd fds[3] = {{quit_.Get(), POLLIN, 0}, {InterruptWake(), POLLIN, 0}, {changes_.Get(), POLLIN, 0}};
    const nfds_t count = changes_.Get() >= 0 ? 3 : 2;
    for (;;) {
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) return;
        bool woken = false;
        if (fds[1].revents) {
            Drain(fds[1].fd);
            woken = true;
        }
        if (count == 3 && fds[2].revents && NamesFile(changes_.Get(), limitName_)) woken = true;
        if (woken) wake_.Notify();
    }
}

}  // namespace tolvane::cli
