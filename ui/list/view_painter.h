#pragma once
// The whole client area of the list: background, panel and frame, scroll column, the Download and
// Stop buttons, status and rate texts, the speed graph, the logo and the rows.

#include <QColor>
#include <QFont>
#include <QSize>

#include "control/speed_graph.h"
#include "control/view_snapshot.h"
#include "ui/list/list_canvas.h"
#include "ui/list/row_painter.h"

namespace tolvane::ui {

constexpr const char* kNoNetworkText = "Cannot detect internet connection !";

struct ViewPaintInput {
    const ViewSnapshot& snapshot;
    const RowHotFlags& hot;
    const ListImages& images;
    const RateHistory& history;
    double graphScale = 120.0;
    QSize client;
    int arrowHot = 0;
    int startButtonGrey = 180;
    QColor stopButtonColor{174, 192, 183};
    int thumbPos = 0;
    int scrollOffset = 0;
    QFont stockFont;
    QFont rowFont;
};

void PaintView(ListCanvas& canvas, const ViewPaintInput& input);

// Left edge of the speed graph's newest bar, inside the panel.
int GraphLeft(const Box& panel);

// Top of bar i of the speed graph (bottom 55), from its rate and the scale.
int GraphBarTop(double rateKBps, double graphScale);

}  // namespace tolvane::ui
