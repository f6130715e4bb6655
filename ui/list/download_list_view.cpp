/*
 * Paints the download list with the controls around it, and turns mouse, wheel and keys into
 * scrolling or calls on the controller. Painting, hit tests and hover work from snapshot_, a copy
 * of the controller's state, so a change is followed by a new snapshot and a repaint. scroll_
 * holds the scroll geometry, which UpdateScrollMetrics brings in line with the widget's size and
 * the number of rows. Menu commands reach their row by id: RightPress stores contextEntry_, and
 * the handler looks it up in a new snapshot before it acts.
 */
#include "ui/list/download_list_view.h"

#include "ui/dialogs/verify_checksum.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDrag>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QUrl>
#include <QWheelEvent>

#include "control/display_text.h"
#include "platform/trace.h"
#include "ui/list/list_images.h"
#include "ui/list/view_painter.h"

namespace tolvane::ui {
namespace {

const QColor kStopNormal(174, 192, 183);
const QColor kStopHot(212, 222, 217);

}  // namespace

QMimeData* MakeFileDragData(const QString& path) {
    auto* data = new QMimeData;
    // Only a URI list: the list itself takes text, so a file dropped back on it is refused.
    data->setData("text/uri-list", QUrl::fromLocalFile(path).toEncoded() + "\r\n");
    return data;
}

DownloadListView::DownloadListView(DownloadController& controller, CommandTable& commands, QWidget* parent)
    : QWidget(parent), controller_(controller), commands_(commands), rowFont_("Arial") {
    rowFont_.setPixelSize(13);
    // Every paint covers the whole area; nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends moves only while a button is down, and hovering would show
    // nothing.
    setMouseTracking(true);
    // The menu, the drag and the button state are reached through replaceable functions. These
    // defaults for the first two return only when the menu has closed or the drag has ended.
    menuPopup_ = [](QMenu& menu, QPoint at) { menu.exec(at); };
    dragStarter_ = [this](const QString& path) {
        auto* drag = new QDrag(this);
        drag->setMimeData(MakeFileDragData(path));
        drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    };
    leftButtonHeld_ = [] { return (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0; };
    snapshot_ = controller_.Snapshot();
    RegisterRowCommands();
}

// The handlers capture this, so they must not stay in a table that outlives the view. An id added
// in RegisterRowCommands has to be added here too.
DownloadListView::~DownloadListView() {
    for (int id : {kDeleteEntry, kRemoveFromList, kMoveUp, kMoveDown, kSaveTo, kClearError, kOpenFile,
                   kOpenFolder, kCopyUrl, kCopy, kStopEntry, kStartEntry}) {
        commands_.SetHandler(id, {});
    }
}

// Commands that may change the list go through RunOnContextRow, which refreshes the view
// afterwards; those that only read the row take a copy from ContextItem.
void DownloadListView::RegisterRowCommands() {
    commands_.SetHandler(kDeleteEntry, [this] { RunOnContextRow([this](EntryId entry) { controller_.DeleteEntry(entry); }); });
    commands_.SetHandler(kMoveUp, [this] { RunOnContextRow([this](EntryId entry) { controller_.MoveEntryUp(entry); }); });
    commands_.SetHandler(kMoveDown, [this] { RunOnContextRow([this](EntryId entry) { controller_.MoveEntryDown(entry); }); });
    commands_.SetHandler(kSaveTo, [this] {
        RunOnContextRow([this](EntryId entry) { controller_.SaveEntryTo(entry, SaveToSource::ContextMenu); });
    });
    commands_.SetHandler(kClearError, [this] { RunOnContextRow([this](EntryId entry) { controller_.ClearError(entry); }); });
    // A row's own Stop and Start act on that entry alone; the queue's commands stay as they are.
    commands_.SetHandler(kStopEntry, [this] {
        RunOnContextRow([this](EntryId entry) { controller_.StopEntry(entry); });
    });
    commands_.SetHandler(kStartEntry, [this] {
        RunOnContextRow([this](EntryId entry) { controller_.StartEntry(entry); });
    });
    commands_.SetHandler(kRemoveFromList, [this] {
        RunOnContextRow([this](EntryId entry) { controller_.DeleteEntry(entry, FileFate::Keep); });
    });
    commands_.SetHandler(kOpenFile, [this] {
        if (const std::optional<DownloadItem> item = ContextItem()) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(item->target)));
        }
    });
    commands_.SetHandler(kOpenFolder, [this] {
        if (const std::optional<DownloadItem> item = ContextItem()) {
            const QFileInfo file(QString::fromStdString(item->target));
            QDesktopServices::openUrl(QUrl::fromLocalFile(file.absolutePath()));
        }
    });
    commands_.SetHandler(kCopyUrl, [this] {
        if (const std::optional<DownloadItem> item = ContextItem()) CopyUrl(*item);
    });
    // Ctrl+C: the row clicked last.
    commands_.SetHandler(kCopy, [this] {
        // Works on selectedEntry_, not on the menu's contextEntry_. If that entry has left the
        // list, the clipboard keeps what it had.
        snapshot_ = controller_.Snapshot();
        for (const DownloadItem& row : snapshot_.rows) {
            if (selectedEntry_.Valid() && row.id == selectedEntry_) {
                CopyUrl(row);
                return;
            }
        }
    });
}

