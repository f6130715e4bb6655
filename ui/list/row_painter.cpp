#include "ui/list/row_painter.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>

#include "control/display_text.h"
#include "platform/trace.h"
#include "ui/list/gradient_fill.h"
#include "ui/list/scroll_metrics.h"

namespace tolvane::ui {
namespace {

const QColor kRowTint(212, 222, 217);
const QColor kBarStart(175, 221, 157);
const QColor kBarEnd(104, 133, 154);

// A row shows a few hundred characters at most; a huge URL is not converted whole on every paint.
QString Q(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(std::min<size_t>(text.size(), 2048)));
}

// The labels a row shows before its values.
constexpr const char* kLabels[] = {"URL : ", "Save To : ", "Status :", "Percent :", "Completed :"};

// Where values start, right of the label column, in this font.
int ValueOffset(const QFont& font) {
    const QFontMetrics metrics(font);
    int offset = 60;
    for (const char* label : kLabels) {
        const int width = metrics.horizontalAdvance(QString::fromLatin1(label).trimmed());
        // "Completed :" is followed by the bar's frame, 11 px into the value column.
        const bool bar = QString::fromLatin1(label).startsWith("Completed");
        offset = std::max(offset, bar ? width + 1 - 11 : width + 4);
    }
    return offset;
}

// A row's label column: right of its number box.
int LabelX(const Box& list, int digits) { return list.left + 7 + 9 * digits; }
// Texts end here, before the row buttons.
int TextRight(const Box& list) { return list.right - 15 - 3; }

struct RowText {
    ListCanvas& canvas;
    int x;       // label column
    int ytop;    // top of the slot
    int right;   // texts end before this (the row buttons)
    int valueX;  // value column: 60 px right of the labels, or past the widest in the font in use

    RowText(ListCanvas& c, int labelX, int top, int textRight)
        : canvas(c), x(labelX), ytop(top), right(textRight), valueX(labelX + ValueOffset(c.Painter().font())) {}

    int Y(int line) const { return ytop + 10 + 12 * (line - 1); }
    // A text that would run under the row buttons ends in an ellipsis instead.
    void Text(int left, int line, const QString& text, Qt::TextElideMode mode = Qt::ElideRight) {
        const QFontMetrics metrics(canvas.Painter().font());
        canvas.Text(left, Y(line), metrics.elidedText(text, mode, std::max(right - left, 0)));
    }
    void Label(int line, const char* label, const QString& value,
               Qt::TextElideMode mode = Qt::ElideRight) {
        canvas.Text(x, Y(line), label);
        Text(valueX, line, value, mode);
    }
};

// A running entry: its part bars in 20-px cells and its percent line, or the bytes opened so far
// when the size is not known. Each running download has its own parts and rate.
void PaintProgress(RowText& text, const RunningDownload& running, const DownloadItem& item) {
    if (item.size > 0 && item.resumable) {
        text.canvas.Text(text.x, text.Y(5), "Completed :");
        const int bx = text.valueX;
        const int by = text.ytop + 60;
        text.canvas.Outline({bx + 11, by + 1, bx + 172, by + 11});
        int64_t sum = 0;
        const size_t parts = std::min<size_t>(running.parts.size(), 8);
        for (size_t j = 0; j < parts; ++j) {
            const PartSnapshot& part = running.parts[j];
            sum += part.bytesDone;
            const int64_t length = part.Length();
            if (length <= 0 || part.bytesDone < 0 || running.phase == RunPhase::Connecting) continue;
            const double f = static_cast<double>(std::min(part.bytesDone, length)) / static_cast<double>(length);
            const int left = bx + 12 + 20 * static_cast<int>(j);
            FillGradientH(text.canvas.Painter(), {left, by + 2, left + static_cast<int>(std::trunc(20.0 * f)), by + 10},
                          kBarStart, kBarEnd);
        }
        const uint64_t done = sum > 0 ? static_cast<uint64_t>(sum) : 0;
        // Past the size the time left would wrap around: no estimate then.
        const double rate = done > item.size ? 0.0 : running.rateKBps;
        text.Label(4, "Percent :", Q(PercentText(done, item.size, rate)));
        return;
    }
    if (running.phase != RunPhase::Transferring) return;
    const int64_t done = running.parts.empty() ? item.done : running.parts[0].bytesDone;
    text.Text(text.x, 4, Q(OpenedSoFarText(done)));
}

void PaintStateLines(RowText& text, const ViewSnapshot& snapshot, int row) {
    const DownloadItem& item = snapshot.rows[static_cast<size_t>(row)];
    const RunningDownload* running = RunningAt(snapshot, row);
    if (running) {
        text.Label(3, "Status :", Q(PhaseText(running->phase, item.resumable)));
        PaintProgress(text, *running, item);
        return;
    }
    const bool held = ShowsHeld(snapshot, row);
    switch (item.state) {
        case DownloadState::Pending:
            text.Label(3, "Status :", held ? QString(kHeldText) : Q(StateName(item.state)));
            break;
        case DownloadState::Completed:
        case DownloadState::PartiallyCompleted:
            text.Label(3, "Status :", held ? QString(kHeldText) : Q(StateName(item.state)));
            if (item.size > 0 && item.resumable) text.Label(4, "Percent :", Q(PercentText(item.done, item.size)));
            break;
        case DownloadState::Error:
            text.Label(3, "Status :", Q(StateName(item.state)));
            // What the server or the system said, when known.
            text.Text(text.x, 4, Q(item.errorReason.empty() ? kErrorDetail : item.errorReason));
            break;
        case DownloadState::InProgress:
            // Marked in progress but not among the running (a start not yet named): no progress.
            text.Label(3, "Status :", Q(PhaseText(snapshot.downloadPhase, item.resumable)));
            break;
        default:
            break;
    }
}

void PaintRowButtons(ListCanvas& canvas, const RowsInput& input, int i, int ytop) {
    const ViewSnapshot& snapshot = input.snapshot;
    const RowHot& hot = input.hot[static_cast<size_t>(i)];
    const int rx = input.list.right - 15;
    const int yb = ytop + 2;
    if (ShowsDeleteButton(snapshot, i)) canvas.Image(rx, yb, input.images.remove.Pick(hot.remove));
    if (ShowsMoveButtons(snapshot)) {
        canvas.Image(rx, yb + 13, input.images.up.Pick(hot.up));
        canvas.Image(rx, yb + 26, input.images.down.Pick(hot.down));
    }
    if (snapshot.rows[static_cast<size_t>(i)].state == DownloadState::Completed) {
        const QSize size = input.images.SaveSize();
        canvas.Image(input.list.right - 2 - size.width(), ytop + 78 - size.height(), input.images.save.Pick(hot.save));
    }
}

}  // namespace

