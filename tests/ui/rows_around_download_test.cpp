// The window's list while a download runs: rows moved with their buttons, deleted and added
// around the running one, over and over. The selection and the running row follow their entries
// (Ctrl+C on the focused list copies the selected entry's URL wherever it went), and the entry
// that was downloading is the one that finishes, with its file whole.

#include <QClipboard>
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "tests/fixtures/fault_server.h"
#include "tests/ui/window_fixture.h"
#include "ui/list/download_list_view.h"
#include "ui/list/list_images.h"
#include "ui/list/scroll_metrics.h"
#include "ui/window/main_window.h"

namespace tolvane::ui {
namespace {

QPoint Middle(const Box& box) { return {(box.left + box.right) / 2, (box.top + box.bottom) / 2}; }

std::vector<EntryId> Ids(const ViewSnapshot& snapshot) {
    std::vector<EntryId> ids;
    for (const DownloadItem& row : snapshot.rows) ids.push_back(row.id);
    return ids;
}

int RowOf(const ViewSnapshot& snapshot, EntryId entry) {
    for (size_t i = 0; i < snapshot.rows.size(); ++i) {
        if (snapshot.rows[i].id == entry) return static_cast<int>(i);
    }
    return -1;
}

struct RunningWindow : testing::WindowFixture {
    RunningWindow() {
        app->Window().resize(640, 1000);  // every row below in view, none scrolled
        Show();
        list = app->Window().ListArea();
        uint32_t seed = 40;
        for (const char* path : {"/a.bin", "/b.bin", "/c.bin"}) {
            testing::FaultBehaviour file;
            ++seed;  // each file a size of its own to tell it by
            file.body = testing::MakeBytes(2000 + 1000 * (seed % 7), seed);
            bodies[server.Url(path)] = file.body;
            server.Set(path, file);
            app->Window().AddUrlAndStart(server.Url(path));
            EXPECT_TRUE(testing::WaitUntil([&] { return Finished(server.Url(path)); }, 30000));
        }
        big.body = testing::MakeBytes(4 * 1024 * 1024, 77);
        server.Set("/big.bin", big);
        bigUrl = server.Url("/big.bin");
    }

    bool Finished(const std::string& url) {
        QCoreApplication::processEvents();
        const ViewSnapshot s = app->Controller().Snapshot();
        if (s.downloadBusy) return false;
        for (const DownloadItem& row : s.rows) {
            if (row.url == url) return row.state == DownloadState::Completed;
        }
        return false;
    }

    // The list has drawn the queue as it is now.
    bool CaughtUp() {
        QCoreApplication::processEvents();
        return Ids(list->CurrentSnapshot()) == Ids(app->Controller().Snapshot());
    }

    QPoint Button(int row, Box RowButtonRects::*which) const {
        const ViewSnapshot& s = list->CurrentSnapshot();
        const RowButtonRects rects = RowButtons(ListBox(list->size()), ShownRows(s.rows.size()),
                                                list->Scroll().scrollOffset, row,
                                                TheListImages().SaveSize());
        return Middle(rects.*which);
    }
    QPoint RowText(int row) const { return {200, ListBox(list->size()).top + kRowHeight * row + 40}; }
    void Click(QPoint at) { QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, at); }

