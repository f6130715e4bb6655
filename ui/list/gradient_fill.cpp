/*
 * Paints a box as solid rectangles whose colour moves in equal steps from one end towards the
 * other. Both fills work alike, one down the rows and one across the columns: a running float
 * position gives the pixel edges while Channels steps the colour. The colour advances even when a
 * band draws nothing, so the two stay in step.
 */
#include "ui/list/gradient_fill.h"

#include <cmath>

namespace tolvane::ui {
namespace {

constexpr int kBands = 128;

struct Channels {
    float value[3];
    float step[3];

    Channels(QColor from, QColor to) {
        const int f[3] = {from.red(), from.green(), from.blue()};
        const int t[3] = {to.red(), to.green(), to.blue()};
        for (int c = 0; c < 3; ++c) {
            value[c] = static_cast<float>(f[c]);
            // Dividing by the full band count leaves the last band one step short of `to`: from 0
            // to 128 the step is 1, and band 127 draws 127.
            step[c] = static_cast<float>(t[c] - f[c]) / static_cast<float>(kBands);
        }
    }
    QColor Current() const {
        return QColor(static_cast<int>(std::trunc(value[0])) & 0xFF, static_cast<int>(std::trunc(value[1])) & 0xFF,
                      static_cast<int>(std::trunc(value[2])) & 0xFF);
    }
    void Advance() {
        for (int c = 0; c < 3; ++c) value[c] += step[c];
    }
};

}  // namespace

void FillGradientV(QPainter& painter, const Box& box, QColor from, QColor to) {
    if (box.Width() <= 0 || box.Height() <= 0) return;
    Channels channels(from, to);
    const float band = static_cast<float>(box.Height()) / static_cast<float>(kBands);
    float y = static_cast<float>(box.top);
    for (int k = 0; k < kBands; ++k) {
        const int top = static_cast<int>(std::trunc(y));
        const int bottom = static_cast<int>(std::trunc(y + band));
        // With 15 rows a band is about 0.117 high: bands 0 to 7 end inside the first row and draw
        // nothing, and band 8 crosses its edge and paints it.
        if (bottom > top) painter.fillRect(QRect(box.left, top, box.Width(), bottom - top), channels.Current());
        channels.Advance();
        y += band;
    }
}

void FillGradientH(QPainter& painter, const Box& box, QColor from, QColor to) {
    if (box.Width() <= 0 || box.Height() <= 0) return;
    Channels channels(from, to);
    const float band = static_cast<float>(box.Width()) / static_cast<float>(kBands);
    float x = static_cast<float>(box.left);
    for (int k = 0; k < kBands; ++k) {
        const int left = static_cast<int>(std::trunc(x));
        // The same sum becomes the next x, so neighbouring bands share an edge without gap or
        // overlap.
        const int right = static_cast<int>(std::trunc(x + band));
        if (right > left) painter.fillRect(QRect(left, box.top, right - left, box.Height()), channels.Current());
        channels.Advance();
        x += band;
    }
}

}  // namespace tolvane::ui
