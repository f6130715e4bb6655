/*
 * A bus registration and a repeating timer both lead to Check, which asks the callback and, on the
 * first yes, stops both sources before emitting Appeared.
 */
#include "ui/window/tray_watcher.h"

namespace tolvane::ui {

TrayWatcher::TrayWatcher(QDBusConnection bus, std::function<bool()> available, int recheckMs,
                         QObject* parent)
    : QObject(parent), bus_(std::move(bus)), available_(std::move(available)), recheckMs_(recheckMs) {
    connect(&recheck_, &QTimer::timeout, this, &TrayWatcher::Check);
}

void TrayWatcher::Start() {
    if (watching_) return;
    watching_ = true;
    if (bus_.isConnected()) {
        service_ = std::make_unique<QDBusServiceWatcher>(QString::fromLatin1(kWatcherService), bus_,
                                                         QDBusServiceWatcher::WatchForRegistration);
        // Queued: the host answers the registration only once it is up.
        connect(service_.get(), &QDBusServiceWatcher::serviceRegistered, this, &TrayWatcher::Check,
                Qt::QueuedConnection);
    }
    // Start itself does not ask: with 3000 the first timed check comes after three seconds.
    if (recheckMs_ > 0) recheck_.start(recheckMs_);
}

void TrayWatcher::Stop() {
    watching_ = false;
    recheck_.stop();
    service_.reset();
}

void TrayWatcher::Check() {
    // A queued call can still arrive after Stop; watching_ turns it away.
    if (!watching_ || !available_ || !available_()) return;
    Stop();
    emit Appeared();
}

}  // namespace tolvane::ui
