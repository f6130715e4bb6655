// The Speed Limit menus of the File menu and the tray.

#include "ui/window/speed_limit_menu.h"

#include <QMenuBar>
#include <gtest/gtest.h>

#include "tests/ui/window_fixture.h"
#include "ui/window/main_window.h"

namespace tolvane::ui {
namespace {

using testing::WindowFixture;

// The menu is found by its type, not its text. Plain actions have no menu, and qobject_cast turns
// that null into null, so they are passed over.
SpeedLimitMenu* LimitMenuIn(const QList<QAction*>& actions) {
    for (QAction* action : actions) {
        if (auto* menu = qobject_cast<SpeedLimitMenu*>(action->menu())) return menu;
    }
    return nullptr;
}

// "text" per entry, with "*" before the checked one.
QStringList Entries(QMenu* menu) {
    QStringList entries;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        // The parentheses are needed because + binds tighter than the conditional operator.
        entries << (action->isChecked() ? "*" : "") + action->text();
    }
    return entries;
}

// The text must match exactly, and a missing entry gives null, which the callers here do not
// check. The Custom entry changes its text with the limit, so look it up by its current one.
QAction* Entry(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) return action;
    }
    return nullptr;
}

TEST(SpeedLimitMenuTest, ChoicesSetTheOneLimitAndBothMenusMarkIt) {
    WindowFixture f;
    MainWindow& window = f.app->Window();
    SpeedLimitMenu* file = LimitMenuIn(window.menuBar()->actions()[0]->menu()->actions());
    SpeedLimitMenu* tray = LimitMenuIn(window.Tray().Menu().actions());
    ASSERT_NE(file, nullptr);
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(Entries(file), QStringList({"*Unlimited", "128 KiB/s", "512 KiB/s", "1 MiB/s",
                                          "4 MiB/s", "Custom..."}));

    Entry(file, "512 KiB/s")->trigger();
    // Menu entries speak of KiB while the controller holds bytes, so 512 becomes 524288.
    EXPECT_EQ(window.Controller().SpeedLimit(), 512 * 1024);
    EXPECT_EQ(window.Controller().Snapshot().speedLimit, 512 * 1024);
    tray->MarkCurrent();  // as it does when it opens
    EXPECT_EQ(Entries(tray), QStringList({"Unlimited", "128 KiB/s", "*512 KiB/s", "1 MiB/s",
                                          "4 MiB/s", "Custom..."}));

    // Custom…: any value; the check mark says which.
    tray->SetAskCustom([](int current) {
        // The question is asked and answered in KiB: it receives 512, and the answer 300 is stored
        // as 307200.
        EXPECT_EQ(current, 512);
        return std::optional<int>(300);
    });
    Entry(tray, "Custom...")->trigger();
    EXPECT_EQ(window.Controller().SpeedLimit(), 300 * 1024);
    EXPECT_EQ(Entries(tray).last(), "*Custom (300 KiB/s)...");
    // Cancelled: the limit stays.
    tray->SetAskCustom([](int) { return std::optional<int>(); });
    Entry(tray, "Custom (300 KiB/s)...")->trigger();
    EXPECT_EQ(window.Controller().SpeedLimit(), 300 * 1024);
    EXPECT_EQ(Entries(tray).last(), "*Custom (300 KiB/s)...");

    Entry(file, "Unlimited")->trigger();
    EXPECT_EQ(window.Controller().SpeedLimit(), 0);
    // Unlimited is stored as 0. The whole file is compared, so neither of the earlier limits may
    // remain in it.
    EXPECT_EQ(testing::ReadText(f.home.File("settings.txt")), "speed-limit=0\n");
}

}  // namespace
}  // namespace tolvane::ui
