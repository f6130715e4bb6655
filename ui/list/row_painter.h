#pragma once
// The rows of the queue: background, number box, URL and target, the state's lines, each running
// entry's part bars, then the row buttons over the texts and the separator.

#include <QFont>
#include <QString>
#include <array>

#include "control/view_snapshot.h"
#include "ui/list/list_canvas.h"
#include "ui/list/list_geometry.h"
#include "ui/list/list_images.h"
#include "ui/list/row_rules.h"

namespace tolvane::ui {

// Which of a row's buttons the pointer is over.
struct RowHot {
    bool remove = false;
    bool up = false;
    bool down = false;
    bool save = false;
    bool operator==(const RowHot&) const = default;
};
using RowHotFlags = std::array<RowHot, kMaxRows>;

struct RowsInput {
    const ViewSnapshot& snapshot;
    const RowHotFlags& hot;
    const ListImages& images;
    Box list;
    int scroll = 0;  // already 0 when the rows fit
};

// Draws every row that meets the list; the caller has clipped to it and chosen the row font.
void PaintRows(ListCanvas& canvas, const RowsInput& input);

// The client width at which a row value of that text (in font) ends before the row buttons, with
// row numbers of up to two digits.
int ClientWidthForRowValue(const QFont& font, const QString& value);

// Row background: even rows two half gradients split at the middle, odd rows white.
void PaintRowBackground(ListCanvas& canvas, const Box& row, int style);

}  // namespace tolvane::ui
