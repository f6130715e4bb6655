/*
 * Ties the notification-area icon and its context menu to the shared command table and to two
 * callbacks into the main window. Add shows the icon at once if a tray is there; otherwise it
 * starts a TrayWatcher whose Appeared signal shows it later. SetTrayWatch has to come before Add,
 * because the watcher is built from the values held at that moment. Remove ends both the waiting
 * and the showing.
 */
#include "ui/window/tray_icon.h"

#include "platform/trace.h"
#include "ui/pictures/pictures.h"

namespace tolvane::ui {

TrayIcon::TrayIcon(CommandTable& commands, std::function<void()> raise,
                   std::function<void()> restore, QObject* parent)
    : QObject(parent),
      commands_(commands),
      raise_(std::move(raise)),
      restore_(std::move(restore)),
      bus_(QDBusConnection::sessionBus()),
      available_([] { return QSystemTrayIcon::isSystemTrayAvailable(); }) {
    // These are the table's own actions, so enabling or disabling one there changes this entry
    // too.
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
    // The icon does not own the menu; menu_ is declared before icon_, so it is destroyed after it.
    icon_.setContextMenu(&menu_);
    connect(&icon_, &QSystemTrayIcon::activated, this, &TrayIcon::OnActivated);
}

void TrayIcon::SetTrayWatch(QDBusConnection bus, std::function<bool()> available, int recheckMs) {
    bus_ = std::move(bus);
    available_ = std::move(available);
    recheckMs_ = recheckMs;
}

bool TrayIcon::Add() {
    if (available_()) {
        icon_.show();
        return true;
    }
    Trace("\nNo notification area yet: the tray icon waits for one");
    watcher_ = std::make_unique<TrayWatcher>(bus_, available_, recheckMs_);
    connect(watcher_.get(), &TrayWatcher::Appeared, this, [this] {
        Trace("\nA notification area appeared: the tray icon is shown");
        icon_.show();
    });
    watcher_->Start();
    return false;
}

void TrayIcon::Remove() {
    // Without this, a tray found later would show the icon again after it was hidden.
    watcher_.reset();
    icon_.hide();
}

void TrayIcon::OnActivated(QSystemTrayIcon::ActivationReason reason) {
    // A single click does nothing; the context menu raises the window itself.
    if (reason == QSystemTrayIcon::DoubleClick) restore_();
}

}  // namespace tolvane::ui
