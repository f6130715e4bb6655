#pragma once
// Drawing in the list's conventions: 1-px lines without their end point, 2-px frame lines over
// the pixel before and at their position, outlined boxes, texts placed by their top-left corner.
// Every text drawn can be reported to a log, so tests read what a paint said and where.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QString>
#include <functional>
#include <initializer_list>

#include "ui/list/list_geometry.h"

namespace tolvane::ui {

using TextLog = std::function<void(const QString& text, QPoint at)>;

class ListCanvas {
public:
    ListCanvas(QPainter& painter, const TextLog* log) : painter_(painter), log_(log) {}

    QPainter& Painter() { return painter_; }
    void Fill(const Box& box, QColor color);
    // 1-px black outline along the inside edges, white inside.
    void Outline(const Box& box);
    // 1-px black lines through the points, each without its end point, closing back to the first.
    void ClosedPath(std::initializer_list<QPoint> points);
    // 1-px black line between two points on one row or column, without the end point.
    void Line(QPoint from, QPoint to);
    // 2-px (64,64,64) frame line on one row or column: covers y-1..y (or x-1..x), and one pixel
    // past both ends so corners join.
    void FrameLine(QPoint from, QPoint to);
    // A filled triangle with a black outline.
    void Triangle(QPoint a, QPoint b, QPoint c, QColor fill);
    // Black, transparent background, top-left at (x, y); very long texts are cut.
    void Text(int x, int y, const QString& text);
    void Image(int x, int y, const QImage& image);

private:
    QPainter& painter_;
    const TextLog* log_;
};

}  // namespace tolvane::ui
