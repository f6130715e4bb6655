// Pointer handling of the list: the painted Download and Stop buttons, hover texts and the hand,
// row buttons and their guards, context menus acting on the row they were opened for, and
// dragging completed files out. Downloads run for real against a fault server on 127.0.0.1.

#include <QClipboard>
#include <QContextMenuEvent>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

#include <filesystem>

#include "control/display_text.h"
#include "tests/ui/list_fixture.h"

namespace tolvane::ui {
namespace {

// Row i's button areas in the 480 x 498 view while the rows are not scrolled.
QPoint DeleteButton(int row) { return {435, 65 + 80 * row + 5}; }
QPoint UpButton(int row) { return {435, 65 + 80 * row + 20}; }
QPoint DownButton(int row) { return {435, 65 + 80 * row + 33}; }
QPoint SaveButton(int row) { return {420, 65 + 80 * row + 65}; }
QPoint RowText(int row) { return {200, 65 + 80 * row + 40}; }

std::vector<std::string> Urls(const ViewSnapshot& s) {
    std::vector<std::string> urls;
    for (const DownloadItem& row : s.rows) urls.push_back(row.url);
    return urls;
}

bool HandShown(const QWidget& w) {
    return w.testAttribute(Qt::WA_SetCursor) && w.cursor().shape() == Qt::PointingHandCursor;
}

TEST_F(ListFixture, DownloadAndStopButtonAreasAreInclusive) {
    enum Effect { None, Start, Stop };
    const struct {
        QPoint at;
        Effect effect;
    } cases[] = {
        {{26, 26}, Start}, {{25, 26}, None}, {{99, 54}, Start}, {{100, 54}, None}, {{26, 55}, None},
        {{111, 26}, Stop}, {{110, 26}, None}, {{184, 54}, Stop}, {{185, 54}, None}, {{150, 25}, None},
    };
    for (const auto& c : cases) {
        controller_->StopDownloads();
        Click(c.at);
        EXPECT_EQ(!controller_->Snapshot().stopAll, c.effect == Start) << c.at.x() << "," << c.at.y();
        controller_->StartDownloads();
        Click(c.at);
        EXPECT_EQ(controller_->Snapshot().stopAll, c.effect == Stop) << c.at.x() << "," << c.at.y();
    }
}

TEST_F(ListFixture, HoverTextsHandAndHotFlags) {
    AddPending(8);
    const struct {
        QPoint at;
        const char* status;
        bool hand;
        int hotRow;
        int arrow;
        RowHot row0;
    } cases[] = {
        {{50, 40}, "Start/Resume Download", true, -1, 0, {}},
        {{150, 40}, "Stop Download", true, -1, 0, {}},
        {{100, 40}, "Ready", false, -1, 0, {}},
        {{456, 456}, "Click to Scroll", false, -1, 3, {}},
        {{456, 74}, "Click to Scroll", false, -1, 4, {}},
        {{447, 74}, "Ready", false, -1, 0, {}},  // arrow bounds are strict
        {DeleteButton(0), "Delete Download", true, 0, 0, {true, false, false, false}},
        {{435, 80}, "Move Up", true, 0, 0, {true, true, false, false}},  // the shared pixel row
        {DownButton(0), "Move Down", true, 0, 0, {false, false, true, false}},
        {{444, 70}, "Delete Download", true, 0, 0, {true, false, false, false}},
        {{445, 70}, "Ready", false, 0, 0, {}},  // one pixel narrower than the picture
        {{300, 100}, "Ready", false, 0, 0, {}},
        {{300, 150}, "Ready", false, 1, 0, {}},
        {{300, 470}, "Ready", false, -1, 0, {}},
    };
    for (const auto& c : cases) {
        Move(c.at);
        const std::string where = std::to_string(c.at.x()) + "," + std::to_string(c.at.y());
        EXPECT_EQ(view_->StatusText(), c.status) << where;
        EXPECT_EQ(controller_->Snapshot().statusText, c.status) << where;
        EXPECT_EQ(HandShown(*view_), c.hand) << where;
        EXPECT_EQ(view_->HotRow(), c.hotRow) << where;
        EXPECT_EQ(view_->ArrowHot(), c.arrow) << where;
        EXPECT_EQ(view_->HotFlags(0), c.row0) << where;
    }
    // The hot picture replaces the normal one under the pointer.
    Move(DeleteButton(0));
    EXPECT_EQ(Grab().copy(432, 67, 14, 13), TheListImages().remove.hot);
    // The user's stop is what the status line says away from the hot spots.
    controller_->StopDownloads();
    view_->Refresh();
    Move({300, 100});
    EXPECT_EQ(view_->StatusText(), "Download Stopped");
}

TEST_F(ListFixture, RowButtonsMoveAndDeleteAfterAsking) {
    AddPending(3);
    const std::vector<std::string> start = Urls(controller_->Snapshot());
    Click(DownButton(0));
    EXPECT_EQ(Urls(controller_->Snapshot()), (std::vector<std::string>{start[1], start[0], start[2]}));
    Click(UpButton(1));
    EXPECT_EQ(Urls(controller_->Snapshot()), start);
    Click(UpButton(0));    // the first row cannot go up
    Click(DownButton(2));  // nor the last down
    EXPECT_EQ(Urls(controller_->Snapshot()), start);

    // No keeps the row; yes on the pixel row shared with Move Up deletes.
    host_.QueueAnswer(false);
    Click(DeleteButton(0));
    ASSERT_EQ(host_.Questions().size(), 1u);
    EXPECT_EQ(host_.Questions()[0], "Are you sure you want to delete this file ?");
    EXPECT_EQ(Urls(controller_->Snapshot()), start);
    host_.QueueAnswer(true);
    Click({435, 65 + 2 + 13});
    EXPECT_EQ(Urls(controller_->Snapshot()), (std::vector<std::string>{start[1], start[2]}));
    EXPECT_TRUE(drags_.empty());  // pending rows are not dragged
}

TEST_F(ListFixture, ContextMenusOfferTheirItemsAndActOnTheRowTheyWereOpenedFor) {
    AddPending(3);
    Press({300, 400}, Qt::RightButton);  // below the rows
    ASSERT_EQ(menuItems_.size(), 2u);
    EXPECT_EQ(menuItems_[0].text, CommandTable::MenuText(kAddUrl));
    EXPECT_EQ(menuItems_[1].text, CommandTable::MenuText(kShowDownloadFolder));
    EXPECT_EQ(view_->HotRow(), -1);

    const std::vector<std::string> start = Urls(controller_->Snapshot());
    // While the menu is open another URL arrives at the top: Delete still means the row clicked.
    host_.QueueAnswer(true);
    onMenu_ = [&](QMenu& menu) {
        ASSERT_EQ(controller_->AddUrl("http://127.0.0.1:9/late.bin"), AddResult::Added);
        TriggerItem(menu, "Delete");
    };
    Press(RowText(0), Qt::RightButton);
    EXPECT_EQ(view_->HotRow(), 0);
    // A pending row may be stopped by itself; Start is for a held one.
    const std::vector<std::string> expectedItems = {
        "Stop", "Start", "Open",    "Open Folder", "Copy URL",    "Delete",
        "Remove from List", "Move Up", "Move Down", "Save To",
        "Clear Error", "Verify Checksum...", "Add URL", "Show Download Folder"};
    const std::vector<bool> expectedEnabled = {true,  false, false, true,  true,  true,  true, true,
                                               true,  false, false, false, true, true};
    ASSERT_EQ(menuItems_.size(), expectedItems.size());
    for (size_t i = 0; i < menuItems_.size(); ++i) {
        EXPECT_EQ(menuItems_[i].text.remove('&').toStdString(), expectedItems[i]);
        EXPECT_EQ(menuItems_[i].enabled, expectedEnabled[i]) << expectedItems[i];
    }
    EXPECT_EQ(Urls(controller_->Snapshot()),
              (std::vector<std::string>{"http://127.0.0.1:9/late.bin", start[1], start[2]}));

    // Move Down from the menu.
    onMenu_ = [&](QMenu& menu) { TriggerItem(menu, "Move Down"); };
    Press(RowText(1), Qt::RightButton);
    EXPECT_EQ(Urls(controller_->Snapshot()),
              (std::vector<std::string>{"http://127.0.0.1:9/late.bin", start[2], start[1]}));
}

// The menu key opens the menu of the row clicked last, scrolled back into view if need be, and
// its commands act on that row; with no row clicked it opens the list's own menu.
TEST_F(ListFixture, TheMenuKeyOpensTheMenuOfTheRowClickedLast) {
    AddPending(8);
    auto menuKey = [&] {
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(0, 0), view_->mapToGlobal(QPoint(0, 0)));
        QApplication::sendEvent(view_.get(), &event);
    };
    menuKey();
    ASSERT_EQ(menuItems_.size(), 2u);
    EXPECT_EQ(menuItems_[0].text, CommandTable::MenuText(kAddUrl));

