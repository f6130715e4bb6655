// tolvane: the window. One copy runs per user; the command line's words are one URL, and other
// processes hand URLs to the running copy (tolvane-send).
#include <QApplication>
#include <cstdio>
#include <string>

#include "intake/browser_hosts.h"
#include "intake/download_folder.h"
#include "platform/ipc/hand_over_listener.h"
#include "platform/ipc/instance_lock.h"
#include "platform/ipc/runtime_folder.h"
#include "platform/trace.h"
#include "ui/app/quit_on_signal.h"
#include "ui/app/startup.h"
#include "ui/app/window_app.h"
#include "ui/window/hand_over_inbox.h"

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
    std::optional<std::string> pendingUrl = ui::CommandLineUrl(argc, argv);

    // One copy per user: a second start ends at once, silently, whatever it was given.
    std::string why;
    std::optional<std::string> runtime = ipc::RuntimeFolder(&why);
    ipc::InstanceLock lock;
    if (runtime) {
        switch (lock.TryAcquire(*runtime)) {
        case ipc::LockResult::Busy:
            return 0;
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
    QApplication::setDesktopFileName("tolvane");

    ui::HandOverInbox inbox;
    ipc::HandOverListener listener;
    listener.SetHeadersHandler([&inbox](int32_t fileNumber, int32_t length) {
        inbox.Post(fileNumber, length, true);
    });
    if (lock.Held() &&
        listener.Start(*runtime, lock, [&inbox](int32_t fileNumber, int32_t length) {
            inbox.Post(fileNumber, length);
        }) != ipc::ListenResult::Listening) {
        Trace("\nCannot listen for hand-overs in %s", runtime->c_str());
    }

    ui::WindowAppOptions options;
    options.pendingUrl = std::move(pendingUrl);
    options.controller.programFolder = GetAppDirectory();
    options.controller.defaultDownloadFolder = ui::DefaultDownloadFolder();
    options.dataFolder = ui::DataFolder();
    int result = 0;
    {
        ui::WindowApp window(std::move(options));
        window.Window().SetHandOverInbox(&inbox);
        ui::QuitOnSignal quit([&window] { window.Window().close(); });
        // Ends the program even when a box was still open as the window closed.
        QObject::connect(&window.Window(), &ui::MainWindow::Closed, &app, &QApplication::quit,
                         Qt::QueuedConnection);
        window.Window().show();
        result = app.exec();
        // No hand-over reaches a window that is going.
        listener.Stop();
    }
    return result;
}
