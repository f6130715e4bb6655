#pragma once
// The notification-area icon: the product name as its tip, a double-click restores the window,
// the menu offers Restore, About, the download folder, Add URL and Exit. Where the desktop has
// no notification area the program runs on without it.

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>

#include "ui/command_table.h"

namespace tolvane::ui {

class TrayIcon : public QObject {
    Q_OBJECT
public:
    // raise brings the main window to the front; restore also returns it to its normal size.
    TrayIcon(CommandTable& commands, std::function<void()> raise, std::function<void()> restore,
             QObject* parent = nullptr);

    // Shows the icon (at the window's first show). False when the desktop has no tray.
    bool Add();
    // Hides it (at exit).
    void Remove();
    bool Shown() const { return icon_.isVisible(); }

    QMenu& Menu() { return menu_; }
    QSystemTrayIcon& Icon() { return icon_; }

private:
    void OnActivated(QSystemTrayIcon::ActivationReason reason);

    CommandTable& commands_;
    std::function<void()> raise_;
    std::function<void()> restore_;
    QMenu menu_;
    QSystemTrayIcon icon_;
};

}  // namespace tolvane::ui