    const std::vector<std::string> urls = Urls(controller_->Snapshot());
    Click(RowText(0));
    QTest::keyClick(view_.get(), Qt::Key_End);
    ASSERT_EQ(view_->Scroll().scrollOffset, 240);  // row 0 is out of view
    onMenu_ = [&](QMenu& menu) { TriggerItem(menu, "Copy URL"); };
    menuKey();
    EXPECT_EQ(view_->Scroll().scrollOffset, 0);
    ASSERT_EQ(menuItems_.size(), 14u);
    EXPECT_EQ(menuItems_[0].text, "Stop");
    EXPECT_EQ(view_->HotRow(), 0);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), urls[0]);
}

// A waiting row stopped from its menu is held and says Paused where the others say Pending; its
// menu then offers Start, which lets it go again.
TEST_F(ListFixture, AWaitingRowStoppedByItselfSaysPausedUntilStarted) {
    AddPending(2);
    const EntryId entry = controller_->Snapshot().rows[1].id;
    auto statuses = [&] {
        std::vector<std::pair<QString, QPoint>> texts;
        view_->SetTextLog([&](const QString& text, QPoint at) { texts.push_back({text, at}); });
        view_->Refresh();
        Grab();
        view_->SetTextLog(nullptr);
        QStringList said;
        for (const auto& [label, at] : texts) {
            if (label != "Status :") continue;
            for (const auto& [text, where] : texts) {
                if (where.y() == at.y() && where.x() > at.x()) said << text;
            }
        }
        return said;
    };
    onMenu_ = [&](QMenu& menu) { TriggerItem(menu, "Stop"); };
    Press(RowText(1), Qt::RightButton);
    EXPECT_TRUE(controller_->IsEntryHeld(entry));
    EXPECT_EQ(statuses(), (QStringList{"Pending", kHeldText}));

    onMenu_ = [&](QMenu& menu) { TriggerItem(menu, "Start"); };
    Press(RowText(1), Qt::RightButton);
    ASSERT_EQ(menuItems_.size(), 14u);
    EXPECT_FALSE(menuItems_[0].enabled);  // Stop
    EXPECT_TRUE(menuItems_[1].enabled);   // Start
    EXPECT_FALSE(controller_->IsEntryHeld(entry));
    EXPECT_EQ(statuses(), (QStringList{"Pending", "Pending"}));
}

