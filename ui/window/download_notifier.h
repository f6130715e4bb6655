#pragma once
// Tells the desktop when a download completed ("<name> downloaded"; clicking it opens the folder)
// or ended in Error (with the reason): through the freedesktop notification service on the
// session bus, else the tray icon's balloon, else not at all, and never with an error. What
// ends within a few seconds of the first goes out together: one notice for the completions
// ("12 downloads finished"), one for the errors. The core's messages come here too: one that
// repeats a failed row's reason is shown with that row's notice only.

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <map>
#include <set>
#include <vector>
#include <string>

#include "control/view_snapshot.h"

namespace tolvane::ui {

struct Notice {
    QString summary;
    QString body;
    QString folder;  // what a click opens
};

// The notice for a row that just changed to state, or none for any other state. An error names
// the row's own reason, else failReason.
std::optional<Notice> NoticeFor(const DownloadItem& row, const std::string& failReason);

// One notice for several of a kind: "N downloads finished" (the folder when they share one) or
// "N downloads were not downloaded" (each name with its reason); a single one stays as it is.
Notice CompletedTogether(const std::vector<Notice>& done);
Notice FailedTogether(const std::vector<Notice>& failed);

class DownloadNotifier : public QObject {
    Q_OBJECT
public:
    using FolderOpener = std::function<void(const QString& folder)>;

    // bus: where the notification service is looked for; tray: the fallback (may be null).
    DownloadNotifier(QDBusConnection bus, QSystemTrayIcon* tray, FolderOpener open,
                     QObject* parent = nullptr);

    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool Enabled() const { return enabled_; }

    // A new snapshot: each row that became Completed or Error since the last one joins the
    // burst. The first snapshot only sets what is known (the queue the program started with).
    void Observe(const ViewSnapshot& snapshot);
    // A message of the core's (a failure, a check's result). Shown as a notice of its own unless
    // a failed row says the same; switched off, it goes to fallback (when set) instead.
    void Tell(const QString& text);
    void SetMessageFallback(std::function<void(const QString& text)> fallback) {
        fallback_ = std::move(fallback);
    }

    // How long a burst collects, from its first event.
    void SetBurstMs(int ms) { burstMs_ = ms; }
    static constexpr int kBurstMs = 2500;
    // A notice of the window's own, shown at once (when enabled).
    void TellNotice(const Notice& notice);

private slots:
    void OnAction(uint id, const QString& action);

private:
    void Flush();
    void StartBurst();
    // False when there is nowhere to show it.
    bool Show(const Notice& notice);
    bool ShowOnBus(const Notice& notice);

    QDBusConnection bus_;
    QPointer<QSystemTrayIcon> tray_;
    FolderOpener open_;
    bool enabled_ = true;
    bool primed_ = false;
    std::map<EntryId, DownloadState> states_;  // by entry, wherever its row is
    std::map<uint, QString> busFolders_;     // by notification id
    QString trayFolder_;
    std::function<void(const QString&)> fallback_;
    int burstMs_ = kBurstMs;
    QTimer burst_;
    std::vector<Notice> done_;      // this burst's completions
    std::vector<Notice> failed_;    // this burst's errors
    QStringList messages_;          // this burst's messages
    std::set<std::string> rowReasons_;  // what the failed rows of the last snapshot show
};

}  // namespace tolvane::ui
