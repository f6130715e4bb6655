#pragma once
// SIGTERM, SIGINT and SIGHUP close the window the way Exit does (queue saved, downloads stopped,
// threads joined) instead of ending the process where it stands.

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace tolvane::ui {

class QuitOnSignal : public QObject {
    Q_OBJECT
public:
    // quit runs on the GUI thread when one of the signals arrives.
    explicit QuitOnSignal(std::function<void()> quit, QObject* parent = nullptr);
    ~QuitOnSignal() override;

private:
    std::function<void()> quit_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace tolvane::ui
