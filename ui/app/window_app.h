#pragma once
// The window program put together: tips, dialogs, the core's questions, the controller, the
// command table and the main window, made in that order and torn down in reverse.

#include <memory>
#include <optional>
#include <string>

#include "control/download_controller.h"
#include "ui/command_table.h"
#include "ui/host/dialog_provider.h"
#include "ui/host/qt_view_host.h"
#include "ui/tips/help_tip.h"
#include "ui/window/main_window.h"

namespace tolvane::ui {

struct WindowAppOptions {
    std::vector<std::string> pendingUrls;
    ControllerOptions controller;
    QString dataFolder;
};

class WindowApp {
public:
    explicit WindowApp(WindowAppOptions options);
    ~WindowApp();

    MainWindow& Window() { return *window_; }
    DownloadController& Controller() { return *controller_; }
    CommandTable& Commands() { return commands_; }
    HelpTip& Tips() { return tips_; }
    QtViewHost& Host() { return *host_; }

private:
    HelpTip tips_;
    WidgetDialogProvider dialogs_;
    std::unique_ptr<QtViewHost> host_;
    std::unique_ptr<DownloadController> controller_;
    CommandTable commands_;
    std::unique_ptr<MainWindow> window_;
};

}  // namespace tolvane::ui
