// The window's list while two downloads run at once: rows moved with their buttons, deleted and
// added around them, over and over. Every action lands on the entry clicked, the other rows keep
// their order, both running rows stay their own downloads wherever they go, and both files come
// out whole.

#include <gtest/gtest.h>

#include <algorithm>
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

// Drives the real list widget with mouse clicks and compares what it shows with an order worked
// out by hand. The fixture finishes three small downloads and puts two 4 MiB files on a local
// server; the test starts both under a speed limit, then does 40 pseudo-random actions. Each round
// waits until the list shows the controller's rows, clicks, waits again and checks a single list
// snapshot. Rows are tracked by entry id, since their indexes change. At the end the limit is
// lifted and the files on disk are compared with the served bytes.
QPoint Middle(const Box& box) { return {(box.left + box.right) / 2, (box.top + box.bottom) / 2}; }

std::vector<EntryId> Ids(const ViewSnapshot& snapshot) {
    std::vector<EntryId> ids;
    for (const DownloadItem& row : snapshot.rows) ids.push_back(row.id);
    return ids;
}

// Gives -1 for an entry that is gone, which the test also expects from SelectedRow() after a
// delete.
int RowOf(const ViewSnapshot& snapshot, EntryId entry) {
    for (size_t i = 0; i < snapshot.rows.size(); ++i) {
        if (snapshot.rows[i].id == entry) return static_cast<int>(i);
    }
    return -1;
}

// Works on its own copy, so the caller's order is untouched; an id that isn't there leaves the
// order as it was.
std::vector<EntryId> Without(std::vector<EntryId> ids, EntryId entry) {
    ids.erase(std::remove(ids.begin(), ids.end(), entry), ids.end());
    return ids;
}

// Looks in the snapshot's running list, not at the row's state; the test checks the two
// separately.
bool Runs(const ViewSnapshot& snapshot, EntryId entry) {
    return std::any_of(snapshot.running.begin(), snapshot.running.end(),
                       [&](const RunningDownload& running) { return running.entry == entry; });
}

struct TwoRunningWindow : testing::WindowFixture {
    TwoRunningWindow() {
        app->Window().resize(640, 1000);  // every row below in view, none scrolled
        Show();
        list = app->Window().ListArea();
        uint32_t seed = 50;
        for (const char* path : {"/a.bin", "/b.bin", "/c.bin"}) {
            testing::FaultBehaviour file;
            ++seed;
            // The seed goes up for each file, so sizes differ: seeds 51, 52 and 53 give 4000, 5000
            // and 6000 bytes.
            file.body = testing::MakeBytes(2000 + 1000 * (seed % 7), seed);
            bodies[server.Url(path)] = file.body;
            server.Set(path, file);
            app->Window().AddUrlAndStart(server.Url(path));
            // EXPECT, because gtest's ASSERT macros return from the function and can't be used in
            // a constructor. A timeout is recorded and the setup goes on.
            EXPECT_TRUE(testing::WaitUntil([&] { return Finished(server.Url(path)); }, 30000));
        }
        // These are only put on the server; the test adds them itself, once the limits are set.
        for (const char* path : {"/big1.bin", "/big2.bin"}) {
            testing::FaultBehaviour file;
            file.body = testing::MakeBytes(4 * 1024 * 1024, ++seed);
            bodies[server.Url(path)] = file.body;
            server.Set(path, file);
        }
    }

    bool Finished(const std::string& url) {
        QCoreApplication::processEvents();
        const ViewSnapshot s = app->Controller().Snapshot();
        // A completed row isn't enough: the queue must be idle too, so one small file is over
        // before the next is added.
        if (s.downloadBusy) return false;
        for (const DownloadItem& row : s.rows) {
            if (row.url == url) return row.state == DownloadState::Completed;
        }
        return false;
    }

    bool CaughtUp() {
        QCoreApplication::processEvents();
        // Compares ids and their order only; progress or state may still differ between the two
        // snapshots.
        return Ids(list->CurrentSnapshot()) == Ids(app->Controller().Snapshot());
    }

    // Computes the place from the list's own snapshot and scroll offset, so the click hits the row
    // as drawn. The member pointer chooses which button's box is used.
    QPoint Button(int row, Box RowButtonRects::*which) const {
        const ViewSnapshot& s = list->CurrentSnapshot();
        const RowButtonRects rects = RowButtons(ListBox(list->size()), ShownRows(s.rows.size()),
                                                list->Scroll().scrollOffset, row,
                                                TheListImages().SaveSize());
        return Middle(rects.*which);
    }
    // Leaves out the scroll offset, so it is right only while the list isn't scrolled; each round
    // asserts that first.
    QPoint RowText(int row) const { return {200, ListBox(list->size()).top + kRowHeight * row + 40}; }
    void Click(QPoint at) { QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, at); }

    testing::FaultServer server;
    std::map<std::string, std::vector<char>> bodies;  // of the rows that finish, by URL
    DownloadListView* list = nullptr;
};

