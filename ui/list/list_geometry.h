#pragma once
// The list's geometry in client pixels. A Box is (left, top, right, bottom) and holds
// left <= x < right, top <= y < bottom; everything derives from the view's size.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace tolvane::ui {

struct Box {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Contains(QPoint p) const { return p.x() >= left && p.x() < right && p.y() >= top && p.y() < bottom; }
    bool Intersects(const Box& o) const {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    QRect ToQRect() const { return QRect(left, top, right - left, bottom - top); }
    bool operator==(const Box&) const = default;
};

constexpr int kRowHeight = 80;
constexpr int kMaxRows = 100;
constexpr int kScrollColumn = 18;

// The panel: the client area inset by 15.
inline Box PanelBox(QSize client) { return {15, 15, client.width() - 15, client.height() - 15}; }
// The rows' area: below the header, above the footer, left of the scroll column.
inline Box ListBox(QSize client) {
    const Box p = PanelBox(client);
    return {p.left, p.top + 50, p.right - kScrollColumn, p.bottom - kScrollColumn};
}

// The painted header buttons and their (inclusive) pointer areas.
constexpr Box kDownloadButton{25, 25, 100, 52};
constexpr Box kStopButton{110, 25, 185, 52};
inline bool OverDownloadButton(QPoint p) { return p.x() >= 26 && p.x() <= 99 && p.y() >= 26 && p.y() <= 54; }
inline bool OverStopButton(QPoint p) { return p.x() >= 111 && p.x() <= 184 && p.y() >= 26 && p.y() <= 54; }

// Which arrow of the scroll column holds the point (strict bounds), or kNoArrow.
enum ArrowHot { kNoArrow = 0, kDownArrow = 3, kUpArrow = 4 };
inline int ArrowAt(QSize client, QPoint p) {
    const Box b = PanelBox(client);
    if (!(p.x() > b.right - kScrollColumn && p.x() < b.right)) return kNoArrow;
    if (p.y() > b.bottom - 36 && p.y() < b.bottom - 18) return kDownArrow;
    if (p.y() > b.top + 50 && p.y() < b.top + 68) return kUpArrow;
    return kNoArrow;
}

}  // namespace tolvane::ui
