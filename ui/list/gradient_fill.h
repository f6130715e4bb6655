#pragma once
// The list's gradients: 128 solid bands whatever the size, running in single precision, so a
// short gradient never shows its end colour and its rows fall where the running position crosses.

#include <QColor>
#include <QPainter>

#include "ui/list/list_geometry.h"

namespace tolvane::ui {

void FillGradientV(QPainter& painter, const Box& box, QColor from, QColor to);
void FillGradientH(QPainter& painter, const Box& box, QColor from, QColor to);

}  // namespace tolvane::ui
