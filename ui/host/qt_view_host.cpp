/*
 * Brings calls from any thread to the GUI thread, where the tip, the dialogs and the gate are
 * used. Tips and messages are posted without waiting. A question from another thread goes through
 * AskOnGuiThread, which queues it behind the gate and blocks the caller on answered_ until its
 * Pending is filled or shutdown begins. A question from the GUI thread opens its dialog directly,
 * since waiting there would block the loop that has to answer. mutex_ guards closing_ and the
 * shared Pending, and is not held while a dialog runs.
 */
#include "ui/host/qt_view_host.h"

#include <QCoreApplication>
#include <QThread>

#include "platform/trace.h"

namespace tolvane::ui {

// One question's answer. The defaults mean "no" and "cancelled"; done tells a delivered answer
// from a wait that shutdown ended.
struct QtViewHost::Pending {
    bool done = false;
    bool yes = false;
    std::optional<std::string> path;
};

QtViewHost::QtViewHost(HelpTip& tips, DialogProvider& dialogs, QObject* parent)
    : QObject(parent), tips_(tips), dialogs_(&dialogs) {}

void QtViewHost::SetDialogProvider(DialogProvider& dialogs) { dialogs_ = &dialogs; }

// Relies on this object living in the GUI thread, as thread() is the thread it belongs to.
bool QtViewHost::OnGuiThread() const { return QThread::currentThread() == thread(); }

bool QtViewHost::Closing() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closing_;
}

void QtViewHost::ShowTip(const std::string& text, const std::string& title,
                         std::optional<ScreenPoint> at) {
    std::optional<QPoint> point;
    if (at) point = QPoint(at->x, at->y);
    // Posted even from the GUI thread, so the caller returns before the tip shows; the texts are
    // copied into the lambda because the references may be gone by then.
    QMetaObject::invokeMethod(
        this,
        // A URL in a tip shows no password.
        [this, text = QString::fromStdString(MaskUrlCredentials(text)),
         title = QString::fromStdString(title), point] {
            tips_.ShowTip(text, title, point);
        },
        Qt::QueuedConnection);
}

void QtViewHost::ShowMessage(const std::string& text) {
    if (Closing()) return;
    QString message = QString::fromStdString(MaskUrlCredentials(text));
    if (OnGuiThread()) {
        Deliver(message);
        return;
    }
    // Closing is checked again on arrival, since shutdown may begin while the message is queued.
    QMetaObject::invokeMethod(
        this, [this, message] { if (!Closing()) Deliver(message); },
        Qt::QueuedConnection);
}

void QtViewHost::Deliver(const QString& message) {
    if (messageSink_) {
        messageSink_(message);
    } else {
        dialogs_->ShowMessage(message);
    }
}

std::shared_ptr<QtViewHost::Pending> QtViewHost::AskOnGuiThread(
    std::function<void(Pending&)> ask) {
    // Shared with the queued lambda: when closing ends the wait early, the caller leaves, and the
    // lambda may still write its answer later.
    auto pending = std::make_shared<Pending>();
    QMetaObject::invokeMethod(
        this,
        [this, pending, ask] {
            // Behind any dialog already open, and whatever arrived before this question.
            gate_.RunWhenFree([this, pending, ask] {
                // Filled without the lock, as ask may keep a dialog open for long; only the copy
                // to the shared answer is made under it.
                Pending answer;
                if (!Closing()) ask(answer);
                std::lock_guard<std::mutex> lock(mutex_);
                answer.done = true;
                *pending = answer;
                answered_.notify_all();
            });
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(mutex_);
    // The test also covers an answer that came before the wait began, and a wake-up meant for
    // another waiting thread, as all of them share answered_.
    answered_.wait(lock, [&] { return pending->done || closing_; });
    if (!pending->done) return std::make_shared<Pending>();  // closing: "no" / "cancelled"
    return pending;
}

std::optional<std::string> QtViewHost::AskSavePath(const std::string& proposedName,
                                                    const std::string& filter,
                                                    const std::string& defaultExtension,
                                                    bool confirmOverwrite) {
    if (Closing()) return std::nullopt;
    SaveRequest request{QString::fromStdString(proposedName), QString::fromStdString(filter),
                        QString::fromStdString(defaultExtension), confirmOverwrite};
    auto ask = [this, request](Pending& answer) {
        // Keeps other held work waiting until this dialog has ended.
        DialogGate::Scope open(gate_);
        std::optional<QString> path = dialogs_->AskSavePath(request);
        // A dialog ended by the shutdown answers "cancelled", whatever it held.
        if (path && !Closing()) answer.path = path->toStdString();
    };
    if (OnGuiThread()) {
        Pending answer;
        ask(answer);
        return answer.path;
    }
    return AskOnGuiThread(ask)->path;
}

bool QtViewHost::AskYesNo(const std::string& question, const std::string& caption) {
    if (Closing()) return false;
    QString q = QString::fromStdString(question), c = QString::fromStdString(caption);
    auto ask = [this, q, c](Pending& answer) {
        DialogGate::Scope open(gate_);
        // Closing is read after the dialog returns, so a Yes given while shutdown begins still
        // counts as no.
        answer.yes = dialogs_->AskYesNo(q, c) && !Closing();
    };
    if (OnGuiThread()) {
        Pending answer;
        ask(answer);
        return answer.yes;
    }
    return AskOnGuiThread(ask)->yes;
}

void QtViewHost::BeginShutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before any dialog is closed, so that each question unwinding from its dialog already
        // sees it. The lock ends with this block, because those questions take it themselves in
        // Closing().
        closing_ = true;
        answered_.notify_all();
    }
    // Questions open on the GUI thread end now; from another thread, as soon as it runs.
    if (OnGuiThread()) {
        dialogs_->CloseOpenDialogs();
    } else {
        QMetaObject::invokeMethod(this, [this] { dialogs_->CloseOpenDialogs(); },
                                  Qt::QueuedConnection);
    }
}

}  // namespace tolvane::ui
