/*
 * Turns state changes between successive snapshots into desktop notices. Observe compares rows
 * with the states it kept from the last snapshot and queues finished and failed ones; Tell queues
 * plain messages beside them. The first item queued starts the burst timer, and Flush then merges
 * what has gathered and hands it to Show, which tries the notification service on D-Bus and then
 * the tray icon. A click on a notice leads back to its folder through open_.
 */
#include "ui/window/download_notifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <algorithm>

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
        // The row's own reason wins, then the snapshot's failReason, and kErrorDetail when both
        // are empty.
        const std::string& reason = !row.errorReason.empty() ? row.errorReason : failReason;
        notice.summary = target.fileName() + " was not downloaded";
        notice.body = QString::fromStdString(reason.empty() ? kErrorDetail : reason);
        return notice;
    }
    return std::nullopt;
}

Notice CompletedTogether(const std::vector<Notice>& done) {
    if (done.size() == 1) return done.front();
    Notice together;
    together.summary = QString("%1 downloads finished").arg(done.size());
    together.folder = done.empty() ? QString() : done.front().folder;
    const bool oneFolder = std::all_of(done.begin(), done.end(),
                                       [&](const Notice& n) { return n.folder == together.folder; });
    // With files in /a, /a and /b the body stays empty, while a click still opens /a, the first
    // one's folder.
    together.body = oneFolder ? together.folder : QString();
    return together;
}

Notice FailedTogether(const std::vector<Notice>& failed) {
    if (failed.size() == 1) return failed.front();
    Notice together;
    together.summary = QString("%1 downloads were not downloaded").arg(failed.size());
    together.folder = failed.empty() ? QString() : failed.front().folder;
    QStringList lines;
    for (const Notice& n : failed) {
        // Cuts off the ending NoticeFor added, so "a.zip was not downloaded" becomes "a.zip: " and
        // the reason. The two texts must stay the same, or the cut falls in the wrong place.
        lines << n.summary.chopped(QString(" was not downloaded").size()) + ": " + n.body;
    }
    together.body = lines.join('\n');
    return together;
}

DownloadNotifier::DownloadNotifier(QDBusConnection bus, QSystemTrayIcon* tray, FolderOpener open,
                                   QObject* parent)
    : QObject(parent), bus_(std::move(bus)), tray_(tray), open_(std::move(open)) {
    if (bus_.isConnected()) {
        // Any sender: the service answers under its own unique name.
        bus_.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                     SLOT(OnAction(uint, QString)));
    }
    burst_.setSingleShot(true);
    connect(&burst_, &QTimer::timeout, this, &DownloadNotifier::Flush);
    if (tray_) {
        connect(tray_, &QSystemTrayIcon::messageClicked, this, [this] {
            // The tray's click signal does not say which message was clicked, so the folder of the
            // latest tray notice is used.
            if (open_ && !trayFolder_.isEmpty()) open_(trayFolder_);
        });
    }
}

void DownloadNotifier::Observe(const ViewSnapshot& snapshot) {
    std::map<EntryId, DownloadState> now;
    rowReasons_.clear();
    for (const DownloadItem& row : snapshot.rows) {
        // Recorded before the checks below, so states are followed while notices are off too, and
        // switching them on does not announce old results.
        now[row.id] = row.state;
        if (row.state == DownloadState::Error && !row.errorReason.empty()) rowReasons_.insert(row.errorReason);
        // The first snapshot just sets the baseline: downloads already finished or failed in it
        // raise no notice.
        if (!primed_) continue;
        auto before = states_.find(row.id);
        // An entry not seen before counts as changed, so one that first appears as Completed is
        // announced.
        if (before != states_.end() && before->second == row.state) continue;
        if (!enabled_) continue;
        std::optional<Notice> notice = NoticeFor(row, snapshot.failReason);
        if (!notice) continue;
        if (row.state == DownloadState::Error) {
            failed_.push_back(*notice);
        } else {
            done_.push_back(*notice);
        }
        StartBurst();
    }
    // Replacing the whole map also forgets entries that have left the queue.
    states_ = std::move(now);
    primed_ = true;
}