void DownloadListView::CopyUrl(const DownloadItem& item) {
    // A password in the URL stays out of the clipboard, as it stays out of tips.
    QGuiApplication::clipboard()->setText(QString::fromStdString(MaskUrlCredentials(item.url)));
}

// Returns a copy, as a reference into snapshot_ would not survive the next refresh.
std::optional<DownloadItem> DownloadListView::ContextItem() {
    const int row = ResolveContextRow();
    if (row < 0) return std::nullopt;
    return snapshot_.rows[static_cast<size_t>(row)];
}

int DownloadListView::SelectedRow() const { return RowOfEntry(selectedEntry_); }

// The index fits the current snapshot_ only. All rows are searched, so it may lie beyond those
// ShownRows admits; contextMenuEvent checks for that.
int DownloadListView::RowOfEntry(EntryId entry) const {
    if (!entry.Valid()) return -1;
    for (size_t i = 0; i < snapshot_.rows.size(); ++i) {
        if (snapshot_.rows[i].id == entry) return static_cast<int>(i);
    }
    return -1;
}

void DownloadListView::SelectRowAt(QPoint point) {
    const int row = HitTestRow(ListBox(size()), ShownRows(snapshot_.rows.size()), scroll_.scrollOffset, point);
    // A press outside the rows keeps the earlier selection.
    if (row >= 0 && static_cast<size_t>(row) < snapshot_.rows.size()) {
        selectedEntry_ = snapshot_.rows[static_cast<size_t>(row)].id;
    }
}

bool DownloadListView::AddUrlAndStart(const std::string& url) {
    const bool added = controller_.AddUrlAndStart(url);
    UpdateScrollMetrics();
    RepaintList();
    return added;
}

// The snapshot comes first because the metrics depend on the number of rows. The ui:: is needed,
// as the member's name hides the free function.
bool DownloadListView::UpdateScrollMetrics() {
    snapshot_ = controller_.Snapshot();
    scrollEnabled_ = ui::UpdateScrollMetrics(scroll_, size(), ShownRows(snapshot_.rows.size()));
    return scrollEnabled_;
}

// Scrolls by the least that brings the whole row into view, and not at all if it is there already.
// If rows were 50 high, the list 120 and the offset 0, row 3 would span 150 to 200, so delta = 150
// + 50 - 120 - 0 = 80 puts its bottom on the list's edge.
void DownloadListView::ShowRow(int row) {
    UpdateScrollMetrics();
    if (scrollEnabled_ && row >= 0) {
        const int top = kRowHeight * row;
        const int height = scroll_.listRect.Height();
        int delta = 0;
        if (top < scroll_.scrollOffset) {
            delta = top - scroll_.scrollOffset;
        } else if (top + kRowHeight > scroll_.scrollOffset + height) {
            delta = top + kRowHeight - height - scroll_.scrollOffset;
        }
        if (delta != 0) ScrollRows(scroll_, delta);
    }
    RepaintList();
}

