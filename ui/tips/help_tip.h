#pragma once
// Help tips: a small popup that shows a title above a grey rule and a text below it, at a
// screen point. Every short message of the window (a refused URL, a new download folder, the
// first-run hint) is one of these.

#include <QLabel>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <optional>

namespace tolvane::ui {

// The tip's markup, exactly as every tip builds it.
QString TipHtml(const QString& text, const QString& title);

// Where a tip meant for tip's place goes so that the pointer is not over it.
QPoint AwayFromPointer(const QRect& tip, QPoint pointer);

class HelpTip : public QObject {
    Q_OBJECT
public:
    explicit HelpTip(QObject* parent = nullptr);
    ~HelpTip() override;

    // Makes the popup over view and starts watching the view's input, so a click or a key there
    // hides the tip. Before this, ShowTip does nothing and no event of the view reaches the tip.
    void CreateHelpTips(QWidget* view);
    bool Ready() const { return view_ != nullptr; }

    // Shows the tip at point, or beside the control in use (the focused one in the view's window,
    // else the view); never under the pointer. A new tip replaces the one shown; the next click or
    // key anywhere closes it and still reaches its target.
    void ShowTip(const QString& text, const QString& title, std::optional<QPoint> point);

    // The popup, for tests: its text and whether it shows.
    QLabel* Popup() const { return popup_.data(); }
    int RelayedEvents() const { return relayed_; }

    static constexpr int kShowMs = 10000;
    static constexpr int kGap = 2;          // between the control and the tip
    static constexpr int kPointerGap = 20;  // between the pointer and a tip moved off it

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Hide();
    QWidget* Anchor() const;
    QPoint BesideAnchor(QSize size) const;

    QPointer<QWidget> view_;
    QPointer<QLabel> popup_;  // a child of the view's window, which may go first
    QTimer hideTimer_;
    int relayed_ = 0;
    bool watchingAll_ = false;  // the application's input, while the tip shows
};

}  // namespace tolvane::ui
