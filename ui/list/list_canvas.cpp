/*
 * Turns the list's lines, frames and boxes into filled rectangles, so their pixels do not depend
 * on the painter's pen or line rules. Outline, Line and FrameLine all end in Fill, which drops
 * empty boxes; ClosedPath is a loop of Line calls. Triangle and Text use the painter itself: the
 * first restores its state, the second leaves the pen black and draws in whatever font the caller
 * has set.
 */
#include "ui/list/list_canvas.h"

#include <QPolygon>
#include <algorithm>
#include <vector>

namespace tolvane::ui {
namespace {

// More than any row can show; a huge URL must not slow every paint.
constexpr int kMaxTextLength = 512;
const QColor kFrameGrey(64, 64, 64);

}  // namespace

void ListCanvas::Fill(const Box& box, QColor color) {
    if (box.Width() > 0 && box.Height() > 0) painter_.fillRect(box.ToQRect(), color);
}

void ListCanvas::Outline(const Box& box) {
    if (box.Width() <= 0 || box.Height() <= 0) return;
    Fill(box, Qt::black);
    // The white fill must come second, as it covers all but the black rim. A box 2 px wide has no
    // inside, so it stays black.
    Fill({box.left + 1, box.top + 1, box.right - 1, box.bottom - 1}, Qt::white);
}

void ListCanvas::ClosedPath(std::initializer_list<QPoint> points) {
    const std::vector<QPoint> list(points);
    // The modulo joins the last point to the first. As each line omits its end, every corner of a
    // rectangle is drawn once, by the line that starts there.
    for (size_t i = 0; i < list.size(); ++i) Line(list[i], list[(i + 1) % list.size()]);
}

void ListCanvas::Line(QPoint from, QPoint to) {
    if (from.y() == to.y()) {
        // Drawn from `from` up to but not including `to`, in either direction.
        const int left = from.x() <= to.x() ? from.x() : to.x() + 1;
        // Leftwards from 100 to 24 this fills 25 up to but not including 101, so 100 is drawn and
        // 24 is not. Equal points give an empty box, and a slanted line matches neither branch and
        // draws nothing.
        const int right = from.x() <= to.x() ? to.x() : from.x() + 1;
        Fill({left, from.y(), right, from.y() + 1}, Qt::black);
    } else if (from.x() == to.x()) {
        const int top = from.y() <= to.y() ? from.y() : to.y() + 1;
        const int bottom = from.y() <= to.y() ? to.y() : from.y() + 1;
        Fill({from.x(), top, from.x() + 1, bottom}, Qt::black);
    }
}

void ListCanvas::FrameLine(QPoint from, QPoint to) {
    if (from.y() == to.y()) {
        // From (10, 50) to (40, 50) this covers x 9 to 40 and y 49 to 50, whichever point comes
        // first.
        Fill({std::min(from.x(), to.x()) - 1, from.y() - 1, std::max(from.x(), to.x()) + 1, from.y() + 1},
             kFrameGrey);
    } else if (from.x() == to.x()) {
        Fill({from.x() - 1, std::min(from.y(), to.y()) - 1, from.x() + 1, std::max(from.y(), to.y()) + 1},
             kFrameGrey);
    }
}

void ListCanvas::Triangle(QPoint a, QPoint b, QPoint c, QColor fill) {
    painter_.save();
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setPen(QPen(Qt::black, 1));
    painter_.setBrush(fill);
    painter_.drawPolygon(QPolygon({a, b, c}));
    painter_.restore();
}

void ListCanvas::Text(int x, int y, const QString& text) {
    const QString shown = text.left(kMaxTextLength);
    // The log gets the text as cut, before drawing, so it also records texts that the painter's
    // clip hides.
    if (log_ && *log_) (*log_)(shown, QPoint(x, y));
    painter_.setPen(Qt::black);
    // The large rectangle only anchors the top-left corner; its size is no limit that a row's text
    // is meant to reach.
    painter_.drawText(QRect(x, y, 1 << 14, 1 << 10), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
}

void ListCanvas::Image(int x, int y, const QImage& image) { painter_.drawImage(QPoint(x, y), image); }

}  // namespace tolvane::ui