TEST_F(ListFixture, RowCommandsGoWithTheView) {
    AddPending(2);
    Press(RowText(0), Qt::RightButton);  // the context row is set
    host_.SetDefaultAnswer(true);
    commands_.Trigger(kDeleteEntry);
    ASSERT_EQ(controller_->Snapshot().rows.size(), 1u);
    Press(RowText(0), Qt::RightButton);
    view_.reset();
    commands_.Trigger(kDeleteEntry);
    EXPECT_EQ(controller_->Snapshot().rows.size(), 1u);
}

TEST_F(ListFixture, CompletedRowsDragTheirFileAndOfferSave) {
    testing::FaultServer server;
    testing::FaultBehaviour file;
    file.body = testing::MakeBytes(3000, 3);
    server.Set("/a.bin", file);
    server.Set("/b.bin", file);
    DownloadAll(server, {"/a.bin", "/b.bin"});
    const ViewSnapshot s = controller_->Snapshot();
    ASSERT_EQ(s.rows.size(), 2u);
    ASSERT_TRUE(std::filesystem::exists(s.rows[0].target));

    Move(SaveButton(0));
    EXPECT_TRUE(view_->HotFlags(0).save);
    EXPECT_EQ(view_->StatusText(), "Drag to destination folder to copy file");  // wins over "Save Download As"
    EXPECT_TRUE(HandShown(*view_));
    EXPECT_EQ(Grab().copy(447 - 2 - 32, 65 + 78 - 20, 32, 20), TheListImages().save.hot);

    Press(RowText(1));
    Release(RowText(1));
    ASSERT_EQ(drags_.size(), 1u);
    EXPECT_EQ(drags_[0].toStdString(), s.rows[1].target);
    // The button came up while a question was open: no drag.
    leftHeld_ = false;
    Click(RowText(0));
    EXPECT_EQ(drags_.size(), 1u);
    leftHeld_ = true;

    // The Save button asks where to (cancelled here), and the row's file is dragged as well.
    Click(SaveButton(0));
    EXPECT_EQ(host_.SaveRequests().size(), 1u);
    EXPECT_EQ(drags_.size(), 2u);

    onMenu_ = [&](QMenu& menu) { TriggerItem(menu, "Save To"); };
    Press(RowText(0), Qt::RightButton);
    ASSERT_GE(menuItems_.size(), 12u);
    EXPECT_FALSE(menuItems_[0].enabled);  // Stop
    EXPECT_FALSE(menuItems_[1].enabled);  // Start
    EXPECT_TRUE(menuItems_[2].enabled);   // Open
    EXPECT_TRUE(menuItems_[9].enabled);   // Save To
    EXPECT_FALSE(menuItems_[10].enabled);  // Clear Error
    EXPECT_TRUE(menuItems_[11].enabled);   // Verify Checksum...
    EXPECT_EQ(host_.SaveRequests().size(), 2u);

    std::unique_ptr<QMimeData> data(MakeFileDragData(QString::fromStdString(s.rows[0].target)));
    EXPECT_EQ(data->formats(), QStringList{"text/uri-list"});
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls()[0].toLocalFile().toStdString(), s.rows[0].target);
}

