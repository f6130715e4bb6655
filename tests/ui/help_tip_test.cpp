// Help tips: the exact markup, line breaks, and no event of the view before the tips exist.

#include "ui/tips/help_tip.h"

#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace tolvane::ui {
namespace {

TEST(HelpTipTest, MarkupIsExactlyTitleRuleAndText) {
    // TipHtml takes the text first and the title second, though the title comes first in the
    // markup. The text is followed by two spaces and a break.
    EXPECT_EQ(TipHtml("Invalid URL", "Error"),
              "<table><tr><td><right></right><br><center><font color=black size=5><B>Error"
              "<br><hr color=gray></center><br></B></font><BR><font size=4>Invalid URL  <BR>"
              "</font></td></tr></table>");
}

TEST(HelpTipTest, BreakInTheTextShowsTwoLines) {
    QTextDocument doc;
    doc.setHtml(TipHtml("Unable to parse the URL.<BR> Please provide a valid domain name.", "Error"));
    QString plain = doc.toPlainText();
    // Qt holds a break within a paragraph as U+2028, while plain text may carry it as a newline,
    // so either one is accepted.
    const QChar breakChar(0x2028);
    int first = plain.indexOf("Unable to parse the URL.");
    int second = plain.indexOf("Please provide a valid domain name.");
    ASSERT_GE(first, 0);
    ASSERT_GT(second, first);
    EXPECT_TRUE(plain.mid(first, second - first).contains(breakChar) ||
                plain.mid(first, second - first).contains('\n'))
        << plain.toStdString();
}

TEST(HelpTipTest, NothingReachesTheTipBeforeItIsCreated) {
    QWidget view;
    view.resize(200, 200);
    view.show();
    HelpTip tip;
    // Before CreateHelpTips, showing a tip is silently ignored and no popup is made.
    tip.ShowTip("early", "Note", QPoint(10, 10));
    EXPECT_EQ(tip.Popup(), nullptr);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(5, 5));
    // The tip does not know the view yet, so the click is not counted.
    EXPECT_EQ(tip.RelayedEvents(), 0);

    // From here on the tip is tied to the view and sees its mouse events.
    tip.CreateHelpTips(&view);
    tip.ShowTip("Default Download Folder is set to <BR>/tmp", "Note", QPoint(40, 50));
    ASSERT_NE(tip.Popup(), nullptr);
    EXPECT_TRUE(tip.Popup()->isVisible());
    EXPECT_EQ(tip.Popup()->pos(), QPoint(40, 50));
    EXPECT_EQ(tip.Popup()->text(), TipHtml("Default Download Folder is set to <BR>/tmp", "Note"));
    // A click in the view hides it; the next tip replaces it.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_GT(tip.RelayedEvents(), 0);
    EXPECT_FALSE(tip.Popup()->isVisible());
    // Without a position the tip is still shown, and the popup hidden by the click becomes visible
    // again.
    tip.ShowTip("second", "Note", std::nullopt);
    EXPECT_TRUE(tip.Popup()->isVisible());
    EXPECT_TRUE(tip.Popup()->text().contains("second"));
}

}  // namespace
}  // namespace tolvane::ui