// Leaves the scroll metrics alone, so it does not suit a change in the number of rows; that takes
// UpdateScrollMetrics.
void DownloadListView::Refresh() {
    snapshot_ = controller_.Snapshot();
    update();
}

void DownloadListView::SetFirstPaintHook(std::function<void()> hook) { firstPaintHook_ = std::move(hook); }
void DownloadListView::SetFirstTipPending(bool pending) { firstTipPending_ = pending; }
void DownloadListView::SetTipSink(TipSink sink) { tipSink_ = std::move(sink); }
void DownloadListView::SetMenuPopup(MenuPopup popup) { menuPopup_ = std::move(popup); }
void DownloadListView::SetDragStarter(DragStarter starter) { dragStarter_ = std::move(starter); }
void DownloadListView::SetButtonQuery(std::function<bool()> leftButtonHeld) {
    leftButtonHeld_ = std::move(leftButtonHeld);
}
void DownloadListView::SetTextLog(TextLog log) { textLog_ = std::move(log); }

RowHot DownloadListView::HotFlags(int row) const {
    return row >= 0 && row < kMaxRows ? hot_[static_cast<size_t>(row)] : RowHot{};
}

void DownloadListView::RepaintList() {
    const Box& list = scroll_.listRect;
    // Wider than the list by the scroll column, so the thumb is redrawn together with the rows.
    update(QRect(list.left, list.top, list.Width() + kScrollColumn, list.Height()));
}

void DownloadListView::SetStatus(const std::string& text) {
    // Set in the local copy as well, so the next paint shows the text without a new snapshot.
    snapshot_.statusText = text;
    controller_.SetStatusText(text);
}

void DownloadListView::paintEvent(QPaintEvent*) {
    if (!painted_) {
        // Set before the hook runs, so a paint the hook causes does not run it again.
        painted_ = true;
        if (firstPaintHook_) firstPaintHook_();
    }
    // The graph comes from this call at each paint, not from snapshot_.
    const DownloadController::SpeedGraphView graph = controller_.PushSpeedSample();
    {
        // The inner block ends the painter before the tip sink runs, so no outside code runs while
        // this widget is being painted.
        QPainter painter(this);
        ListCanvas canvas(painter, &textLog_);
        PaintView(canvas, {snapshot_, hot_, TheListImages(), graph.history, graph.scale, size(), arrowHot_,
                           startButtonGrey_, stopButtonColor_, scroll_.thumbPos, scroll_.scrollOffset, font(),
                           rowFont_});
    }
    if (firstTipPending_) {
        // Cleared before the sink is called, so the tip is given once for each time it is set
        // pending.
        firstTipPending_ = false;
        if (tipSink_) {
            tipSink_("Drag a link into this window to start download", "Download Tip", mapToGlobal(QPoint(80, 220)));
        }
    }
}

void DownloadListView::resizeEvent(QResizeEvent*) {
    UpdateScrollMetrics();
    update();
}

void DownloadListView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (thumbDragging_) {
        SetStatus(!snapshot_.networkAvailable ? kNoNetworkText : snapshot_.stopAll ? kStoppedText : kReadyText);
        // Subtracting the grab keeps the thumb at the same distance from the pointer as when it
        // was pressed. If the thumb does not move, the event falls through to the hover test.
        if (MoveThumb(scroll_, point.y() - thumbGrab_)) {
            RepaintList();
            return;
        }
    }
    if (UpdateHover(point)) update();
}

