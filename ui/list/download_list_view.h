#pragma once
// The main window's client area: one painted widget that shows the queue from the controller's
// snapshots and acts only through the controller's commands. No native list, button or scroll
// bar: the header buttons, the scroll column and the row buttons are painted and hit-tested here.

#include <QColor>
#include <QFont>
#include <QMenu>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "control/download_controller.h"
#include "ui/command_table.h"
#include "ui/list/list_canvas.h"
#include "ui/list/row_painter.h"
#include "ui/list/scroll_metrics.h"

class QMimeData;

namespace tolvane::ui {

// The data a completed file is dragged out with: its path as the one entry of a URI list.
QMimeData* MakeFileDragData(const QString& path);

class DownloadListView : public QWidget {
    Q_OBJECT
public:
    using TipSink = std::function<void(const QString& text, const QString& title, QPoint globalPos)>;
    using MenuPopup = std::function<void(QMenu& menu, QPoint globalPos)>;
    using DragStarter = std::function<void(const QString& path)>;

    DownloadListView(DownloadController& controller, CommandTable& commands, QWidget* parent = nullptr);
    // Takes its row commands off the table, which may outlive it.
    ~DownloadListView() override;

    // The controller's add, then the scroll metrics and a repaint of the list, whatever the result.
    bool AddUrlAndStart(const std::string& url);
    // Recomputes the scroll fields for the current size and entry count; returns (and keeps)
    // whether the rows are taller than the list.
    bool UpdateScrollMetrics();
    // Scrolls as little as needed for the row to be wholly in view, and repaints.
    void ShowRow(int row);
    // A new snapshot from the controller and a repaint; the window calls it on the GUI thread when
    // the controller's change listener fires.
    void Refresh();

    // Run once, on the first paint.
    void SetFirstPaintHook(std::function<void()> hook);
    // The first paint that finds this set shows the drag tip and clears it.
    void SetFirstTipPending(bool pending);
    void SetTipSink(TipSink sink);
    // How context menus are shown; by default QMenu::exec at the point.
    void SetMenuPopup(MenuPopup popup);
    // How a completed file is dragged out; by default a QDrag offering copy and move.
    void SetDragStarter(DragStarter starter);
    // Whether the left button is still held; by default the application's own button state.
    void SetButtonQuery(std::function<bool()> leftButtonHeld);
    // Every text a paint draws, with its top-left corner.
    void SetTextLog(TextLog log);

    // State, for the window and the tests.
    const ScrollState& Scroll() const { return scroll_; }
    bool ScrollEnabled() const { return scrollEnabled_; }
    int HotRow() const { return hotRow_; }
    RowHot HotFlags(int row) const;
    int ArrowHot() const { return arrowHot_; }
    QString StatusText() const { return QString::fromStdString(snapshot_.statusText); }
    const ViewSnapshot& CurrentSnapshot() const { return snapshot_; }
    // The entry clicked last (Ctrl+C copies its URL), and its row in the last snapshot (-1 when
    // it is gone). The selection follows the entry wherever its row moves.
    EntryId SelectedEntry() const { return selectedEntry_; }
    int SelectedRow() const;

    // The smallest size at which the panel, its buttons, the rate, the graph, the arrows and one
    // row fit without overlap, measured in the fonts in use.
    QSize minimumSizeHint() const override;
    // The width at which a row's longest usual line (the percent line of a large download with
    // its time left) ends before the row buttons.
    int DefaultWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // Up and Down a row, Page Up and Page Down a list's height, Home and End to either end.
    void keyPressEvent(QKeyEvent* event) override;
    // The menu key: the menu of the row clicked last, brought into view, or the list's own menu
    // when none is. A right click opens its menu on the press instead.
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void RegisterRowCommands();
    void RepaintList();
    void SetStatus(const std::string& text);
    // Pointer move: hover texts, hot flags, colours and the hand; true when a repaint is due.
    bool UpdateHover(QPoint point);
    void LeftPress(QPoint point);
    bool PressScrollColumn(QPoint point);
    bool ClickRowButton(QPoint point);
    void MaybeDragFile(QPoint point);
    void RightPress(QPoint point, QPoint globalPos);
    // The context row's current position, found by the id captured when its menu opened.
    int ResolveContextRow();
    void RunOnContextRow(const std::function<void(EntryId entry)>& command);
    int RowOfEntry(EntryId entry) const;  // in snapshot_; -1 when absent
    // The context row as it is now, found by its id.
    std::optional<DownloadItem> ContextItem();
    void CopyUrl(const DownloadItem& item);
    // A press on a row selects it for Ctrl+C.
    void SelectRowAt(QPoint point);
    void AfterListChange(bool rescroll);

    DownloadController& controller_;
    CommandTable& commands_;
    ViewSnapshot snapshot_;
    QFont rowFont_;

    ScrollState scroll_;
    bool scrollEnabled_ = false;
    bool thumbDragging_ = false;
    int thumbGrab_ = 0;
    int arrowHot_ = 0;
    int startButtonGrey_ = 180;
    QColor stopButtonColor_{174, 192, 183};
    RowHotFlags hot_{};
    int hotRow_ = -1;
    int previousHotRow_ = -1;
    EntryId contextEntry_;   // the row whose menu opened last
    EntryId selectedEntry_;  // the row clicked last

    bool painted_ = false;
    bool firstTipPending_ = false;
    std::function<void()> firstPaintHook_;
    TipSink tipSink_;
    MenuPopup menuPopup_;
    DragStarter dragStarter_;
    std::function<bool()> leftButtonHeld_;
    TextLog textLog_;
};

}  // namespace tolvane::ui