    testing::FaultServer server;
    std::map<std::string, std::vector<char>> bodies;  // of the finished rows, by URL
    testing::FaultBehaviour big;
    std::string bigUrl;
    DownloadListView* list = nullptr;
};

TEST(RowsAroundDownloadTest, SelectionAndTheRunningRowFollowTheirEntriesThroughMovesAndDeletes) {
    RunningWindow f;
    DownloadController& controller = f.app->Controller();
    // Slow by the client's own limit while the rows change; lifted at the end.
    controller.SetSpeedLimit(64 * 1024);
    f.app->Window().AddUrlAndStart(f.bigUrl);
    const EntryId running = controller.FindUrl(f.bigUrl);
    ASSERT_TRUE(running.Valid());
    ASSERT_TRUE(testing::WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            const std::optional<DownloadItem> row = controller.Snapshot().rows.empty()
                                                        ? std::nullopt
                                                        : std::optional(controller.Snapshot().rows[0]);
            return row && row->id == running && row->state == DownloadState::InProgress && row->done > 0;
        },
        30000));
    ASSERT_TRUE(testing::WaitUntil([&] { return f.CaughtUp(); }, 10000));

    std::mt19937 random(31);
    auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    int added = 0;
    QGuiApplication::clipboard()->setText("before");
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(testing::WaitUntil([&] { return f.CaughtUp(); }, 10000));
        ASSERT_FALSE(f.list->ScrollEnabled());
        const ViewSnapshot before = f.list->CurrentSnapshot();
        const int rows = static_cast<int>(before.rows.size());
        const int row = pick(rows);
        const EntryId entry = before.rows[static_cast<size_t>(row)].id;
        int expectedRow = row;  // where the clicked (and so selected) entry should be after
        const int action = rows < 4 ? 0 : pick(4);
        SCOPED_TRACE("action " + std::to_string(action) + " on row " + std::to_string(row) + " of " +
                     std::to_string(rows));
        switch (action) {
        case 0: {
            // Select a row, then a row added (while a download runs, right below the running
            // one) pushes the rows below down: the selection goes with its entry.
            f.Click(f.RowText(row));
            ASSERT_EQ(f.list->SelectedEntry(), entry);
            if (rows < 8) {
                ASSERT_EQ(controller.AddUrl("http://127.0.0.1:9/added-" + std::to_string(++added) + ".bin"),
                          AddResult::Added);
                if (row > before.currentIndex) expectedRow = row + 1;
            }
            break;
        }
        case 1:
            f.Click(f.Button(row, &RowButtonRects::up));
            if (row > 0) expectedRow = row - 1;
            break;
        case 2:
            f.Click(f.Button(row, &RowButtonRects::down));
            if (row < rows - 1) expectedRow = row + 1;
            break;
        default:
            // Any row but the running one goes, after the question; the running one stays.
            f.Click(f.Button(row, &RowButtonRects::remove));
            expectedRow = entry == running ? row : -1;
            break;
        }
        ASSERT_TRUE(testing::WaitUntil([&] { return f.CaughtUp(); }, 10000));
        const ViewSnapshot now = f.list->CurrentSnapshot();
        EXPECT_EQ(RowOf(now, entry), expectedRow);
        // The press selected the entry; it stays selected wherever its row went.
        EXPECT_EQ(f.list->SelectedEntry(), entry);
        EXPECT_EQ(f.list->SelectedRow(), expectedRow);
        if (expectedRow >= 0) {
            ASSERT_TRUE(testing::WaitUntil([&] { return QApplication::focusWidget() == f.list; }));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
            EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
                      now.rows[static_cast<size_t>(expectedRow)].url);
        }
        // The running row is still the big file's, wherever it stands.
        ASSERT_GE(now.currentIndex, 0);
        EXPECT_EQ(now.currentEntry, running);
        EXPECT_EQ(now.rows[static_cast<size_t>(now.currentIndex)].url, f.bigUrl);
        EXPECT_EQ(now.rows[static_cast<size_t>(now.currentIndex)].state, DownloadState::InProgress);
    }
    EXPECT_GT(f.dialogs.asked.count("yesno"), 0);

    controller.SetSpeedLimit(0);
    ASSERT_TRUE(testing::WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            const ViewSnapshot s = controller.Snapshot();
            const int at = RowOf(s, running);
            return at >= 0 && s.rows[static_cast<size_t>(at)].state == DownloadState::Completed;
        },
        60000));
    controller.StopDownloads();
    ASSERT_TRUE(testing::WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return !controller.Snapshot().downloadBusy;
        },
        30000));
    ASSERT_TRUE(testing::WaitUntil([&] { return f.CaughtUp(); }, 10000));
    const ViewSnapshot end = f.list->CurrentSnapshot();
    for (const DownloadItem& row : end.rows) {
        SCOPED_TRACE(row.url);
        if (row.id == running) {
            EXPECT_EQ(row.state, DownloadState::Completed);
            EXPECT_EQ(row.done, f.big.body.size());
            EXPECT_TRUE(testing::ReadFile(row.target) == f.big.body);
        } else if (const auto body = f.bodies.find(row.url); body != f.bodies.end()) {
            EXPECT_EQ(row.state, DownloadState::Completed);
            EXPECT_EQ(row.done, body->second.size());
            EXPECT_TRUE(testing::ReadFile(row.target) == body->second);
        } else {
            EXPECT_NE(row.state, DownloadState::Completed);
            EXPECT_EQ(row.done, 0u);
        }
    }
}

}  // namespace
}  // namespace tolvane::ui
