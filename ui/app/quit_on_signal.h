#pragma once
// SIGTERM, SIGINT and SIGHUP close the window the way Exit does (queue saved, downloads stopped,
// threads joined) instead of ending the process where it stands.

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace tolvane::ui {

// Holds the three signals back until a QuitOnSignal takes them: called first thing in main, so a
// signal that comes while the program starts (and may already hold the instance lock) waits for
// the window instead of ending the process where it stands.
void HoldQuitSignals();

class QuitOnSignal : public QObject {
    Q_OBJECT
public:
    // quit runs on the GUI thread when one of the signals arrives; signals held back until now
    // arrive at once.
    explicit QuitOnSignal(std::function<void()> quit, QObject* parent = nullptr);
    // Ignores the signals from then on: the window is closing anyway, and a second signal must
    // not end the process while it lets go of its lock.
    ~QuitOnSignal() override;

private:
    std::function<void()> quit_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace tolvane::ui