TEST_F(ListFixture, WhileDownloadingTheRunningRowIsGuarded) {
    testing::FaultServer server;
    testing::FaultBehaviour small;
    small.body = testing::MakeBytes(2000, 4);
    server.Set("/done.bin", small);
    testing::FaultBehaviour slow;
    slow.body = testing::MakeBytes(8 * 1024 * 1024, 5);
    slow.throttleBytesPerSec = 64 * 1024;
    server.Set("/slow.bin", slow);
    DownloadAll(server, {"/done.bin"});
    ASSERT_EQ(controller_->AddUrl(server.Url("/slow.bin")), AddResult::Added);  // [slow, done]
    controller_->StartDownloads();
    ASSERT_TRUE(testing::WaitUntil(
        [&] {
            const ViewSnapshot s = controller_->Snapshot();
            return s.downloadBusy && s.currentIndex == 0 &&
                   s.rows[0].state == DownloadState::InProgress;
        },
        20s));
    // Added while busy: below the running row. [slow, pending, done]
    ASSERT_EQ(controller_->AddUrl("http://127.0.0.1:9/later.bin"), AddResult::Added);
    view_->UpdateScrollMetrics();
    view_->Refresh();
    const std::vector<std::string> rows = Urls(controller_->Snapshot());

    // No hover text or hand on the running row's delete button, which does nothing now; the
    // buttons that act say so.
    Move(DeleteButton(0));
    EXPECT_EQ(view_->StatusText(), "Ready");
    EXPECT_FALSE(HandShown(*view_));
    Move(DeleteButton(1));
    EXPECT_EQ(view_->StatusText(), "Delete Download");
    EXPECT_TRUE(HandShown(*view_));
    Move(DownButton(1));
    EXPECT_EQ(view_->StatusText(), "Move Down");

    Click(DeleteButton(0));  // the running row: nothing, not even the question
    EXPECT_TRUE(host_.Questions().empty());
    EXPECT_EQ(Urls(controller_->Snapshot()), rows);
    // Rows move around the running one, and it may move too; it goes on downloading.
    Click(DownButton(1));  // [slow, done, pending]
    EXPECT_EQ(Urls(controller_->Snapshot()), (std::vector<std::string>{rows[0], rows[2], rows[1]}));
    Click(UpButton(1));    // [done, slow, pending]
    ViewSnapshot moved = controller_->Snapshot();
    EXPECT_EQ(Urls(moved), (std::vector<std::string>{rows[2], rows[0], rows[1]}));
    EXPECT_EQ(moved.currentIndex, 1);
    EXPECT_EQ(moved.rows[1].state, DownloadState::InProgress);
    Click(UpButton(1));    // the running row up: [slow, done, pending]
    Click(DownButton(1));  // [slow, pending, done]
    moved = controller_->Snapshot();
    EXPECT_EQ(Urls(moved), rows);
    EXPECT_EQ(moved.currentIndex, 0);
    EXPECT_EQ(moved.rows[0].state, DownloadState::InProgress);
    EXPECT_EQ(moved.rows[2].state, DownloadState::Completed);
    EXPECT_TRUE(host_.Questions().empty());
    drags_.clear();  // presses on the completed row also drag its file
    host_.QueueAnswer(false);
    Click(DeleteButton(1));  // any row but the running one: asked
    EXPECT_EQ(host_.Questions().size(), 1u);

    const struct {
        int row;
        // Stop, Start, Open, Open Folder, Copy URL, Delete, Remove from List, Move Up, Move Down,
        // Save To, Clear Error, Verify Checksum, Add URL, Folder
        std::vector<bool> enabled;
    } menus[] = {
        {0, {true, false, false, true, true, false, false, true, true, false, false, false, true, true}},
        {1, {true, false, false, true, true, true, true, true, true, false, false, false, true, true}},
        {2, {false, false, true, true, true, true, true, true, true, true, false, true, true, true}},
    };
    for (const auto& m : menus) {
        Press(RowText(m.row), Qt::RightButton);
        ASSERT_EQ(menuItems_.size(), m.enabled.size());
        for (size_t i = 0; i < m.enabled.size(); ++i) {
            EXPECT_EQ(menuItems_[i].enabled, m.enabled[i]) << "row " << m.row << " item " << i;
        }
    }
    // The shared action of Add URL stays enabled for the rest of the window.
    EXPECT_TRUE(commands_.Action(kAddUrl)->isEnabled());

    Press(RowText(0));  // the running row is no file to drag yet
    Release(RowText(0));
    EXPECT_TRUE(drags_.empty());
    Press(RowText(2));
    Release(RowText(2));
    EXPECT_EQ(drags_.size(), 1u);

    Click({150, 40});
    EXPECT_TRUE(testing::WaitUntil([&] { return !controller_->Snapshot().downloadBusy; }, 5s));
}

