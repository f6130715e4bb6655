// The Downloads at Once menus of the File menu and the tray: chosen by keys in the open menu, the
// count goes to the controller and into settings.txt, and each menu marks it when it opens.

#include "ui/window/downloads_at_once_menu.h"

#include <QMenuBar>
#include <gtest/gtest.h>

#include "tests/ui/window_fixture.h"
#include "ui/window/main_window.h"

namespace tolvane::ui {
namespace {

using testing::WaitUntil;
using testing::WindowFixture;

DownloadsAtOnceMenu* CountMenuIn(const QList<QAction*>& actions) {
    for (QAction* action : actions) {
        if (auto* menu = qobject_cast<DownloadsAtOnceMenu*>(action->menu())) return menu;
    }
    return nullptr;
}

// "text" per entry, with "*" before the checked one.
QStringList Entries(QMenu* menu) {
    QStringList entries;
    for (QAction* action : menu->actions()) entries << (action->isChecked() ? "*" : "") + action->text();
    return entries;
}

// Opens menu as a user does and gives it the keys for what is marked when it opened.
QStringList OpenedEntries(QMenu* menu) {
    menu->popup(QPoint(20, 20));
    EXPECT_TRUE(WaitUntil([&] { return QApplication::activePopupWidget() == menu; }));
    const QStringList entries = Entries(menu);
    menu->hide();
    return entries;
}

TEST(DownloadsAtOnceMenuTest, KeysInTheFileMenuSetTheCountAndTheTrayMarksIt) {
    WindowFixture f;
    f.Show();
    MainWindow& window = f.app->Window();
    QMenu* file = window.menuBar()->actions()[0]->menu();
    DownloadsAtOnceMenu* fileCounts = CountMenuIn(file->actions());
    DownloadsAtOnceMenu* trayCounts = CountMenuIn(window.Tray().Menu().actions());
    ASSERT_NE(fileCounts, nullptr);
    ASSERT_NE(trayCounts, nullptr);
    EXPECT_EQ(fileCounts->title(), "Downloads at &Once");
    EXPECT_EQ(Entries(fileCounts), QStringList({"*&1", "&2", "&3", "&4", "&5"}));

    // File, then O for the submenu, then 3.
    file->popup(QPoint(10, 10));
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activePopupWidget() == file; }));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_O);
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activePopupWidget() == fileCounts; }));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_3);
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_EQ(window.Controller().DownloadsAtOnce(), 3);
    EXPECT_EQ(window.Controller().Snapshot().downloadsAtOnce, 3);
    EXPECT_EQ(testing::ReadText(f.home.File("settings.txt")), "downloads-at-once=3\n");
    EXPECT_EQ(OpenedEntries(trayCounts), QStringList({"&1", "&2", "*&3", "&4", "&5"}));

    // Set anywhere else, both menus show it the next time they open.
    window.Controller().SetDownloadsAtOnce(5);
    EXPECT_EQ(OpenedEntries(fileCounts), QStringList({"&1", "&2", "&3", "&4", "*&5"}));
    EXPECT_EQ(OpenedEntries(trayCounts), QStringList({"&1", "&2", "&3", "&4", "*&5"}));

    // Chosen in the tray, back to one at a time.
    trayCounts->actions()[0]->trigger();
    EXPECT_EQ(window.Controller().DownloadsAtOnce(), 1);
    EXPECT_EQ(Entries(trayCounts), QStringList({"*&1", "&2", "&3", "&4", "&5"}));
    EXPECT_EQ(testing::ReadText(f.home.File("settings.txt")), "downloads-at-once=1\n");
}

}  // namespace
}  // namespace tolvane::ui