// Works out all hover state anew from the point and returns whether the state used for drawing
// differs, so a move within the same spot costs no repaint. The status starts as the idle text and
// each later match replaces it; the drag hint of a completed row is tested last and so wins.
bool DownloadListView::UpdateHover(QPoint point) {
    const int oldArrow = arrowHot_;
    const int oldGrey = startButtonGrey_;
    const QColor oldStop = stopButtonColor_;
    std::string status = !snapshot_.networkAvailable ? kNoNetworkText
                         : snapshot_.stopAll         ? kStoppedText
                                                     : kReadyText;
    bool hand = false;

    const bool overStart = OverDownloadButton(point);
    startButtonGrey_ = overStart ? 210 : 180;
    if (overStart) {
        status = "Start/Resume Download";
        hand = true;
    }
    const bool overStop = OverStopButton(point);
    stopButtonColor_ = overStop ? kStopHot : kStopNormal;
    if (overStop) {
        status = "Stop Download";
        hand = true;
    }
    arrowHot_ = ArrowAt(size(), point);
    if (arrowHot_ != kNoArrow) status = "Click to Scroll";

    const Box list = ListBox(size());
    const int count = ShownRows(snapshot_.rows.size());
    const QSize saveSize = TheListImages().SaveSize();
    const bool movable = ShowsMoveButtons(snapshot_);
    bool changed = false;
    // Runs over all kMaxRows slots, not just the shown rows, so that flags left by rows that have
    // gone are cleared. Those slots do not count as a change.
    for (int i = 0; i < kMaxRows; ++i) {
        RowHot now;
        if (i < count) {
            const RowButtonRects rects = RowButtons(list, count, scroll_.scrollOffset, i, saveSize);
            const bool completed =
                snapshot_.rows[static_cast<size_t>(i)].state == DownloadState::Completed;
            // The flags follow the pointer alone, whether or not the button would act; only the
            // status text and the hand depend on that.
            now.remove = rects.remove.Contains(point);
            now.down = rects.down.Contains(point);
            now.up = rects.up.Contains(point);
            now.save = rects.save.Contains(point);
            // Only a button that acts names itself and shows the hand.
            const bool removable = ShowsDeleteButton(snapshot_, i);
            if (now.remove && removable) status = "Delete Download";
            if (now.down && movable) status = "Move Down";
            if (now.up && movable) status = "Move Up";
            if (now.save && completed) status = "Save Download As";
            hand = hand || (now.remove && removable) || ((now.down || now.up) && movable) ||
                   (now.save && completed);
        }
        RowHot& flags = hot_[static_cast<size_t>(i)];
        if (i < count && !(flags == now)) changed = true;
        flags = now;
    }

    const int row = HitTestRow(list, count, scroll_.scrollOffset, point);
    previousHotRow_ = hotRow_;
    hotRow_ = row >= 0 && row < kMaxRows ? row : -1;
    if (hotRow_ >= 0 &&
        snapshot_.rows[static_cast<size_t>(hotRow_)].state == DownloadState::Completed) {
        status = "Drag to destination folder to copy file";
    }
    if (hotRow_ != previousHotRow_) changed = true;

    SetStatus(status);
    if (hand) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
    return changed || arrowHot_ != oldArrow || startButtonGrey_ != oldGrey || stopButtonColor_ != oldStop;
}

void DownloadListView::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        LeftPress(point);
    } else if (event->button() == Qt::RightButton) {
        RightPress(point, event->globalPosition().toPoint());
    }
}

// Qt turns the second press of a double-click into this event; it counts as a press.
void DownloadListView::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void DownloadListView::mouseReleaseEvent(QMouseEvent* event) {
    // The buttons act on the press, so a release only has to let go of the thumb.
    if (event->button() == Qt::LeftButton) thumbDragging_ = false;
}

void DownloadListView::wheelEvent(QWheelEvent* event) {
    // Accepted even when there is nothing to scroll, so the wheel does not pass to the parent
    // widget.
    event->accept();
    if (!scrollEnabled_) return;
    if (WheelThumb(scroll_, event->angleDelta().y())) RepaintList();
}

QSize DownloadListView::minimumSizeHint() const {
    // Right of the Stop button (which ends at 188): the widest rate, a gap, then the graph.
    const QString widestRate = QString::fromStdString(RateText(99999.9, true));
    const int rate = QFontMetrics(rowFont_).horizontalAdvance(widestRate);
    // Measured on a panel of a fixed size, so the hint does not depend on how large the widget is
    // now.
    const Box probe = PanelBox(QSize(1000, 1000));
    const int graph = probe.right - GraphLeft(probe);
    // The rate starts 4 pixels past the Stop button. With a rate 90 wide and a graph of 150 this
    // gives 192 + 90 + 6 + 150 + 15 = 453.
    const int width = 192 + rate + 6 + graph + 15;
    // The header, one row, the footer.
    const int height = 15 + 50 + kRowHeight + kScrollColumn + 15;
    return QSize(width, height);
}

