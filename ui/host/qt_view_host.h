#pragma once
// The core's questions and messages, answered on the GUI thread. Calls from engine threads are
// handed to the GUI thread; a question from one of them waits for the answer there, and every
// wait ends at once when shutdown begins. The GUI thread itself never waits on an engine thread.

#include <QObject>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/view_host.h"
#include "ui/host/dialog_gate.h"
#include "ui/host/dialog_provider.h"
#include "ui/tips/help_tip.h"

namespace tolvane::ui {

class QtViewHost : public QObject, public ViewHost {
    Q_OBJECT
public:
    // Made on the GUI thread; tips and dialogs go to those given.
    QtViewHost(HelpTip& tips, DialogProvider& dialogs, QObject* parent = nullptr);

    void SetDialogProvider(DialogProvider& dialogs);
    // Where the core's messages go on the GUI thread in place of a message box (the window's
    // notices); empty: the box.
    void SetMessageSink(std::function<void(const QString& text)> sink) { messageSink_ = std::move(sink); }
    // For the window's own dialogs, on the GUI thread.
    DialogProvider& Dialogs() { return *dialogs_; }
    // Open while any dialog is; a question from an engine thread waits there for its turn.
    DialogGate& Gate() { return gate_; }

    void ShowTip(const std::string& text, const std::string& title,
                 std::optional<ScreenPoint> at) override;
    std::optional<std::string> AskSavePath(const std::string& proposedName,
                                           const std::string& filter,
                                           const std::string& defaultExtension,
                                           bool confirmOverwrite) override;
    bool AskYesNo(const std::string& question, const std::string& caption) override;
    void ShowMessage(const std::string& text) override;
    void BeginShutdown() override;

    bool Closing() const;

private:
    struct Pending;
    bool OnGuiThread() const;
    void Deliver(const QString& message);
    // Runs ask on the GUI thread and waits for it, unless closing ends the wait first.
    std::shared_ptr<Pending> AskOnGuiThread(std::function<void(Pending&)> ask);

    HelpTip& tips_;
    DialogProvider* dialogs_;
    DialogGate gate_;
    std::function<void(const QString&)> messageSink_;  // GUI thread only
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    bool closing_ = false;
};

}  // namespace tolvane::ui
