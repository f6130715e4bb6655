/*
 * Paints the whole view from one snapshot and the caller's interface state, back to front.
 * PaintView derives the panel and list boxes from the client size, then draws background, frame,
 * arrows, header buttons, thumb, texts, graph and logo, and last the rows, clipped to the list.
 * The helpers share one painter, and the font set by one step stays in force for the next, so the
 * order of calls decides how texts look as well as what covers what.
 */
#include "ui/list/view_painter.h"

#include <algorithm>
#include <cmath>

#include "control/display_text.h"
#include "ui/list/gradient_fill.h"
#include "ui/list/scroll_metrics.h"

namespace tolvane::ui {
namespace {

const QColor kShadow(192, 192, 192);
const QColor kArrowGrey(200, 200, 200);
const QColor kArrowHot(255, 180, 180);
const QColor kThumbEdge(180, 180, 180);

void PaintFrame(ListCanvas& canvas, const Box& p) {
    // The shadow goes first: the right frame line then covers its first two columns, leaving three
    // visible.
    canvas.Fill({p.right, p.top + 3, p.right + 5, p.bottom + 3}, kShadow);
    canvas.Fill({p.left + 5, p.bottom, p.right + 5, p.bottom + 3}, kShadow);
    canvas.Fill(p, Qt::white);
    const QPoint corners[] = {{p.left - 1, p.top + 1}, {p.right + 1, p.top + 1}, {p.right + 1, p.bottom - 1},
                              {p.left - 1, p.bottom - 1}};
    for (int i = 0; i < 4; ++i) canvas.FrameLine(corners[i], corners[(i + 1) % 4]);
    // The inner lines mark the header, footer, scroll column and arrow cells. Their literal
    // offsets match those in ListBox and ArrowAt, so a change here must be made there too.
    canvas.FrameLine({p.left - 1, p.top + 50}, {p.right + 1, p.top + 50});
    canvas.FrameLine({p.left - 1, p.bottom - 18}, {p.right + 1, p.bottom - 18});
    canvas.FrameLine({p.right - 18, p.bottom - 1}, {p.right - 18, p.top + 50});
    canvas.FrameLine({p.right - 18, p.bottom - 36}, {p.right + 1, p.bottom - 36});
    canvas.FrameLine({p.right - 18, p.top + 68}, {p.right + 1, p.top + 68});
}

void PaintArrows(ListCanvas& canvas, const Box& p, int arrowHot) {
    canvas.Triangle({p.right - 14, p.bottom - 32}, {p.right - 4, p.bottom - 32}, {p.right - 9, p.bottom - 22},
                    arrowHot == kDownArrow ? kArrowHot : kArrowGrey);
    canvas.Triangle({p.right - 14, p.top + 64}, {p.right - 4, p.top + 64}, {p.right - 9, p.top + 54},
                    arrowHot == kUpArrow ? kArrowHot : kArrowGrey);
}

void PaintButtons(ListCanvas& canvas, const ViewPaintInput& input) {
    QPainter& painter = canvas.Painter();
    // The outline marks one button, Download unless stopAll is set, then Stop. Outline fills its
    // inside white, so it has to precede the button faces.
    if (!input.snapshot.stopAll) {
        canvas.Outline({22, 22, 103, 55});
    } else {
        canvas.Outline({107, 22, 188, 55});
    }
    const int grey = input.startButtonGrey;
    FillGradientV(painter, {25, 25, 100, 40}, QColor(221, 222, 212), Qt::white);
    // The lower half starts at row 40, where the upper one ends in white. The grey serves as all
    // three colour channels and so must lie within 0 to 255.
    FillGradientV(painter, {25, 40, 100, 52}, Qt::white, QColor(grey, grey, grey));
    canvas.ClosedPath({{24, 24}, {100, 24}, {100, 52}, {24, 52}});
    FillGradientV(painter, {110, 25, 185, 40}, QColor(212, 222, 217), Qt::white);
    FillGradientV(painter, {110, 40, 185, 52}, Qt::white, input.stopButtonColor);
    canvas.ClosedPath({{109, 24}, {185, 24}, {185, 52}, {109, 52}});
    painter.setFont(input.stockFont);
    canvas.Text(37, 32, "Download");
    canvas.Text(135, 32, "Stop");
}

void PaintThumb(ListCanvas& canvas, const Box& p, int thumbPos) {
    // The track begins below the up arrow's cell, 68 px under the panel's top, and thumbPos counts
    // from there.
    const Box t{p.right - 18, p.top + 68 + thumbPos, p.right, p.top + 83 + thumbPos};
    const int mid = (t.left + t.right) / 2;
    // Two mirrored halves of 8 px each run from grey to white and back, so the thumb looks
    // rounded.
    FillGradientH(canvas.Painter(), {t.left + 1, t.top, mid, t.bottom}, kThumbEdge, Qt::white);
    FillGradientH(canvas.Painter(), {mid, t.top, t.right - 1, t.bottom}, Qt::white, kThumbEdge);
    canvas.ClosedPath({{t.left + 1, t.top}, {t.right - 1, t.top}, {t.right - 1, t.bottom}, {t.left + 1, t.bottom}});
}

void PaintGraph(ListCanvas& canvas, const Box& p, const RateHistory& history, double scale) {
    for (int i = 0; i < kGraphBars; ++i) {
        // Entry 0 is the rightmost bar, at p.right - 18, and entry 9 the leftmost, at p.right -
        // 90. Bars are 6 px wide with 2 px between them. A bar whose top is 55 has no height, and
        // the fill skips it.
        const int left = p.right - 90 + 8 * (9 - i);
        FillGradientV(canvas.Painter(), {left, GraphBarTop(history[static_cast<size_t>(i)], scale), left + 6, 55},
                      QColor(204, 0, 0), QColor(104, 104, 153));
    }
}

}  // namespace

// Returns the y of a bar's top: 55 is the base line and 31 the full height of 24. Rate 50 at scale
// 100 gives 12, so 43.
int GraphBarTop(double rateKBps, double graphScale) {
    // Written as a negation so that a NaN scale also ends here, as does zero, before the division.
    if (!(graphScale > 0.0)) return 55;
    const double height = std::trunc(24.0 * rateKBps / graphScale);
    // The limits come before the cast to int, which would be undefined for an infinite or huge
    // height.
    if (!(height < 24.0)) return 31;
    if (!(height > 0.0)) return 55;
    return 55 - static_cast<int>(height);
}

void PaintView(ListCanvas& canvas, const ViewPaintInput& input) {
    QPainter& painter = canvas.Painter();
    const ViewSnapshot& snapshot = input.snapshot;
    const Box w{0, 0, input.client.width(), input.client.height()};
    const Box p = PanelBox(input.client);
    const Box list = ListBox(input.client);
    const int count = ShownRows(snapshot.rows.size());

    FillGradientV(painter, w, Qt::white, QColor(221, 222, 212));
    PaintFrame(canvas, p);
    PaintArrows(canvas, p, input.arrowHot);
    PaintButtons(canvas, input);

    // The same test as in RowScroll, so rows are painted where the hit tests look for them.
    const bool thumb = kRowHeight * count > list.Height();
    if (thumb) PaintThumb(canvas, p, input.thumbPos);
    const std::string status = snapshot.networkAvailable ? snapshot.statusText : kNoNetworkText;
    // Drawn in the stock font that PaintButtons left set; moving this line past the next setFont
    // would change its look.
    canvas.Text(p.left + 8, p.bottom - 17, QString::fromStdString(status));

    // Stays set for the rows too, whose value column is measured in the painter's current font.
    painter.setFont(input.rowFont);
    canvas.Text(p.right - 200, 43, QString::fromStdString(RateText(snapshot.rateKBps, snapshot.downloadBusy)));
    // Over the rate: to its left are the buttons, to its right the graph.
    if (snapshot.speedLimit > 0) canvas.Text(p.right - 200, 28, QString::fromStdString(LimitText(snapshot.speedLimit)));
    PaintGraph(canvas, p, input.history, input.graphScale);
    canvas.Image(200, 5, input.images.logo);

    // Leaves before save, so save and restore stay paired.
    if (list.Width() <= 0 || list.Height() <= 0) return;
    painter.save();
    // Rows scrolled partly out of the list would otherwise run over the header and footer.
    painter.setClipRect(list.ToQRect());
    // Needed only when rows may not fill the list: at height 332 the limit is 5, as four rows
    // cover just 320.
    if (count < list.Height() / kRowHeight + 1) FillGradientV(painter, list, QColor(101, 133, 154), Qt::white);
    PaintRows(canvas, {snapshot, input.hot, input.images, list, thumb ? input.scrollOffset : 0});
    painter.restore();
}

}  // namespace tolvane::ui