int DownloadListView::DefaultWidth() const {
    // A long sample line sets the width: 1431655765 of 4294967296 bytes, at a rate of 12345.6. The
    // ull matters, as 4 << 30 does not fit a 32-bit int.
    const uint64_t size = 4ull << 30;
    const QString line = QString::fromStdString(PercentText(size / 3, size, 12345.6));
    return ClientWidthForRowValue(rowFont_, line);
}

void DownloadListView::keyPressEvent(QKeyEvent* event) {
    // A page is at least one row, even when the list is lower than that.
    const int page = std::max(scroll_.listRect.Height(), kRowHeight);
    // Home and End move by the height of the fullest list, which reaches either end from anywhere;
    // stopping there is left to ScrollRows.
    const int all = kRowHeight * kMaxRows;
    int delta = 0;
    switch (event->key()) {
    case Qt::Key_Up: delta = -kRowHeight; break;
    case Qt::Key_Down: delta = kRowHeight; break;
    case Qt::Key_PageUp: delta = -page; break;
    case Qt::Key_PageDown: delta = page; break;
    case Qt::Key_Home: delta = -all; break;
    case Qt::Key_End: delta = all; break;
    default:
        // Other keys go to the base class, which ignores them so that a parent widget can use
        // them.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (!scrollEnabled_) return;
    ScrollRows(scroll_, delta);
    RepaintList();
}

void DownloadListView::contextMenuEvent(QContextMenuEvent* event) {
    // A right click is served by mousePressEvent already; handling its context event too would
    // open a second menu.
    if (event->reason() != QContextMenuEvent::Keyboard) {
        QWidget::contextMenuEvent(event);
        return;
    }
    event->accept();
    snapshot_ = controller_.Snapshot();
    const int row = SelectedRow();
    const Box list = ListBox(size());
    if (row < 0 || row >= ShownRows(snapshot_.rows.size())) {
        // A point outside the widget hits no row, so RightPress keeps the selection and shows the
        // short menu, here at the list's top left corner.
        RightPress(QPoint(-1, -1), mapToGlobal(QPoint(list.left, list.top)));
        return;
    }
    // Has to come before the point is worked out: it may change the scroll offset, and it takes a
    // new snapshot, which is why the count is read again below.
    ShowRow(row);
    const int count = ShownRows(snapshot_.rows.size());
    // RightPress finds the row by hit-testing this point, so it must lie inside the row. A row top
    // of 100 and a height of 50 would give y = 125.
    const QPoint middle((list.left + list.right) / 2,
                        RowTop(list, RowScroll(list, count, scroll_.scrollOffset), row) + kRowHeight / 2);
    RightPress(middle, mapToGlobal(middle));
}

// The selection is set first, whatever the press goes on to do. Start and Stop end the press;
// otherwise the scroll column, the row's buttons and a file drag are tried in that order.
// ClickRowButton's result says only whether to repaint, so the drag test follows either way, by
// the snapshot as it is then.
void DownloadListView::LeftPress(QPoint point) {
    SelectRowAt(point);
    if (OverDownloadButton(point)) {
        controller_.StartDownloads();
        Refresh();
        return;
    }
    if (OverStopButton(point)) {
        controller_.StopDownloads();
        Refresh();
        return;
    }
    if (scrollEnabled_) PressScrollColumn(point);
    const bool repaint = ClickRowButton(point);
    MaybeDragFile(point);
    if (repaint) update();
}

// Tells the parts of the column apart by height, with both bounds exclusive. For a panel from 0 to
// 300 and thumbPos 50, y 51 to 67 scrolls back, 119 to 132 is the thumb and 265 to 281 scrolls on.
// The thumb is tested before the track, because its band lies within the track's.
bool DownloadListView::PressScrollColumn(QPoint point) {
    const Box p = PanelBox(size());
    const int x = point.x();
    const int y = point.y();
    if (!(x > p.right - kScrollColumn && x < p.right)) return false;
    if (y > p.bottom - 36 && y < p.bottom - 18) {
        ScrollRows(scroll_, 20);
        RepaintList();
    } else if (y > p.top + 50 && y < p.top + 68) {
        ScrollRows(scroll_, -20);
        RepaintList();
    } else if (y > p.top + 68 + scroll_.thumbPos && y < p.top + 83 + scroll_.thumbPos) {
        thumbDragging_ = true;
        // Pressing at 130 with thumbPos 50 stores 80; a move to 150 then asks for position 150 -
        // 80 = 70, the same 20 pixels on.
        thumbGrab_ = y - scroll_.thumbPos;
    } else if (y > p.top + 68 && y < p.bottom - 36) {
        // The thumb jumps to centre on the pointer and follows it from there.
        if (MoveThumb(scroll_, y - p.top - 75)) {
            RepaintList();
            thumbDragging_ = true;
            thumbGrab_ = y - scroll_.thumbPos;
        }
    } else {
        return false;
    }
    return true;
}

// Returns whether the view needs a repaint, not whether a button was hit. Each button that acts
// returns at once, because the count and rectangles used here may no longer fit the list
// afterwards.
bool DownloadListView::ClickRowButton(QPoint point) {
    const Box list = ListBox(size());
    const int count = ShownRows(snapshot_.rows.size());
    const QSize saveSize = TheListImages().SaveSize();
    for (int i = 0; i < count; ++i) {
        const RowButtonRects rects = RowButtons(list, count, scroll_.scrollOffset, i, saveSize);
        if (rects.remove.Contains(point)) {
            if (!ShowsDeleteButton(snapshot_, i)) return false;
            const bool deleted = controller_.DeleteEntry(snapshot_.rows[static_cast<size_t>(i)].id);
            // A deletion changes the number of rows, so the scroll metrics are renewed; a move,
            // below, keeps the number and needs only a new snapshot.
            if (deleted) AfterListChange(true);
            return deleted;
        }
        if (rects.down.Contains(point)) {
            // The last shown row has nowhere to go down, nor the first to go up; such a press does
            // nothing but still counts as a hit.
            if (ShowsMoveButtons(snapshot_) && i != count - 1 &&
                controller_.MoveEntryDown(snapshot_.rows[static_cast<size_t>(i)].id))
                AfterListChange(false);
            return true;
        }
        if (rects.up.Contains(point)) {
            if (ShowsMoveButtons(snapshot_) && i > 0 &&
                controller_.MoveEntryUp(snapshot_.rows[static_cast<size_t>(i)].id))
                AfterListChange(false);
            return true;
        }
        if (rects.save.Contains(point) &&
            snapshot_.rows[static_cast<size_t>(i)].state == DownloadState::Completed) {
            controller_.SaveEntryTo(snapshot_.rows[static_cast<size_t>(i)].id, SaveToSource::SaveButton);
            return false;
        }
    }
    return false;
}

// Begins the drag on the press itself, without waiting for the pointer to move, and only for a row
// that CanDragRow accepts.
void DownloadListView::MaybeDragFile(QPoint point) {
    const int row = HitTestRow(ListBox(size()), ShownRows(snapshot_.rows.size()), scroll_.scrollOffset, point);
    if (row < 0) return;
    if (!CanDragRow(snapshot_, row)) return;
    const DownloadItem& item = snapshot_.rows[static_cast<size_t>(row)];
    // After a question box the button may be up already; a drag started then would hang.
    if (!leftButtonHeld_ || !leftButtonHeld_()) return;
    // The path is handed over as a converted copy, so it stays valid if snapshot_ is replaced
    // while the drag runs.
    if (dragStarter_) dragStarter_(QString::fromStdString(item.target));
}

// Marks the row under the pointer, then builds its menu, or the short one when no row was hit.
// Hit-testing goes by snapshot_, as that is what the user sees.
void DownloadListView::RightPress(QPoint point, QPoint globalPos) {
    SelectRowAt(point);
    const int row = HitTestRow(ListBox(size()), ShownRows(snapshot_.rows.size()), scroll_.scrollOffset, point);
    previousHotRow_ = hotRow_;
    hotRow_ = row >= 0 && row < kMaxRows ? row : -1;
    update();

    // Lives on the stack, so menuPopup_ must not return before the menu is done. Actions added by
    // text belong to the menu and go with it; those from commands_ are shared and stay.
    QMenu menu(this);
    if (hotRow_ < 0) {
        menu.addAction(commands_.Action(kAddUrl));
        menu.addSeparator();
        menu.addAction(commands_.Action(kShowDownloadFolder));
        menuPopup_(menu, globalPos);
        return;
    }
    contextEntry_ = {};
    const DownloadItem& item = snapshot_.rows[static_cast<size_t>(hotRow_)];
    const bool completed = item.state == DownloadState::Completed;
    const bool removable = ShowsDeleteButton(snapshot_, hotRow_);
    // Whether the entry runs or is held may have changed since the last paint: asked now.
    const ViewSnapshot now = controller_.Snapshot();
    // Stays -1 if the entry has left the list since the last snapshot.
    int rowNow = -1;
    for (size_t i = 0; i < now.rows.size(); ++i) {
        if (now.rows[i].id == item.id) rowNow = static_cast<int>(i);
    }
    const struct {
        int id;  // 0: a separator
        bool enabled;
    } items[] = {
        {kStopEntry, CanStopRow(now, rowNow)},
        {kStartEntry, CanStartRow(now, rowNow)},
        {0, false},
        {kOpenFile, completed},
        {kOpenFolder, true},
        {kCopyUrl, true},
        {0, false},
        {kDeleteEntry, removable},
        {kRemoveFromList, removable},
        {kMoveUp, ShowsMoveButtons(snapshot_)},
        {kMoveDown, ShowsMoveButtons(snapshot_)},
        {kSaveTo, completed},
        {kClearError, item.state == DownloadState::Error},
    };
    // Own actions: greying them must not grey the same command elsewhere in the window.
    for (const auto& entry : items) {
        if (entry.id == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(CommandTable::MenuText(entry.id));
        action->setEnabled(entry.enabled);
        const int id = entry.id;
        connect(action, &QAction::triggered, this, [this, id] { commands_.Trigger(id); });
    }
    QAction* verify = menu.addAction("Verify Checksum...");
    verify->setEnabled(completed);
    // Has no command number, so it is connected directly. The job becomes a child of this view, so
    // destroying the view cancels the read. RunOnContextRow refreshes as soon as the read has
    // started, not when it ends.
    connect(verify, &QAction::triggered, this, [this] {
        RunOnContextRow([this](EntryId entry) { VerifyRowChecksum(controller_, entry, DialogPrompts(this), this); });
    });
    menu.addSeparator();
    menu.addAction(commands_.Action(kAddUrl));
    menu.addAction(commands_.Action(kShowDownloadFolder));
    // Stored before the menu opens, because its handlers resolve the row through this id and
    // replace snapshot_, and with it item, while the menu runs.
    contextEntry_ = item.id;
    menuPopup_(menu, globalPos);
}

// The entry may have gone while the menu was open; then this gives -1 and the command does
// nothing. Otherwise the index fits the snapshot just taken.
int DownloadListView::ResolveContextRow() {
    if (!contextEntry_.Valid()) return -1;
    snapshot_ = controller_.Snapshot();
    return RowOfEntry(contextEntry_);
}

// The row is looked up only to see that the entry still exists; the command gets the id, which
// stays right if rows shift while it runs, for instance during a question. The refresh follows
// whether or not the command changed anything.
void DownloadListView::RunOnContextRow(const std::function<void(EntryId entry)>& command) {
    if (ResolveContextRow() < 0) return;
    command(contextEntry_);
    AfterListChange(true);
}

// Pass true when the number of rows may have changed; false keeps the scroll metrics and renews
// only the snapshot.
void DownloadListView::AfterListChange(bool rescroll) {
    if (rescroll) {
        UpdateScrollMetrics();
    } else {
        snapshot_ = controller_.Snapshot();
    }
    update();
}

}  // namespace tolvane::ui
