/*
 * Checks that a command id has one shared QAction, that triggering through the action or the table
 * reaches the same handler, and that an unknown id throws.
 */
#include "ui/command_table.h"

#include <gtest/gtest.h>

namespace tolvane::ui {
namespace {

TEST(CommandTableTest, OneActionPerCommandRunsItsHandler) {
    CommandTable table;
    int runs = 0;
    table.SetHandler(kStartDownload, [&] { ++runs; });
    QAction* action = table.Action(kStartDownload);
    EXPECT_EQ(action, table.Action(kStartDownload));
    EXPECT_EQ(action->text(), "Start Download");
    action->trigger();
    table.Trigger(kStartDownload);
    // One run came from the action, one from the table.
    EXPECT_EQ(runs, 2);
    // Copy has no handler: choosing it does nothing.
    table.Action(kCopy)->trigger();
    EXPECT_THROW(table.Action(12345), std::invalid_argument);
}

}  // namespace
}  // namespace tolvane::ui
