#pragma once
// While a dialog is open (a Save As, a question, the Add URL dialog, the About box), work that
// arrives from outside it (a URL handed over, pasted, dropped or typed, a question from the
// engine) waits here and runs once the last dialog closed, in the order it arrived. So nothing
// runs inside a dialog's nested event loop that could open a second one on top of it or block
// it, and no lock is held across a dialog. GUI thread only.

#include <QObject>
#include <deque>
#include <functional>

namespace tolvane::ui {

class DialogGate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool DialogOpen() const { return open_ > 0; }
    // A dialog opens / closes. The last close lets what waits run (queued, after the dialog's
    // own caller has returned).
    void Enter();
    void Leave();
    // Runs work now when no dialog is open and nothing arrived before it; else holds it.
    void RunWhenFree(std::function<void()> work);
    // How many pieces of work wait.
    size_t Held() const { return held_.size(); }
    // Runs everything held now, in order (the window is closing and asks nothing any more).
    void RunHeld();

    // Enter on construction, Leave on destruction.
    class Scope {
    public:
        explicit Scope(DialogGate& gate) : gate_(gate) { gate_.Enter(); }
        ~Scope() { gate_.Leave(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        DialogGate& gate_;
    };

signals:
    // The last open dialog closed (after what it held was scheduled).
    void AllClosed();

private:
    void Drain();

    int open_ = 0;
    std::deque<std::function<void()>> held_;
};

}  // namespace tolvane::ui
