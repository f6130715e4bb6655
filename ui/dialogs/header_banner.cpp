/*
 * Draws the banner and makes room for it in a dialog. The setters store a value and ask for a
 * repaint, and the rectangles are worked out anew from the current size and alignment at each use.
 * The order is SetHeight, Attach, MoveControls, because the last two both use the stored height.
 * Each of them adds to the geometry it finds, so a second call would shift things again.
 */
#include "ui/dialogs/header_banner.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace tolvane::ui {

HeaderBanner::HeaderBanner(QWidget* parent) : QWidget(parent) {}

void HeaderBanner::SetTitle(const QString& title) {
    title_ = title;
    update();
}

void HeaderBanner::SetText(const QString& text) {
    text_ = text;
    update();
}

void HeaderBanner::SetIcon(const QIcon& icon) {
    icon_ = icon;
    update();
}

void HeaderBanner::SetAlignment(Align alignment) {
    alignment_ = alignment;
    update();
}

// The larger of what the icon and the two texts need: 32 + 10 + 1 = 43 against 15 + 10 + 13 + 1 +
// 2 = 41, so 43 with these constants.
int HeaderBanner::MinimumHeight() const {
    return std::max(kIconSize + 2 * kMargin + kLineWidth,
                    kTitleFontHeight + 2 * kMargin + kTextFontHeight + kLineWidth + 2);
}

void HeaderBanner::SetHeight(int height) {
    height_ = std::max(height, MinimumHeight());
    // Once attached, only the banner changes size; the dialog's height and its controls stay as
    // they are.
    if (parentWidget()) resize(width(), height_);
    update();
}

void HeaderBanner::Attach(QDialog* dialog) {
    SetHeight(height_);
    const QSize outer = dialog->frameGeometry().size();
    dialog->resize(dialog->width(), dialog->height() + height_);
    setParent(dialog);
    setGeometry(-1, -1, outer.width(), height_);
    // setParent leaves a widget hidden, so it has to be shown explicitly.
    show();
}

void HeaderBanner::MoveControls(QDialog* dialog) {
    for (QObject* child : dialog->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        // Passes over children that are not widgets, the banner itself, and child windows, which
        // have their own place on the screen.
        if (!control || control == this || control->isWindow()) continue;
        // The control's place seen from the banner, then the banner's height further down.
        QPoint at = mapFromGlobal(control->mapToGlobal(QPoint(0, 0)));
        // With the banner at (-1, -1) and 50 high, a control at (10, 20) is seen from it at (11,
        // 21) and moves to (11, 71).
        control->move(at + QPoint(0, height_));
    }
}

QFont HeaderBanner::BannerFont(int pixelHeight, bool bold) {
    QFont font("Tahoma");
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

QRect HeaderBanner::TitleRect() const {
    int left = kTitleIndent;
    if (!icon_.isNull() || reserveIconSpace_) left += kIconSize + kMargin;
    int right = width() - kMargin - kLineWidth;
    // At width 300 with room for the icon, left is 10 + 32 + 5 = 47 and right is 294. Centring
    // takes 47 off the right as well, leaving 247, so the title is centred on the banner and not
    // on the space beside the icon.
    if (alignment_ == Align::Centre) right -= left;
    const int top = kMargin;
    return QRect(QPoint(left, top), QPoint(right - 1, top + kTitleFontHeight - 1));
}

QRect HeaderBanner::TextRect() const {
    QRect title = TitleRect();
    // right() is the last pixel inside the rectangle, so + 1 gets back to the edge that TitleRect
    // counted with.
    int left = title.left(), right = title.right() + 1;
    if (alignment_ == Align::Left) left += kTextIndent;
    if (alignment_ == Align::Right) right -= kTextIndent;
    return QRect(QPoint(left, title.bottom() + 1), QPoint(right - 1, height() - 1));
}

// Measured with the same bold font that paintEvent draws with; another font would cut the title at
// the wrong place.
QString HeaderBanner::ShownTitle() const {
    return QFontMetrics(BannerFont(kTitleFontHeight, true))
        .elidedText(title_, Qt::ElideRight, TitleRect().width());
}

int HeaderBanner::DrawFlags() const {
    int flags = Qt::TextWordWrap | Qt::AlignTop;
    switch (alignment_) {
    case Align::Left: flags |= Qt::AlignLeft; break;
    case Align::Centre: flags |= Qt::AlignHCenter; break;
    case Align::Right: flags |= Qt::AlignRight; break;
    }
    return flags;
}

void HeaderBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The window background: white, not the grey of the dialog's face.
    p.fillRect(rect(), palette().color(QPalette::Base));
    p.fillRect(QRect(0, height() - 1, width(), kLineWidth), LineColour());
    if (!icon_.isNull()) p.drawPixmap(kMargin, kMargin, icon_.pixmap(kIconSize, kIconSize));
    p.setPen(Qt::black);

    const QRect title = TitleRect();
    p.setFont(BannerFont(kTitleFontHeight, true));
    p.drawText(title, DrawFlags() & ~Qt::TextWordWrap, ShownTitle());

    // The text wraps over as many lines as fit; the rest is cut at the bottom.
    p.setFont(BannerFont(kTextFontHeight, false));
    // Set after the icon and the title are drawn, so it cuts only the text.
    p.setClipRect(TextRect());
    p.drawText(TextRect(), DrawFlags(), text_);
}

}  // namespace tolvane::ui
