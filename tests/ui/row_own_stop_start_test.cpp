// A row's own Stop and Start from its menu in the shown window, on downloads from a fault server
// on 127.0.0.1: the stopped row's download stops alone, its files kept and the row saying so,
// the queue goes on without it, and Start resumes it to the identical file. With two downloads
// at once, stopping one leaves the other running.

#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/fixtures/fault_server.h"
#include "tests/ui/window_fixture.h"
#include "tracking/tracking_paths.h"
#include "ui/list/row_rules.h"
#include "ui/window/main_window.h"

namespace tolvane::ui {
namespace {

using testing::WaitUntil;

QPoint RowText(int row) { return {200, 65 + 80 * row + 40}; }

struct MenuChoice {
    QStringList enabled;  // the row menu's enabled items when it opened
    bool chosen = false;
};

struct RowMenuWindow : testing::WindowFixture {
    RowMenuWindow() { Show(); }

    EntryId Add(const std::string& path, size_t size, uint32_t seed) {
        testing::FaultBehaviour file;
        file.body = testing::MakeBytes(size, seed);
        bodies.push_back(file.body);
        server.Set(path, file);
        app->Window().AddUrlAndStart(server.Url(path));
        return Controller().FindUrl(server.Url(path));
    }

    DownloadController& Controller() { return app->Controller(); }

    std::optional<DownloadItem> Row(EntryId entry) {
        for (const DownloadItem& row : Controller().Snapshot().rows) {
            if (row.id == entry) return row;
        }
        return std::nullopt;
    }
    int RowIndex(EntryId entry) {
        const ViewSnapshot s = Controller().Snapshot();
        for (size_t i = 0; i < s.rows.size(); ++i) {
            if (s.rows[i].id == entry) return static_cast<int>(i);
        }
        return -1;
    }
    bool Identical(EntryId entry, size_t body) {
        const std::optional<DownloadItem> row = Row(entry);
        return row && row->state == DownloadState::Completed &&
               testing::ReadFile(row->target) == bodies[body];
    }
    static bool Runs(const ViewSnapshot& s, EntryId entry) {
        for (const RunningDownload& running : s.running) {
            if (running.entry == entry) return true;
        }
        return false;
    }
    // The bytes a running download has so far, from its parts.
    static int64_t RunningDone(const ViewSnapshot& s, EntryId entry) {
        for (const RunningDownload& running : s.running) {
            if (running.entry != entry) continue;
            int64_t done = 0;
            for (const PartSnapshot& part : running.parts) done += part.bytesDone;
            return done;
        }
        return -1;
    }

    enum class Opener { RightClick, MenuKey };
    // Opens the entry's row menu (a right click on the row, or a click on it and then the menu
    // key, which the desktop delivers as a keyboard context-menu event to the focused widget) and
    // clicks text in it when it is enabled.
    MenuChoice Choose(EntryId entry, const QString& text, Opener opener = Opener::RightClick) {
        MenuChoice choice;
        DownloadListView* list = app->Window().ListArea();
        list->Refresh();
        QCoreApplication::processEvents();
        const int row = RowIndex(entry);
        EXPECT_GE(row, 0);
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            watch.stop();
            QAction* wanted = nullptr;
            for (QAction* action : menu->actions()) {
                if (action->isSeparator()) continue;
                if (action->isEnabled()) choice.enabled << action->text();
                if (action->text() == text) wanted = action;
            }
            if (wanted && wanted->isEnabled()) {
                const QPoint at = menu->actionGeometry(wanted).center();
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at);
                choice.chosen = true;
            }
            if (menu->isVisible()) menu->close();
        });
        if (opener == Opener::RightClick) {
            watch.start();
            QTest::mouseClick(list, Qt::RightButton, Qt::NoModifier, RowText(row));
            return choice;
        }
        app->Window().activateWindow();
        QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, RowText(row));
        EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == list; }));
        watch.start();
        QWidget* focused = QApplication::focusWidget();
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(0, 0),
                                  focused->mapToGlobal(QPoint(0, 0)));
        QApplication::sendEvent(focused, &menuKey);
        return choice;
    }

    // What the row's status line says in the list as painted now.
    QString PaintedStatus(EntryId entry) {
        DownloadListView* list = app->Window().ListArea();
        const int row = RowIndex(entry);
        std::vector<std::pair<QString, QPoint>> texts;
        list->SetTextLog([&](const QString& text, QPoint at) { texts.push_back({text, at}); });
        list->Refresh();
        list->grab();
        list->SetTextLog(nullptr);
        int seen = 0;
        QPoint label(-1, -1);
        for (const auto& [text, at] : texts) {
            if (text == "Status :" && seen++ == row) label = at;
        }
        for (const auto& [text, at] : texts) {
            if (at.y() == label.y() && at.x() > label.x()) return text;
        }
        return {};
    }

    testing::FaultServer server;
    std::vector<std::vector<char>> bodies;
};

