#include "ui/window/tray_icon.h"

#include "platform/trace.h"
#include "ui/pictures/pictures.h"

namespace tolvane::ui {

TrayIcon::TrayIcon(CommandTable& commands, std::function<void()> raise,
                   std::function<void()> restore, QObject* parent)
    : QObject(parent), commands_(commands), raise_(std::move(raise)), restore_(std::move(restore)) {
    menu_.addAction(commands_.Action(kRestore));
    menu_.addSeparator();
    menu_.addAction(commands_.Action(kAbout));
    menu_.addAction(commands_.Action(kShowDownloadFolder));
    menu_.addSeparator();
    menu_.addAction(commands_.Action(kAddUrl));
    menu_.addSeparator();
    // The tray's Exit has no mnemonic, unlike the File menu's.
    QAction* exit = menu_.addAction("Exit");
    exit->setData(static_cast<int>(kExit));
    connect(exit, &QAction::triggered, this, [this] { commands_.Trigger(kExit); });
    // The window comes to the front before the menu opens over it.
    connect(&menu_, &QMenu::aboutToShow, this, [this] { raise_(); });

    icon_.setIcon(QIcon(TrayPicture()));
    icon_.setToolTip("Tolvane Download Accelerator");
    icon_.setContextMenu(&menu_);
    connect(&icon_, &QSystemTrayIcon::activated, this, &TrayIcon::OnActivated);
}

bool TrayIcon::Add() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        Trace("\nNo notification area: running without the tray icon");
        return false;
    }
    icon_.show();
    return true;
}

void TrayIcon::Remove() { icon_.hide(); }

void TrayIcon::OnActivated(QSystemTrayIcon::ActivationReason reason) {
    // A single click does nothing; the context menu raises the window itself.
    if (reason == QSystemTrayIcon::DoubleClick) restore_();
}

}  // namespace tolvane::ui
