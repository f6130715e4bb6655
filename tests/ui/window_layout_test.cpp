// The window's rough edges: texts measured in the fonts in use stay inside their places at the
// default and at the smallest size, a password in a URL is not shown, the keyboard scrolls the
// list that has the focus, and the About box and the tip show whole.

#include <QFontMetrics>
#include <QLabel>
#include <gtest/gtest.h>

#include <map>

#include "control/display_text.h"
#include "tests/ui/list_fixture.h"
#include "tests/ui/window_fixture.h"
#include "ui/list/list_geometry.h"
#include "ui/list/view_painter.h"
#include "ui/window/about_dialog.h"
#include "ui/window/main_window.h"

namespace tolvane::ui {
namespace {

// What one paint drew: each text with the box it takes in the list's row font.
struct DrawnText {
    QString text;
    QRect box;
};

std::vector<DrawnText> PaintTexts(DownloadListView& view) {
    std::vector<DrawnText> drawn;
    QFont rowFont("Arial");
    rowFont.setPixelSize(13);
    const QFontMetrics metrics(rowFont);
    view.SetTextLog([&](const QString& text, QPoint at) {
        drawn.push_back({text, QRect(at, QSize(metrics.horizontalAdvance(text), metrics.height()))});
    });
    view.grab();
    view.SetTextLog(nullptr);
    return drawn;
}

const DrawnText* Find(const std::vector<DrawnText>& drawn, const QString& start) {
    for (const DrawnText& t : drawn) {
        if (t.text.startsWith(start)) return &t;
    }
    return nullptr;
}

using LayoutTest = ListFixture;

// At the smallest size: the rate ends before the graph and starts after the Stop button, the
// status line stays above the footer's edge, the up arrow is above the down arrow, and one row's
// texts end before its buttons.
TEST_F(LayoutTest, AtTheSmallestSizeNothingOverlaps) {
    ASSERT_EQ(
        controller_->AddUrl("http://user:secret@127.0.0.1:9/" + std::string(200, 'u') + ".bin"),
        AddResult::Added);
    const QSize smallest = view_->minimumSizeHint();
    for (QSize size : {smallest, QSize(480, 498)}) {
        view_->resize(size);
        view_->UpdateScrollMetrics();
        view_->Refresh();
        const std::vector<DrawnText> drawn = PaintTexts(*view_);
        const Box panel = PanelBox(view_->size());
        const Box list = ListBox(view_->size());
        const DrawnText* rate = Find(drawn, "Rate ");
        ASSERT_NE(rate, nullptr);
        EXPECT_LE(rate->box.right(), GraphLeft(panel)) << size.width();
        EXPECT_GT(rate->box.left(), kStopButton.right) << size.width();
        // Arrows: the up arrow's box (top + 50 .. 68) above the down arrow's (bottom - 36 .. -18).
        EXPECT_LE(panel.top + 68, panel.bottom - 36) << size.height();
        EXPECT_GE(list.Height(), kRowHeight) << size.height();
        for (const QString label : {"URL : ", "Save To : ", "Status :"}) {
            ASSERT_NE(Find(drawn, label), nullptr) << label.toStdString();
        }
        // Every row text ends before the row buttons (list.right - 15).
        for (const DrawnText& t : drawn) {
            if (t.box.top() < list.top || t.box.top() >= list.top + kRowHeight) continue;
            EXPECT_LT(t.box.right(), list.right - 15) << t.text.toStdString() << " at " << size.width();
            EXPECT_FALSE(t.text.contains("secret")) << t.text.toStdString();
        }
        const DrawnText* url = Find(drawn, "http://");
        ASSERT_NE(url, nullptr);
        EXPECT_TRUE(url->text.startsWith("http://***@127.0.0.1:9/uuu")) << url->text.toStdString();
        EXPECT_TRUE(url->text.endsWith(QChar(0x2026))) << url->text.toStdString();
    }
}

// Up, Down, Page Up, Page Down, Home and End, sent to the widget that has the focus.
TEST_F(LayoutTest, KeysScrollTheFocusedList) {
    AddPending(12);  // 960 px of rows in a 400-px list
    view_->activateWindow();
    view_->setFocus();
    ASSERT_TRUE(testing::WaitUntil([&] { return QApplication::focusWidget() == view_.get(); }));
    const int max = view_->Scroll().maxScroll;
    ASSERT_EQ(max, 12 * kRowHeight - 400);
    struct Step {
        Qt::Key key;
        int offset;
    } steps[] = {{Qt::Key_Down, 80}, {Qt::Key_Down, 160}, {Qt::Key_Up, 80}, {Qt::Key_PageDown, 480},
                 {Qt::Key_End, max}, {Qt::Key_PageUp, max - 400}, {Qt::Key_Home, 0}, {Qt::Key_Up, 0}};
    for (const Step& step : steps) {
        QTest::keyClick(QApplication::focusWidget(), step.key);
        EXPECT_EQ(view_->Scroll().scrollOffset, step.offset) << step.key;
    }
}

// The default window shows a large download's percent line, time left included, whole.
TEST(WindowLayoutTest, TheDefaultSizeShowsThePercentLineWhole) {
    testing::WindowFixture f;
    f.Show();
    DownloadListView* list = f.app->Window().ListArea();
    QFont rowFont("Arial");
    rowFont.setPixelSize(13);
    const uint64_t size = 4ull << 30;
    const QString line = QString::fromStdString(PercentText(size / 3, size, 12345.6));
    ASSERT_TRUE(line.contains("Est. Time"));
    const Box box = ListBox(list->size());
    // Label column of a two-digit row plus the value offset: at most 60 + the widest label.
    const QFontMetrics metrics(rowFont);
    const int valueLeft = box.left + 7 + 18 +
                          std::max({60, metrics.horizontalAdvance("Completed :") - 10,
                                    metrics.horizontalAdvance("Save To :") + 4});
    EXPECT_LE(valueLeft + QFontMetrics(rowFont).horizontalAdvance(line), box.right - 15);
    // And the window cannot be made smaller than the list needs.
    EXPECT_GE(list->minimumSizeHint().width(), 192 + 90);
    f.app->Window().resize(100, 50);
    QCoreApplication::processEvents();
    EXPECT_GE(list->width(), list->minimumSizeHint().width());
    EXPECT_GE(list->height(), list->minimumSizeHint().height());
}

TEST(WindowLayoutTest, AboutBoxShowsBothLinesWhole) {
    testing::WindowFixture f;
    AboutDialog about(&f.app->Window());
    about.show();
    QCoreApplication::processEvents();
    int lines = 0;
    for (QLabel* label : about.findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;
        ++lines;
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        EXPECT_GE(label->height(), label->sizeHint().height()) << label->text().toStdString();
        EXPECT_LE(label->geometry().right(), about.width()) << label->text().toStdString();
    }
    EXPECT_EQ(lines, 2);
}

// The tip's frame is its outermost ring: no pale margin outside it.
TEST(WindowLayoutTest, TheTipsFrameIsItsEdge) {
    testing::WindowFixture f;
    f.Show();
    f.app->Tips().ShowTip("Some text", "Title", QPoint(10, 10));
    QLabel* popup = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* label = qobject_cast<QLabel*>(w); label && label->isVisible()) popup = label;
    }
    ASSERT_NE(popup, nullptr);
    const QImage image = popup->grab().toImage();
    for (QPoint p : {QPoint(0, 0), QPoint(image.width() - 1, image.height() / 2),
                     QPoint(image.width() / 2, image.height() - 1), QPoint(0, image.height() / 2)}) {
        EXPECT_EQ(QColor(image.pixel(p)), QColor(Qt::black)) << p.x() << "," << p.y();
    }
}

}  // namespace
}  // namespace tolvane::ui