// Shown at once, without the burst or the fallback: with notices off, or nowhere to show it, the
// notice is dropped.
void DownloadNotifier::TellNotice(const Notice& notice) {
    if (enabled_) Show(notice);
}

void DownloadNotifier::Tell(const QString& text) {
    // Queued even while notices are off, because Flush can still pass the text to fallback_.
    messages_ << text;
    StartBurst();
}

void DownloadNotifier::StartBurst() {
    // Not restarted by what follows: a steady stream still hears every few seconds.
    if (!burst_.isActive()) burst_.start(burstMs_);
}

void DownloadNotifier::Flush() {
    if (!done_.empty()) Show(CompletedTogether(done_));
    if (!failed_.empty()) Show(FailedTogether(failed_));
    QStringList news;
    for (const QString& text : messages_) {
        // A failure's reason is in its row, and in the row's notice when notices are on.
        const bool told = rowReasons_.count(text.toStdString()) ||
                          std::any_of(failed_.begin(), failed_.end(),
                                      [&](const Notice& n) { return n.body == text; });
        // Drops a text that a failed row or a queued failure already gives, and repeats within the
        // burst. This has to run before failed_ is cleared below.
        if (told || news.contains(text)) continue;
        news << text;
    }
    done_.clear();
    failed_.clear();
    messages_.clear();
    if (news.isEmpty()) return;
    Notice told;
    told.summary = QStringLiteral("Tolvane");
    told.body = news.join('\n');
    // Switched off, or nowhere to show it: the message is still the user's to see.
    if ((!enabled_ || !Show(told)) && fallback_) fallback_(told.body);
}

// True means the notice was handed to the bus or the tray, not that the user saw it.
bool DownloadNotifier::Show(const Notice& notice) {
    Trace("\nNotice: %s", notice.summary.toStdString().c_str());
    if (ShowOnBus(notice)) return true;
    if (tray_ && tray_->isVisible() && QSystemTrayIcon::supportsMessages()) {
        // Set for every tray notice, even with an empty folder, so a click on a plain message does
        // not open the folder of an earlier download.
        trayFolder_ = notice.folder;
        tray_->showMessage(notice.summary, notice.body);
        return true;
    }
    return false;
}

bool DownloadNotifier::ShowOnBus(const Notice& notice) {
    if (!bus_.isConnected() || !bus_.interface() ||
        !bus_.interface()->isServiceRegistered(kService).value()) {
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       QStringLiteral("Notify"));
    // The argument types and their order must match the service's Notify method. The 0 asks for a
    // new notice instead of replacing one, and -1 leaves the display time to the service.
    call << QStringLiteral("Tolvane") << uint(0) << QStringLiteral("tolvane") << notice.summary
         << notice.body << QStringList{QStringLiteral("default"), QStringLiteral("Open Folder")}
         << QVariantMap{} << int(-1);
    // Not waited for: the service may even live on this thread.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    const QString folder = notice.folder;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, folder](QDBusPendingCallWatcher* done) {
                QDBusPendingReply<uint> reply = *done;
                // The service picks the id, so the folder can be filed under it once the reply is
                // in. A failed call files nothing, and as ShowOnBus has already returned true, the
                // tray is not tried.
                if (reply.isValid()) busFolders_[reply.value()] = folder;
                done->deleteLater();
            });
    return true;
}

void DownloadNotifier::OnAction(uint id, const QString& action) {
    auto found = busFolders_.find(id);
    // The signal also arrives for other programs' notices; an id not filed here is ignored.
    if (found == busFolders_.end()) return;
    if (action == QStringLiteral("default") && open_) open_(found->second);
}

}  // namespace tolvane::ui
