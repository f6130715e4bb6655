/*
 * Shows one reusable popup with a title and a text, and hides it after a time or on input.
 * CreateHelpTips makes the popup and hooks the view's events, and has to run before ShowTip has
 * any effect. A click or key in the view and the timer both end in Hide.
 */
#include "ui/tips/help_tip.h"

#include <QCursor>
#include <QEvent>

namespace tolvane::ui {

// Both strings go in as markup, unescaped, so a caller may pass tags, and a plain "<" or "&" has
// to be escaped beforehand.
QString TipHtml(const QString& text, const QString& title) {
    return "<table><tr><td><right></right><br><center><font color=black size=5><B>" + title +
           "<br><hr color=gray></center><br>" + "</B></font><BR><font size=4>" + text +
           "  <BR></font>" + "</td></tr></table>";
}

HelpTip::HelpTip(QObject* parent) : QObject(parent) {
    hideTimer_.setSingleShot(true);
    connect(&hideTimer_, &QTimer::timeout, this, &HelpTip::Hide);
}

HelpTip::~HelpTip() {
    // Either pointer may be null by now: the view's window owns the popup, and QPointer clears
    // itself when its object dies.
    if (view_) view_->removeEventFilter(this);
    delete popup_;
}

void HelpTip::CreateHelpTips(QWidget* view) {
    // A second call changes nothing, so the first view stays the watched one.
    if (view_ || !view) return;
    view_ = view;
    // A frameless tool window of the view's window: it stays above the always-on-top frame and
    // takes no focus from it.
    popup_ = new QLabel(view->window(), Qt::Tool | Qt::FramelessWindowHint);
    popup_->setAttribute(Qt::WA_ShowWithoutActivating);
    popup_->setTextFormat(Qt::RichText);
    // Inside the frame: contents margins would sit outside it, a pale band round the box.
    popup_->setMargin(4);
    popup_->setAutoFillBackground(true);
    QPalette palette = popup_->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 225));
    palette.setColor(QPalette::WindowText, Qt::black);
    popup_->setPalette(palette);
    popup_->setFrameStyle(QFrame::Box | QFrame::Plain);
    view->installEventFilter(this);
}

void HelpTip::ShowTip(const QString& text, const QString& title, std::optional<QPoint> point) {
    if (!popup_) return;
    popup_->setText(TipHtml(text, title));
    // Sized after the text is set, since each tip needs its own size.
    popup_->adjustSize();
    popup_->move(point.value_or(QCursor::pos()));
    popup_->show();
    popup_->raise();
    // Starting a running timer restarts it, so a replacing tip gets its full 10 seconds.
    hideTimer_.start(kShowMs);
}

bool HelpTip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        ++relayed_;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
            Hide();
            break;
        default:
            break;
        }
    }
    // The base returns false, so the click or key that hides the tip still reaches the view.
    return QObject::eventFilter(watched, event);
}

void HelpTip::Hide() {
    hideTimer_.stop();
    if (popup_) popup_->hide();
}

}  // namespace tolvane::ui
