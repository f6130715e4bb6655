/*
 * Draws the list's pictures into memory images with QPainter and hands them out as one shared set.
 * Make calls a drawing function once for each state of a button and pairs the results, and
 * TheListImages holds the set in a function-local static. Painting then only copies images,
 * choosing by hot flag, while the Save picture's size also places that button. The first call
 * needs a running Qt GUI application, since the drawing uses fonts.
 */
#include "ui/list/list_images.h"

#include <QFont>
#include <QPainter>
#include <QPolygon>

#include "ui/list/gradient_fill.h"

namespace tolvane::ui {
namespace {

enum class Glyph { Cross, Up, Down };

const QColor kFace(236, 236, 232);
const QColor kHotFace(255, 200, 200);
const QColor kEdge(128, 128, 128);
const QColor kHotEdge(190, 60, 60);

QImage Blank(int width, int height, QColor color) {
    // A new QImage holds uninitialised pixels, hence the fill. RGB32 has no transparency, so a
    // picture covers whatever it is drawn over.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// A 14 x 13 row button: a framed face with its glyph.
QImage RowButton(Glyph glyph, bool hot) {
    QImage image = Blank(14, 13, hot ? kHotFace : kFace);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(hot ? kHotEdge : kEdge);
    // With a 1-px pen, drawRect reaches one pixel beyond the given width and height, so 13 by 12
    // frames the whole 14 x 13 image.
    p.drawRect(0, 0, 13, 12);
    const QColor ink = hot ? QColor(200, 0, 0) : QColor(0, 0, 0);
    p.setPen(ink);
    p.setBrush(ink);
    switch (glyph) {
        case Glyph::Cross:
            // Each diagonal is drawn twice, one pixel apart in x, which makes the strokes of the
            // cross thicker.
            p.drawLine(4, 3, 9, 8);
            p.drawLine(4, 8, 9, 3);
            p.drawLine(5, 3, 10, 8);
            p.drawLine(5, 8, 10, 3);
            break;
        case Glyph::Up:
            // Two tip points, x 6 and 7, centre the arrow: the face spans 0 to 13, and the base
            // from 3 to 10 has the same middle, 6.5.
            p.drawPolygon(QPolygon({QPoint(3, 8), QPoint(10, 8), QPoint(6, 4), QPoint(7, 4)}));
            break;
        case Glyph::Down:
            p.drawPolygon(QPolygon({QPoint(3, 4), QPoint(10, 4), QPoint(7, 8), QPoint(6, 8)}));
            break;
    }
    return image;
}

QImage SaveButton(bool hot) {
    QImage image = Blank(32, 20, Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Covers x 1 to 30 and y 1 to 18, leaving the outer pixels to the frame drawn next.
    FillGradientV(p, {1, 1, 31, 19}, hot ? QColor(255, 230, 230) : QColor(245, 245, 240),
                  hot ? QColor(235, 150, 150) : QColor(200, 204, 196));
    p.setPen(hot ? kHotEdge : kEdge);
    p.drawRect(0, 0, 31, 19);
    QFont font("Arial");
    // Sized in pixels, not points, so the text does not grow with the screen's DPI while the
    // picture stays 32 x 20.
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.setPen(hot ? QColor(160, 0, 0) : QColor(32, 32, 32));
    p.drawText(QRect(0, 0, 32, 20), Qt::AlignCenter, "Save");
    return image;
}

QImage Logo() {
    QImage image = Blank(210, 26, Qt::white);
    QPainter p(&image);
    // A 2-px rule below the text area, fading to the white background towards the right.
    FillGradientH(p, {0, 22, 210, 24}, QColor(101, 133, 154), Qt::white);
    QFont name("Arial");
    name.setPixelSize(19);
    name.setBold(true);
    name.setItalic(true);
    p.setFont(name);
    p.setPen(QColor(101, 133, 154));
    p.drawText(QRect(4, 0, 100, 22), Qt::AlignLeft | Qt::AlignVCenter, "Tolvane");
    QFont line("Arial");
    line.setPixelSize(11);
    p.setFont(line);
    p.setPen(QColor(64, 64, 64));
    p.drawText(QRect(92, 0, 118, 22), Qt::AlignLeft | Qt::AlignVCenter, "download accelerator");
    return image;
}

ListImages Make() {
    ListImages images;
    images.logo = Logo();
    // The order follows ButtonImages, normal first and hot second; swapped, Pick would show the
    // hot picture at rest.
    images.remove = {RowButton(Glyph::Cross, false), RowButton(Glyph::Cross, true)};
    images.up = {RowButton(Glyph::Up, false), RowButton(Glyph::Up, true)};
    images.down = {RowButton(Glyph::Down, false), RowButton(Glyph::Down, true)};
    images.save = {SaveButton(false), SaveButton(true)};
    return images;
}

}  // namespace

const ListImages& TheListImages() {
    static const ListImages images = Make();
    return images;
}

}  // namespace tolvane::ui