// The entry at row index runs, as the controller describes it.
RunningDownload Runs(EntryId entry, int index) {
    RunningDownload running;
    running.entry = entry;
    running.index = index;
    return running;
}

TEST(ListDrag, RunningTargetIsNotOffered) {
    ViewSnapshot s;
    s.rows = {{"http://h/a/same.bin", "/d/same.bin", DownloadState::InProgress, 0, 0, 1},
              {"http://h/b/same.bin", "/d/same.bin", DownloadState::Completed, 9, 9, 1},
              {"http://h/other.bin", "/d/other.bin", DownloadState::Completed, 9, 9, 1},
              {"http://h/p.bin", "/d/p.bin", DownloadState::Pending, 0, 0, 0}};
    s.rows[0].id = EntryId::Next();
    s.downloadBusy = true;
    s.currentIndex = 0;
    s.running = {Runs(s.rows[0].id, 0)};
    EXPECT_FALSE(CanDragRow(s, 0));
    EXPECT_FALSE(CanDragRow(s, 1));  // a part-written file under the completed one's name
    EXPECT_TRUE(CanDragRow(s, 2));
    EXPECT_FALSE(CanDragRow(s, 3));
    EXPECT_FALSE(CanDragRow(s, 4));
    s.downloadBusy = false;
    s.running.clear();
    EXPECT_TRUE(CanDragRow(s, 1));
}

