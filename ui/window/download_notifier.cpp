#include "ui/window/download_notifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>

#include "control/display_text.h"
#include "platform/trace.h"

namespace tolvane::ui {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

std::optional<Notice> NoticeFor(const DownloadItem& row, const std::string& failReason) {
    const QFileInfo target(QString::fromStdString(row.target));
    Notice notice;
    notice.folder = target.absolutePath();
    if (row.state == DownloadState::Completed) {
        notice.summary = target.fileName() + " downloaded";
        notice.body = notice.folder;
        return notice;
    }
    if (row.state == DownloadState::Error) {
        notice.summary = target.fileName() + " was not downloaded";
        notice.body = QString::fromStdString(failReason.empty() ? kErrorDetail : failReason);
        return notice;
    }
    return std::nullopt;
}

DownloadNotifier::DownloadNotifier(QDBusConnection bus, QSystemTrayIcon* tray, FolderOpener open,
                                   QObject* parent)
    : QObject(parent), bus_(std::move(bus)), tray_(tray), open_(std::move(open)) {
    if (bus_.isConnected()) {
        // Any sender: the service answers under its own unique name.
        bus_.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                     SLOT(OnAction(uint, QString)));
    }
    if (tray_) {
        connect(tray_, &QSystemTrayIcon::messageClicked, this, [this] {
            if (open_ && !trayFolder_.isEmpty()) open_(trayFolder_);
        });
    }
}

void DownloadNotifier::Observe(const ViewSnapshot& snapshot) {
    std::map<std::string, DownloadState> now;
    for (const DownloadItem& row : snapshot.rows) {
        now[row.url] = row.state;
        if (!primed_) continue;
        auto before = states_.find(row.url);
        if (before != states_.end() && before->second == row.state) continue;
        if (!enabled_) continue;
        if (std::optional<Notice> notice = NoticeFor(row, snapshot.failReason)) Show(*notice);
    }
    states_ = std::move(now);
    primed_ = true;
}

void DownloadNotifier::Tell(const Notice& notice) {
    if (enabled_) Show(notice);
}

void DownloadNotifier::Show(const Notice& notice) {
    Trace("\nNotice: %s", notice.summary.toStdString().c_str());
    if (ShowOnBus(notice)) return;
    if (tray_ && tray_->isVisible() && QSystemTrayIcon::supportsMessages()) {
        trayFolder_ = notice.folder;
        tray_->showMessage(notice.summary, notice.body);
    }
}

bool DownloadNotifier::ShowOnBus(const Notice& notice) {
    if (!bus_.isConnected() || !bus_.interface() ||
        !bus_.interface()->isServiceRegistered(kService).value()) {
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       QStringLiteral("Notify"));
    call << QStringLiteral("Tolvane") << uint(0) << QStringLiteral("tolvane") << notice.summary
         << notice.body << QStringList{QStringLiteral("default"), QStringLiteral("Open Folder")}
         << QVariantMap{} << int(-1);
    // Not waited for: the service may even live on this thread.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    const QString folder = notice.folder;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, folder](QDBusPendingCallWatcher* done) {
                QDBusPendingReply<uint> reply = *done;
                if (reply.isValid()) busFolders_[reply.value()] = folder;
                done->deleteLater();
            });
    return true;
}

void DownloadNotifier::OnAction(uint id, const QString& action) {
    auto found = busFolders_.find(id);
    if (found == busFolders_.end()) return;
    if (action == QStringLiteral("default") && open_) open_(found->second);
}

}  // namespace tolvane::ui
