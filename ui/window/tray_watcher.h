#pragma once
// Waits for a notification area that was not there at the start: a StatusNotifier host
// registering on the session bus is heard at once, an X11 tray (which Qt gives no signal for) is
// found by asking again every few seconds. Appeared is emitted once, when the check says yes.

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

namespace tolvane::ui {

class TrayWatcher : public QObject {
    Q_OBJECT
public:
    // available: whether a tray is there now; recheckMs 0 asks only when the bus says so.
    TrayWatcher(QDBusConnection bus, std::function<bool()> available, int recheckMs,
                QObject* parent = nullptr);

    void Start();
    void Stop();
    bool Watching() const { return watching_; }

    static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
    static constexpr int kRecheckMs = 3000;

signals:
    void Appeared();

private:
    void Check();

    QDBusConnection bus_;
    std::function<bool()> available_;
    int recheckMs_;
    std::unique_ptr<QDBusServiceWatcher> service_;
    QTimer recheck_;
    bool watching_ = false;
};

}  // namespace tolvane::ui