// A row's own Stop is offered on what runs or waits to run, Start on what was stopped by itself
// or waits while the queue is stopped; neither on a finished or failed row.
TEST(RowRules, OwnStopAndStartWhereTheyApply) {
    const struct {
        DownloadState state;
        bool running, held, queueStopped;
        bool stop, start, saysHeld;
    } cases[] = {
        {DownloadState::InProgress, true, false, false, true, false, false},
        {DownloadState::InProgress, true, true, false, false, false, false},  // stopping now
        {DownloadState::Pending, false, false, false, true, false, false},
        {DownloadState::Pending, false, false, true, true, true, false},
        {DownloadState::Pending, false, true, false, false, true, true},
        {DownloadState::PartiallyCompleted, false, true, true, false, true, true},
        {DownloadState::PartiallyCompleted, false, false, false, true, false, false},
        {DownloadState::Completed, false, false, true, false, false, false},
        {DownloadState::Error, false, false, true, false, false, false},
    };
    for (const auto& c : cases) {
        ViewSnapshot s;
        s.rows = {{"http://h/other.bin", "/d/other.bin", DownloadState::Pending, 0, 0, 1, {},
                   EntryId::Next()},
                  {"http://h/a.bin", "/d/a.bin", c.state, 10, 5, 1, {}, EntryId::Next()}};
        s.stopAll = c.queueStopped;
        if (c.running) s.running = {Runs(s.rows[1].id, 1)};
        if (c.held) s.held = {s.rows[1].id};
        const std::string what = StateName(c.state) + (c.running ? " running" : "") +
                                 (c.held ? " held" : "") + (c.queueStopped ? " queue stopped" : "");
        EXPECT_EQ(CanStopRow(s, 1), c.stop) << what;
        EXPECT_EQ(CanStartRow(s, 1), c.start) << what;
        EXPECT_EQ(ShowsHeld(s, 1), c.saysHeld) << what;
        EXPECT_FALSE(CanStopRow(s, 2));
        EXPECT_FALSE(CanStartRow(s, -1));
    }
}

TEST_F(ListFixture, FirstPaintRunsTheHookAndShowsTheTipOnce) {
    int hooks = 0;
    std::vector<std::pair<QString, QString>> tips;
    QPoint tipAt;
    view_->SetFirstPaintHook([&] { ++hooks; });
    view_->SetTipSink([&](const QString& text, const QString& title, QPoint at) {
        tips.push_back({text, title});
        tipAt = at;
    });
    view_->SetFirstTipPending(true);
    Grab();
    Grab();
    EXPECT_EQ(hooks, 1);
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_EQ(tips[0].first, "Drag a link into this window to start download");
    EXPECT_EQ(tips[0].second, "Download Tip");
    EXPECT_EQ(tipAt, view_->mapToGlobal(QPoint(80, 220)));
}

}  // namespace
}  // namespace tolvane::ui
