// tolvane: the window. One copy runs per user; each word of the command line is a URL, and other
// processes hand URLs to the running copy (tolvane-send, or a second start given URLs).
#include <QApplication>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "intake/browser_hosts.h"
#include "app/send/hand_over_url.h"
#include "intake/download_folder.h"
#include "platform/ipc/hand_over_listener.h"
#include "platform/ipc/instance_lock.h"
#include "platform/ipc/runtime_folder.h"
#include "platform/trace.h"
#include "ui/app/first_start_hosts.h"
#include "ui/app/quit_on_signal.h"
#include "ui/app/startup.h"
#include "ui/app/window_app.h"
#include "ui/window/hand_over_inbox.h"

namespace {

// A second start given URLs: hands each, in order, to the copy that runs. The exit code (0 only
// when every URL became a row), or nothing when no copy holds the lock any more and this one took
// it: it then runs as the window, with the URLs not yet handed over left in urls.
std::optional<int> HandOverOrTakeOver(const std::string& runtime, std::vector<std::string>& urls,
                                      tolvane::ipc::InstanceLock& lock) {
    using namespace tolvane;
    const send::NoWindowStep takeOver = [&] {
        // Busy again: a copy is starting, wait for it to listen.
        return lock.TryAcquire(runtime) != ipc::LockResult::Acquired;
    };
    int code = 0;
    while (!urls.empty()) {
        std::string reason;
        switch (send::HandOverUrl(runtime, urls.front(), takeOver, reason)) {
        case send::HandOverEnd::Taken:
            break;
        case send::HandOverEnd::NoWindow:
            return std::nullopt;
        case send::HandOverEnd::Listed:
        case send::HandOverEnd::Full:
        case send::HandOverEnd::NotTaken:
            std::fprintf(stderr, "tolvane: the running window did not take %s: %s\n",
                         urls.front().c_str(), reason.c_str());
            code = 1;
            break;
        }
        urls.erase(urls.begin());
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tolvane;
    if (argc == 2 && std::string(argv[1]) == "--install-browser-hosts") {
        bool failed = false;
        std::fputs(SetUpBrowserHosts(ExecutableFolder(), failed).c_str(), stdout);
        return failed ? 1 : 0;
    }
    if (!ui::HaveDisplay()) {
        std::fprintf(stderr,
                     "tolvane: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are "
                     "unset).\nThe command-line client downloads without one: tolvane-cli "
                     "[--dir DIR] URL...\n");
        return 1;
    }
    std::vector<std::string> pendingUrls = ui::CommandLineUrls(argc, argv);

    // A signal from here on waits for the window, which closes as Exit does (below).
    ui::HoldQuitSignals();

    // One copy per user: a second start hands its URL to the running copy, as tolvane-send does,
    // and ends; with no URL it ends at once.
    std::string why;
    std::optional<std::string> runtime = ipc::RuntimeFolder(&why);
    ipc::InstanceLock lock;
    if (runtime) {
        switch (lock.TryAcquire(*runtime)) {
        case ipc::LockResult::Busy:
            if (pendingUrls.empty()) return 0;
            if (const std::optional<int> code = HandOverOrTakeOver(*runtime, pendingUrls, lock)) {
                return *code;
            }
            break;  // the copy that held the lock is gone and this one holds it now
        case ipc::LockResult::Failed:
            Trace("\nNo instance lock in %s: running without hand-over", runtime->c_str());
            break;
        case ipc::LockResult::Acquired:
            break;
        }
    } else {
        Trace("\nNo runtime folder (%s): running without hand-over", why.c_str());
    }

    // Qt sees no user argument: the URL is ours alone.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName("tolvane");
    QApplication::setDesktopFileName("org.tolvane.Tolvane");

    // From here on a signal closes the window as Exit does, also one that comes before the window
    // exists (it is acted on once the event loop runs).
    ui::WindowApp* running = nullptr;
    ui::QuitOnSignal quit([&running] {
        if (running) running->Window().close();
    });

    ui::HandOverInbox inbox;
    ipc::HandOverListener listener;
    if (lock.Held() &&
        listener.Start(*runtime, lock,
                       [&inbox](const ipc::HandOverMessage& message, std::string payload,
                                std::shared_ptr<ipc::HandOverResponder> responder) {
                           inbox.Take(message, payload,
                                      [responder](const ipc::HandOverAnswer& answer) {
                                          responder->Answer(answer);
                                      });
                       }) != ipc::ListenResult::Listening) {
        Trace("\nCannot listen for hand-overs in %s", runtime->c_str());
    }
    // A closing window stops listening before it stops taking.
    inbox.SetStopListening([&listener] { listener.Stop(); });

    ui::WindowAppOptions options;
    options.pendingUrls = std::move(pendingUrls);
    options.controller.programFolder = GetAppDirectory();
    options.controller.defaultDownloadFolder = ui::DefaultDownloadFolder();
    options.dataFolder = ui::DataFolder();
    int result = 0;
    {
        ui::WindowApp window(std::move(options));
        running = &window;
        window.Window().SetHandOverInbox(&inbox);
        const QString hostsNote = ui::SetUpBrowserHostsOnFirstStart(
            QString::fromStdString(GetAppDirectory()), HostBeside(ExecutableFolder()),
            UserFoldersOfEnvironment());
        if (!hostsNote.isEmpty()) window.Controller().SetStatusText(hostsNote.toStdString());
        // Ends the program even when a box was still open as the window closed.
        QObject::connect(&window.Window(), &ui::MainWindow::Closed, &app, &QApplication::quit,
                         Qt::QueuedConnection);
        window.Window().show();
        result = app.exec();
        // No hand-over reaches a window that is going.
        listener.Stop();
        running = nullptr;
    }
    return result;
}