TEST(RowOwnStopStartTest, StopFromTheRowMenuHoldsThatRowAloneAndStartResumesItWhole) {
    RowMenuWindow f;
    // Slow enough that the stop comes halfway through.
    f.Controller().SetSpeedLimit(256 * 1024);
    const EntryId big = f.Add("/big.bin", 4 * 1024 * 1024, 21);
    const EntryId next = f.Add("/next.bin", 300 * 1024, 22);
    ASSERT_TRUE(WaitUntil(
        [&] {
            const ViewSnapshot s = f.Controller().Snapshot();
            return RowMenuWindow::RunningDone(s, big) > 0;
        },
        60000));

    const MenuChoice stop = f.Choose(big, "Stop");
    EXPECT_TRUE(stop.chosen);
    EXPECT_TRUE(stop.enabled.contains("Stop"));
    EXPECT_FALSE(stop.enabled.contains("Start"));
    EXPECT_FALSE(stop.enabled.contains("Delete"));
    EXPECT_TRUE(f.Controller().IsEntryHeld(big));
    f.Controller().SetSpeedLimit(0);

    // The next row runs and comes out whole while the stopped one waits, partly there.
    ASSERT_TRUE(WaitUntil([&] { return f.Identical(next, 1); }, 60000));
    ASSERT_TRUE(WaitUntil([&] { return !f.Controller().Snapshot().downloadBusy; }, 30000));
    const std::optional<DownloadItem> halfway = f.Row(big);
    ASSERT_TRUE(halfway);
    EXPECT_EQ(halfway->state, DownloadState::PartiallyCompleted);
    EXPECT_GT(halfway->done, 0u);
    EXPECT_LT(halfway->done, f.bodies[0].size());
    EXPECT_TRUE(testing::FileExists(DataFilePath(halfway->target)));
    EXPECT_FALSE(testing::FileExists(halfway->target));
    EXPECT_FALSE(f.Controller().Snapshot().stopAll);
    EXPECT_EQ(f.PaintedStatus(big), kHeldText);
    EXPECT_EQ(f.PaintedStatus(next), "Completed");

    // Its menu, opened by the menu key this time, now offers Start, not Stop; Start resumes it to
    // the identical file.
    const MenuChoice start = f.Choose(big, "Start", RowMenuWindow::Opener::MenuKey);
    EXPECT_TRUE(start.chosen);
    EXPECT_TRUE(start.enabled.contains("Start"));
    EXPECT_FALSE(start.enabled.contains("Stop"));
    EXPECT_FALSE(f.Controller().IsEntryHeld(big));
    ASSERT_TRUE(WaitUntil([&] { return f.Identical(big, 0); }, 60000));
    EXPECT_EQ(f.PaintedStatus(big), "Completed");
}

// Two downloads at once: the row menu's Stop on one leaves the other running.
TEST(RowOwnStopStartTest, StoppingOneOfTwoRunningDownloadsLeavesTheOtherRunning) {
    RowMenuWindow f;
    f.Controller().SetDownloadsAtOnce(2);
    f.Controller().SetSpeedLimit(256 * 1024);
    const EntryId first = f.Add("/first.bin", 8 * 1024 * 1024, 31);
    const EntryId second = f.Add("/second.bin", 8 * 1024 * 1024, 32);
    const bool bothRan = WaitUntil(
        [&] {
            const ViewSnapshot s = f.Controller().Snapshot();
            return RowMenuWindow::RunningDone(s, first) > 0 && RowMenuWindow::RunningDone(s, second) > 0;
        },
        60000);
    ASSERT_TRUE(bothRan) << "two downloads at once were asked for, but the snapshot never showed "
                            "two running";

    const MenuChoice stop = f.Choose(first, "Stop");
    ASSERT_TRUE(stop.chosen);
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::optional<DownloadItem> row = f.Row(first);
            return row && row->state == DownloadState::PartiallyCompleted &&
                   !RowMenuWindow::Runs(f.Controller().Snapshot(), first);
        },
        30000));
    EXPECT_TRUE(f.Controller().IsEntryHeld(first));
    const uint64_t stoppedAt = f.Row(first)->done;
    // The other goes on: it still runs and gets further.
    const int64_t before = RowMenuWindow::RunningDone(f.Controller().Snapshot(), second);
    ASSERT_GE(before, 0);
    ASSERT_TRUE(WaitUntil(
        [&] { return RowMenuWindow::RunningDone(f.Controller().Snapshot(), second) > before + 64 * 1024; },
        30000));
    EXPECT_FALSE(RowMenuWindow::Runs(f.Controller().Snapshot(), first));
    EXPECT_EQ(f.Row(first)->done, stoppedAt);
    EXPECT_EQ(f.PaintedStatus(first), kHeldText);

    f.Controller().SetSpeedLimit(0);
    ASSERT_TRUE(WaitUntil([&] { return f.Identical(second, 1); }, 60000));
    EXPECT_TRUE(f.Choose(first, "Start").chosen);
    ASSERT_TRUE(WaitUntil([&] { return f.Identical(first, 0); }, 60000));
}

}  // namespace
}  // namespace tolvane::ui
