/*
 * Paints the window's small pictures in code onto transparent pixmaps. Nothing is kept between
 * calls, so each call paints anew, and as QPixmap needs a running QGuiApplication, that must exist
 * first. The command, Go and badge pictures use fixed pixel coordinates, while AppPicture scales
 * to the size asked for and feeds both the tray picture and the window icon.
 */
#include "ui/pictures/pictures.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include "ui/command_ids.h"

namespace tolvane::ui {

namespace {

// A new QPixmap holds undefined pixels, so the fill has to come before any drawing; what a caller
// leaves unpainted then shows the background behind it.
QPixmap Blank(int w, int h) {
    QPixmap pixmap(w, h);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A downward arrow into a tray: the program's mark.
void DrawMark(QPainter& p, QRectF box, QColor body) {
    // Points are fractions of the box, so the mark scales with it. For AppPicture(16) the box
    // starts at 1.6 and is 12.8 high, which puts the arrow's tip at 1.6 + 12.8 * 0.75 = 11.2 and
    // the tray's top near 12.1.
    const qreal w = box.width(), h = box.height();
    QPainterPath arrow;
    arrow.moveTo(box.left() + w * 0.35, box.top() + h * 0.05);
    arrow.lineTo(box.left() + w * 0.65, box.top() + h * 0.05);
    arrow.lineTo(box.left() + w * 0.65, box.top() + h * 0.40);
    arrow.lineTo(box.left() + w * 0.85, box.top() + h * 0.40);
    arrow.lineTo(box.left() + w * 0.50, box.top() + h * 0.75);
    arrow.lineTo(box.left() + w * 0.15, box.top() + h * 0.40);
    arrow.lineTo(box.left() + w * 0.35, box.top() + h * 0.40);
    arrow.closeSubpath();
    p.fillPath(arrow, body);
    // darker(140) divides the brightness by 1.4, so a white arrow gets a grey tray.
    p.fillRect(QRectF(box.left() + w * 0.1, box.top() + h * 0.82, w * 0.8, h * 0.13), body.darker(140));
}

}  // namespace

QPixmap CommandPicture(int commandId) {
    QPixmap pixmap = Blank(16, 15);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (commandId) {
    case kAddUrl:  // a page with a plus
        p.fillRect(2, 1, 10, 13, QColor(250, 250, 250));
        p.setPen(QColor(90, 90, 90));
        p.drawRect(2, 1, 10, 13);
        // Both bars of the plus centre on pixel (12, 8), and the wide one ends at x 15, the last
        // of the 16 columns.
        p.fillRect(9, 7, 7, 3, QColor(20, 140, 40));
        p.fillRect(11, 5, 3, 7, QColor(20, 140, 40));
        break;
    case kPasteUrl:  // a clipboard
        p.fillRect(2, 2, 12, 12, QColor(190, 140, 70));
        p.fillRect(4, 4, 8, 9, QColor(250, 250, 250));
        p.fillRect(5, 0, 6, 3, QColor(110, 110, 110));
        break;
    case kStartDownload:
    case kStartDownloadTool:  // a green play triangle
    {
        QPainterPath play;
        play.moveTo(4, 2);
        play.lineTo(13, 7.5);
        play.lineTo(4, 13);
        play.closeSubpath();
        p.fillPath(play, QColor(30, 160, 50));
        break;
    }
    case kStopDownload:
    case kStopDownloadTool:  // a red square
        p.fillRect(3, 2, 11, 11, QColor(200, 30, 30));
        break;
    case kShowDownloadFolder:  // a folder
        p.fillRect(1, 3, 6, 3, QColor(220, 170, 40));
        p.fillRect(1, 5, 14, 9, QColor(240, 200, 70));
        break;
    case kAbout:  // a blue circle with an i
        p.setBrush(QColor(40, 90, 200));
        p.setPen(Qt::NoPen);
        // The half pixel centres a circle 14 high in a picture 15 high.
        p.drawEllipse(QRectF(1, 0.5, 14, 14));
        p.fillRect(7, 3, 2, 2, Qt::white);
        p.fillRect(7, 6, 2, 6, Qt::white);
        break;
    default:
        // Null rather than blank, so an icon made from it is empty instead of an invisible 16x15
        // picture.
        return QPixmap();
    }
    return pixmap;
}

QPixmap GoPicture() {
    QPixmap pixmap = Blank(35, 16);
    QPainter p(&pixmap);
    QFont font("Liberation Sans");
    // Pixels, not points, because the text shares a fixed pixel layout with the arrow that starts
    // at x 22.
    font.setPixelSize(12);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(20, 60, 140));
    p.drawText(QRect(1, 0, 20, 16), Qt::AlignLeft | Qt::AlignVCenter, "Go");
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(22, 5);
    arrow.lineTo(27, 5);
    arrow.lineTo(27, 2);
    arrow.lineTo(33, 8);
    arrow.lineTo(27, 14);
    arrow.lineTo(27, 11);
    arrow.lineTo(22, 11);
    arrow.closeSubpath();
    p.fillPath(arrow, QColor(30, 160, 50));
    return pixmap;
}

QPixmap OpenSourceBadge() {
    QPixmap pixmap = Blank(95, 20);
    QPainter p(&pixmap);
    p.fillRect(0, 0, 95, 20, QColor(60, 110, 60));
    // One pixel smaller on each side, which leaves the darker fill as a border.
    p.fillRect(1, 1, 93, 18, QColor(90, 160, 90));
    QFont font("Liberation Sans");
    font.setPixelSize(12);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 95, 20), Qt::AlignCenter, "Open Source");
    return pixmap;
}

QPixmap TrayPicture() { return AppPicture(16); }

QPixmap AppPicture(int size) {
    QPixmap pixmap = Blank(size, size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(101, 133, 154));
    p.setPen(Qt::NoPen);
    // The corner radius follows the size: 8 px at 48.
    p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
    DrawMark(p, QRectF(size * 0.1, size * 0.1, size * 0.8, size * 0.8), QColor(255, 255, 255));
    return pixmap;
}

QIcon AppIcon() {
    QIcon icon;
    // Each size is drawn on its own, so the 16 px icon need not be scaled down from a larger one.
    for (int size : {16, 32, 48, 128}) icon.addPixmap(AppPicture(size));
    return icon;
}

}  // namespace tolvane::ui