int ClientWidthForRowValue(const QFont& font, const QString& value) {
    const QSize probe(2000, 400);
    const Box list = ListBox(probe);
    const int used = LabelX(list, 2) + ValueOffset(font) + QFontMetrics(font).horizontalAdvance(value);
    return used + (probe.width() - TextRight(list));
}

void PaintRowBackground(ListCanvas& canvas, const Box& row, int style) {
    if (style % 2 == 1) {
        canvas.Fill(row, Qt::white);
        return;
    }
    const int mid = (row.left + row.right) / 2;
    FillGradientV(canvas.Painter(), {row.left, row.top, mid, row.bottom}, kRowTint, Qt::white);
    FillGradientV(canvas.Painter(), {mid, row.top, row.right, row.bottom}, kRowTint, Qt::white);
}

void PaintRows(ListCanvas& canvas, const RowsInput& input) {
    const Box& list = input.list;
    const int count = ShownRows(input.snapshot.rows.size());
    for (int i = 0; i < count; ++i) {
        const int ytop = RowTop(list, input.scroll, i);
        // A row wholly outside the list would be clipped away anyway.
        if (ytop + kRowHeight + 1 <= list.top || ytop >= list.bottom) continue;
        const Box row{list.left, ytop + 1, list.right, ytop + kRowHeight};
        if (row.Intersects(list)) PaintRowBackground(canvas, row, i % 4);

        const QString number = QString::number(i + 1);
        const int digits = static_cast<int>(number.size());
        canvas.Outline({list.left + 1, ytop + 2, list.left + 5 + 9 * digits, ytop + 17});
        canvas.Text(list.left + 4, ytop + 2, number);

        const DownloadItem& item = input.snapshot.rows[static_cast<size_t>(i)];
        RowText text(canvas, LabelX(list, digits), ytop, TextRight(list));
        // A password written in the URL is not shown.
        text.Label(1, "URL : ", Q(MaskUrlCredentials(item.url)));
        text.Label(2, "Save To : ", Q(item.target), Qt::ElideMiddle);
        PaintStateLines(text, input.snapshot, i);
        PaintRowButtons(canvas, input, i, ytop);
        canvas.Line({list.left, ytop + kRowHeight}, {list.right, ytop + kRowHeight});
    }
}

}  // namespace tolvane::ui
