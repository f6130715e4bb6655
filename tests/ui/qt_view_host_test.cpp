// The core's questions from an engine thread: answered on the GUI thread by the dialog
// provider, and ended at once when shutdown begins, also while one is open.

#include "ui/host/qt_view_host.h"

#include <QTimer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "tests/ui/window_fixture.h"

namespace tolvane::ui {
namespace {

using testing::ScriptedDialogs;

TEST(QtViewHostTest, QuestionsFromAnotherThreadAreAnsweredOnTheGuiThread) {
    HelpTip tips;
    QWidget view;
    view.show();
    tips.CreateHelpTips(&view);
    ScriptedDialogs dialogs;
    QtViewHost host(tips, dialogs);

    std::atomic<bool> done{false};
    bool yes = false;
    std::optional<std::string> path;
    std::thread engine([&] {
        yes = host.AskYesNo("Delete it?", "Confirm Delete");
        path = host.AskSavePath("file.zip", ".zip", "zip", false);
        host.ShowMessage("Unable to write to /x: No space left on device");
        host.ShowTip("Invalid URL", "Error", ScreenPoint{30, 40});
        done = true;
    });
    ASSERT_TRUE(testing::WaitUntil([&] { return done.load(); }));
    engine.join();
    EXPECT_TRUE(yes);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, "/tmp/chosen.zip");
    EXPECT_EQ(dialogs.lastSave.proposedName, "file.zip");
    EXPECT_EQ(dialogs.lastSave.defaultExtension, "zip");
    EXPECT_FALSE(dialogs.lastSave.confirmOverwrite);
    ASSERT_TRUE(testing::WaitUntil([&] { return dialogs.messages.size() == 1; }));
    ASSERT_TRUE(testing::WaitUntil([&] { return tips.Popup()->isVisible(); }));
    EXPECT_TRUE(tips.Popup()->text().contains("Invalid URL"));
    EXPECT_EQ(tips.Popup()->pos(), QPoint(30, 40));
    EXPECT_TRUE(dialogs.guiThreadOnly.load());
}

TEST(QtViewHostTest, ShutdownEndsAnOpenQuestionAndAnswersLaterOnesAtOnce) {
    HelpTip tips;
    ScriptedDialogs dialogs;
    dialogs.holdOpen = true;
    QtViewHost host(tips, dialogs);

    std::atomic<bool> done{false};
    bool yes = true;
    std::thread engine([&] {
        yes = host.AskYesNo("Delete it?", "Confirm Delete");
        done = true;
    });
    // The question is open on the GUI thread in its own loop; the shutdown comes from a timer
    // that loop runs, as a tray Exit would.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (dialogs.questions.load() == 1) {
            closer.stop();
            host.BeginShutdown();
        }
    });
    closer.start(10);
    ASSERT_TRUE(testing::WaitUntil([&] { return done.load(); }, 3000));
    engine.join();
    EXPECT_FALSE(yes);

    // From now on nothing is shown and every answer is "no" / "cancelled" at once.
    std::optional<std::string> path = QString("x").toStdString();
    std::thread late([&] {
        path = host.AskSavePath("a.zip", "", "", true);
        yes = host.AskYesNo("again?", "Confirm Delete");
    });
    late.join();
    EXPECT_FALSE(path.has_value());
    EXPECT_FALSE(yes);
    EXPECT_EQ(dialogs.questions.load(), 1);
}

}  // namespace
}  // namespace tolvane::ui
