#pragma once
// The notification-area icon: the product name as its tip, a double-click restores the window,
// the menu offers Restore, About, the download folder, Add URL and Exit. Where the desktop has
// no notification area the program runs on without it, and shows the icon once one appears.

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

#include "ui/command_table.h"
#include "ui/window/tray_watcher.h"

namespace tolvane::ui {

class TrayIcon : public QObject {
    Q_OBJECT
public:
    // raise brings the main window to the front; restore also returns it to its normal size.
    TrayIcon(CommandTable& commands, std::function<void()> raise, std::function<void()> restore,
             QObject* parent = nullptr);

    // Shows the icon (at the window's first show). False when the desktop has no tray yet; the
    // icon then comes as soon as one appears.
    bool Add();
    // Hides it and stops waiting for a tray (at exit).
    void Remove();
    bool Shown() const { return icon_.isVisible(); }
    bool WaitingForTray() const { return watcher_ && watcher_->Watching(); }

    // Where a tray is looked for: the session bus a StatusNotifier host registers on, the check
    // (QSystemTrayIcon::isSystemTrayAvailable by default) and how often it is asked again.
    void SetTrayWatch(QDBusConnection bus, std::function<bool()> available,
                      int recheckMs = TrayWatcher::kRecheckMs);

    QMenu& Menu() { return menu_; }
    QSystemTrayIcon& Icon() { return icon_; }

private:
    void OnActivated(QSystemTrayIcon::ActivationReason reason);

    CommandTable& commands_;
    std::function<void()> raise_;
    std::function<void()> restore_;
    QMenu menu_;
    QSystemTrayIcon icon_;
    QDBusConnection bus_;
    std::function<bool()> available_;
    int recheckMs_ = TrayWatcher::kRecheckMs;
    std::unique_ptr<TrayWatcher> watcher_;
};

}  // namespace tolvane::ui
