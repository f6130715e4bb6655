#pragma once
// Tells the desktop when a download completed ("<name> downloaded"; clicking it opens the folder)
// or ended in Error (with the reason): through the freedesktop notification service on the
// session bus, else the tray icon's balloon, else not at all, and never with an error.

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <functional>
#include <map>
#include <string>

#include "control/view_snapshot.h"

namespace tolvane::ui {

struct Notice {
    QString summary;
    QString body;
    QString folder;  // what a click opens
};

// The notice for a row that just changed to state, or none for any other state.
std::optional<Notice> NoticeFor(const DownloadItem& row, const std::string& failReason);

class DownloadNotifier : public QObject {
    Q_OBJECT
public:
    using FolderOpener = std::function<void(const QString& folder)>;

    // bus: where the notification service is looked for; tray: the fallback (may be null).
    DownloadNotifier(QDBusConnection bus, QSystemTrayIcon* tray, FolderOpener open,
                     QObject* parent = nullptr);

    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool Enabled() const { return enabled_; }

    // A new snapshot: a notice for each row that became Completed or Error since the last one.
    // The first snapshot only sets what is known (the queue the program started with).
    void Observe(const ViewSnapshot& snapshot);
    // A notice of the window's own, shown as those of Observe are (when enabled).
    void Tell(const Notice& notice);

private slots:
    void OnAction(uint id, const QString& action);

private:
    void Show(const Notice& notice);
    bool ShowOnBus(const Notice& notice);

    QDBusConnection bus_;
    QPointer<QSystemTrayIcon> tray_;
    FolderOpener open_;
    bool enabled_ = true;
    bool primed_ = false;
    std::map<std::string, DownloadState> states_;  // by URL
    std::map<uint, QString> busFolders_;     // by notification id
    QString trayFolder_;
};

}  // namespace tolvane::ui
