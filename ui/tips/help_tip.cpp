#include "ui/tips/help_tip.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QScreen>
#include <algorithm>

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
    if (watchingAll_ && qApp) qApp->removeEventFilter(this);
    if (view_) view_->removeEventFilter(this);
    delete popup_;
}

void HelpTip::CreateHelpTips(QWidget* view) {
    if (view_ || !view) return;
    view_ = view;
    // A frameless tip window of the view's window: it stays above the always-on-top frame, is
    // never made the active window, and takes no input at all, so a click where it shows goes
    // to what lies below and the keyboard stays with the field being typed in.
    popup_ = new QLabel(view->window(), Qt::ToolTip | Qt::FramelessWindowHint |
                                            Qt::WindowTransparentForInput |
                                            Qt::WindowDoesNotAcceptFocus);
    popup_->setAttribute(Qt::WA_ShowWithoutActivating);
    popup_->setAttribute(Qt::WA_TransparentForMouseEvents);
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
    popup_->adjustSize();
    const QPoint at = point ? *point : BesideAnchor(popup_->size());
    popup_->move(AwayFromPointer(QRect(at, popup_->size()), QCursor::pos()));
    popup_->show();
    popup_->raise();
    // Any click or key in the program from now on closes it, and the event goes on to its
    // target. Watched from the next turn of the loop: the event that made the tip (a key still
    // on its way to the field's parents) does not close it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (watchingAll_ || !popup_ || !popup_->isVisible()) return;
            qApp->installEventFilter(this);
            watchingAll_ = true;
        },
        Qt::QueuedConnection);
    hideTimer_.start(kShowMs);
}

QWidget* HelpTip::Anchor() const {
    // The control being used: the focused one in the view's window, a combo box's field counting
    // as the box; else the view.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !view_ || focus->window() != view_->window()) return view_;
    if (auto* box = qobject_cast<QComboBox*>(focus->parentWidget())) return box;
    return focus;
}

QPoint HelpTip::BesideAnchor(QSize size) const {
    QWidget* anchor = Anchor();
    if (!anchor) return QCursor::pos();
    // Just below the control, its left edges in line; above it when the screen ends first.
    const QPoint below = anchor->mapToGlobal(QPoint(0, anchor->height() + kGap));
    QScreen* screen = anchor->screen();
    if (!screen) return below;
    const QRect area = screen->availableGeometry();
    QPoint at = below;
    if (at.y() + size.height() > area.bottom()) {
        at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - kGap - size.height());
    }
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())));
    at.setY(std::max(at.y(), area.top()));
    return at;
}

QPoint AwayFromPointer(const QRect& tip, QPoint pointer) {
    if (!tip.contains(pointer)) return tip.topLeft();
    // Moved down until the pointer is clear of it, so it hides nothing the user points at.
    const int below = pointer.y() + HelpTip::kPointerGap;
    return QPoint(tip.left(), std::max(below, tip.top()));
}

bool HelpTip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) ++relayed_;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
        if (watched == view_ || watchingAll_) Hide();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void HelpTip::Hide() {
    hideTimer_.stop();
    if (watchingAll_) {
        qApp->removeEventFilter(this);
        watchingAll_ = false;
    }
    if (popup_) popup_->hide();
}

}  // namespace tolvane::ui