TEST(RowsAroundTwoDownloadsTest, EveryActionLandsOnItsEntryWhileTwoRun) {
    TwoRunningWindow f;
    DownloadController& controller = f.app->Controller();
    // Set before either big file is added, so both can run together.
    controller.SetDownloadsAtOnce(2);
    // Slow by the client's own limit while the rows change; lifted at the end.
    controller.SetSpeedLimit(128 * 1024);
    std::vector<EntryId> running;
    for (const char* path : {"/big1.bin", "/big2.bin"}) {
        f.app->Window().AddUrlAndStart(f.server.Url(path));
        running.push_back(controller.FindUrl(f.server.Url(path)));
        ASSERT_TRUE(running.back().Valid());
    }
    const bool bothRun = testing::WaitUntil(
        [&] {
            const ViewSnapshot s = controller.Snapshot();
            // Both must be in the same snapshot; one running after the other doesn't count.
            return Runs(s, running[0]) && Runs(s, running[1]);
        },
        60000);
    ASSERT_TRUE(bothRun) << "two downloads at once were asked for, but the snapshot never showed "
                            "two running";

    // The fixed seed repeats the same actions on each run with the same standard library.
    std::mt19937 random(47);
    auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    int added = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(testing::WaitUntil([&] { return f.CaughtUp(); }, 10000));
        ASSERT_FALSE(f.list->ScrollEnabled());
        const ViewSnapshot before = f.list->CurrentSnapshot();
        const int rows = static_cast<int>(before.rows.size());
        const int row = pick(rows);
        const EntryId entry = before.rows[static_cast<size_t>(row)].id;
        const bool isRunning = std::find(running.begin(), running.end(), entry) != running.end();
        // The test starts with five rows. A delete can leave four, and then the next round must
        // take action 0, which adds one. Adding stops at eight, so the count stays between 4 and
        // 8.
        const int action = rows < 5 ? 0 : pick(4);
        SCOPED_TRACE("action " + std::to_string(action) + " on row " + std::to_string(row) +
                     " of " + std::to_string(rows));
        // The order the rows should have after the action. An added row is not entered here; it is
        // taken out of the result before comparing.
        std::vector<EntryId> expected = Ids(before);
        // Stays invalid unless this round adds a row, which is how the check below tells the two
        // cases apart.
        EntryId fresh;
        switch (action) {
        case 0:
            f.Click(f.RowText(row));
            ASSERT_EQ(f.list->SelectedEntry(), entry);
            if (rows < 8) {
                const std::string url = "http://127.0.0.1:9/added-" + std::to_string(++added) + ".bin";
                ASSERT_EQ(controller.AddUrl(url), AddResult::Added);
                fresh = controller.FindUrl(url);
            }
            break;
        case 1:
            f.Click(f.Button(row, &RowButtonRects::up));
            if (row > 0) {
                // With ids A B C D, up on row 2 gives A C B D; up on row 0 changes nothing.
                std::swap(expected[static_cast<size_t>(row)], expected[static_cast<size_t>(row - 1)]);
            }
            break;
        case 2:
            f.Click(f.Button(row, &RowButtonRects::down));
            // The last row has nothing below it, so its down button must leave the order alone.
            if (row < rows - 1) {
                std::swap(expected[static_cast<size_t>(row)], expected[static_cast<size_t>(row + 1)]);
            }
            break;
        default:
            // Any row but a running one goes, after the question; a running one stays.
            f.Click(f.Button(row, &RowButtonRects::remove));
            if (!isRunning) expected = Without(expected, entry);
            break;
        }
        ASSERT_TRUE(testing::WaitUntil([&] { return f.CaughtUp(); }, 10000));
        const ViewSnapshot now = f.list->CurrentSnapshot();
        // Wherever an added row went, the others keep their order around it.
        EXPECT_EQ(fresh.Valid() ? Without(Ids(now), fresh) : Ids(now), expected);
        // Holds after a delete as well: the selection keeps the removed entry's id, while its row
        // becomes -1.
        EXPECT_EQ(f.list->SelectedEntry(), entry);
        EXPECT_EQ(f.list->SelectedRow(), RowOf(now, entry));
        // Both running rows are still their own downloads, wherever they stand.
        for (EntryId download : running) {
            const int at = RowOf(now, download);
            ASSERT_GE(at, 0);
            EXPECT_TRUE(Runs(now, download));
            EXPECT_EQ(now.rows[static_cast<size_t>(at)].state, DownloadState::InProgress);
            // The index in the running list must match the row's place in the same snapshot, so a
            // move has to update both.
            for (const RunningDownload& r : now.running) {
                if (r.entry == download) {
                    EXPECT_EQ(r.index, at);
                }
            }
        }
    }

    controller.SetSpeedLimit(0);
    ASSERT_TRUE(testing::WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            const ViewSnapshot s = controller.Snapshot();
            for (EntryId download : running) {
                const int at = RowOf(s, download);
                // A missing row counts as not finished, so a lost download ends in a timeout
                // rather than a bad index.
                if (at < 0 || s.rows[static_cast<size_t>(at)].state != DownloadState::Completed) {
                    return false;
                }
            }
            return true;
        },
        60000));
    // Rows added during the rounds may still be waiting or being tried, so the queue is stopped
    // and must go idle before the final states are read.
    controller.StopDownloads();
    ASSERT_TRUE(testing::WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return !controller.Snapshot().downloadBusy;
        },
        30000));
    for (const DownloadItem& row : controller.Snapshot().rows) {
        SCOPED_TRACE(row.url);
        // Served files must be complete, /a.bin with 4000 bytes done, for example. Other rows are
        // the added ones, which must have received nothing.
        if (const auto body = f.bodies.find(row.url); body != f.bodies.end()) {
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
