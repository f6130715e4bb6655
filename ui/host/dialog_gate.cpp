#include "ui/host/dialog_gate.h"

namespace tolvane::ui {

void DialogGate::Enter() { ++open_; }

void DialogGate::Leave() {
    if (open_ > 0) --open_;
    if (open_ > 0) return;
    if (!held_.empty()) QMetaObject::invokeMethod(this, &DialogGate::Drain, Qt::QueuedConnection);
    emit AllClosed();
}

void DialogGate::RunWhenFree(std::function<void()> work) {
    if (open_ > 0 || !held_.empty()) {
        held_.push_back(std::move(work));
        return;
    }
    work();
}

void DialogGate::Drain() {
    // A piece that opens a dialog stops the round; its close schedules the next one.
    while (open_ == 0 && !held_.empty()) {
        std::function<void()> work = std::move(held_.front());
        held_.pop_front();
        work();
    }
}

}  // namespace tolvane::ui

namespace tolvane::ui {

void DialogGate::RunHeld() {
    while (!held_.empty()) {
        std::function<void()> work = std::move(held_.front());
        held_.pop_front();
        work();
    }
}

}  // namespace tolvane::ui
