#include "ui/app/window_app.h"

namespace tolvane::ui {

WindowApp::WindowApp(WindowAppOptions options)
    : dialogs_(nullptr, [this] {
          return QString::fromStdString(controller_ ? controller_->DownloadFolderPath() : "");
      }) {
    host_ = std::make_unique<QtViewHost>(tips_, dialogs_);
    const std::string webBase = options.controller.settings.webBase;
    controller_ = std::make_unique<DownloadController>(*host_, std::move(options.controller));
    WindowOptions window;
    window.pendingUrls = std::move(options.pendingUrls);
    window.dataFolder = options.dataFolder;
    window.webBase = QString::fromStdString(webBase);
    window_ = std::make_unique<MainWindow>(*controller_, commands_, tips_, *host_, std::move(window));
    dialogs_.SetOwner(window_.get());
}

WindowApp::~WindowApp() {
    // The engine's threads end before the window they report to goes.
    window_->close();
    controller_->Shutdown();
    window_.reset();
}

}  // namespace tolvane::ui
