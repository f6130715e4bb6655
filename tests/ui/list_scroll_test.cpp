// The painted scroll column: arrows, thumb, track and wheel on eight rows in a 400-px list
// (maxScroll 240, thumbTravel 348), and the metrics that every add, resize and delete recompute.

#include <gtest/gtest.h>

#include "tests/ui/list_fixture.h"

namespace tolvane::ui {
namespace {

constexpr QPoint kDownArrow{456, 456};
constexpr QPoint kUpArrow{456, 74};

TEST_F(ListFixture, ArrowClicksScrollByTwentyUpToTheEnd) {
    AddPending(8);
    ASSERT_TRUE(view_->ScrollEnabled());
    EXPECT_EQ(view_->Scroll().maxScroll, 240);
    EXPECT_EQ(view_->Scroll().thumbTravel, 348);
    Click(kDownArrow);
    EXPECT_EQ(view_->Scroll().scrollOffset, 20);
    EXPECT_EQ(view_->Scroll().thumbPos, 29);
    for (int i = 0; i < 12; ++i) Click(kDownArrow);
    EXPECT_EQ(view_->Scroll().scrollOffset, 240);
    EXPECT_EQ(view_->Scroll().thumbPos, 348);
    Click(kUpArrow);
    EXPECT_EQ(view_->Scroll().scrollOffset, 220);
    EXPECT_EQ(view_->Scroll().thumbPos, 319);
    // The rows follow: row 3's number box now starts at the list's top, less 20 + 2.
    EXPECT_EQ(Grab().pixelColor(16, 65 + 3 * 80 - 220 + 2).rgb(), qRgb(0, 0, 0));
}

TEST_F(ListFixture, BothPressesOfADoubleClickCount) {
    AddPending(8);
    Click(kDownArrow);
    QTest::mouseDClick(view_.get(), Qt::LeftButton, Qt::NoModifier, kDownArrow);
    EXPECT_EQ(view_->Scroll().scrollOffset, 40);
}

TEST_F(ListFixture, WheelMovesTheThumbFivePixelsANotch) {
    AddPending(8);
    Wheel({200, 200}, -120);  // towards the user
    EXPECT_EQ(view_->Scroll().thumbPos, 5);
    EXPECT_EQ(view_->Scroll().scrollOffset, 3);
    Wheel({200, 200}, 240);
    EXPECT_EQ(view_->Scroll().thumbPos, 0);
    EXPECT_EQ(view_->Scroll().scrollOffset, 0);
    Wheel({200, 200}, -60);  // half a notch: 2 px
    EXPECT_EQ(view_->Scroll().thumbPos, 2);
}

TEST_F(ListFixture, TrackPressCentresTheThumbAndDragsUntilRelease) {
    AddPending(8);
    Press({456, 183});
    EXPECT_EQ(view_->Scroll().thumbPos, 93);
    EXPECT_EQ(view_->Scroll().scrollOffset, 93 * 240 / 348);
    Move({456, 193}, Qt::LeftButton);
    EXPECT_EQ(view_->Scroll().thumbPos, 103);
    Move({300, 1000}, Qt::LeftButton);  // far below: limited to the travel
    EXPECT_EQ(view_->Scroll().thumbPos, 348);
    EXPECT_EQ(view_->Scroll().scrollOffset, 240);
    Release({300, 1000});
    Move({456, 150});
    EXPECT_EQ(view_->Scroll().thumbPos, 348);

    // Grabbing the thumb itself keeps the grab point.
    Press({456, 83 + 348 + 5});
    Move({456, 83 + 348 + 5 - 100}, Qt::LeftButton);
    EXPECT_EQ(view_->Scroll().thumbPos, 248);
    Release({456, 300});
}

TEST_F(ListFixture, ScrollColumnIgnoresClicksAndWheelWhileTheRowsFit) {
    AddPending(2);
    EXPECT_FALSE(view_->ScrollEnabled());
    Click(kDownArrow);
    Press({456, 183});
    Release({456, 183});
    Wheel({200, 200}, -120);
    EXPECT_EQ(view_->Scroll().scrollOffset, 0);
    EXPECT_EQ(view_->Scroll().thumbPos, 0);
    EXPECT_EQ(view_->Scroll().maxScroll, 0);
}

TEST_F(ListFixture, MetricsFollowAddsResizesAndDeletes) {
    AddPending(5);  // 400 px of rows in a 400-px list: they fit
    EXPECT_FALSE(view_->ScrollEnabled());
    EXPECT_TRUE(view_->AddUrlAndStart("http://127.0.0.1:9/sixth.bin"));
    EXPECT_TRUE(view_->ScrollEnabled());
    EXPECT_EQ(view_->Scroll().maxScroll, 80);
    // Refused (a duplicate): the metrics still run, nothing changes.
    EXPECT_FALSE(view_->AddUrlAndStart("http://127.0.0.1:9/sixth.bin"));
    EXPECT_EQ(view_->Scroll().maxScroll, 80);

    for (int i = 0; i < 4; ++i) Click(kDownArrow);
    EXPECT_EQ(view_->Scroll().scrollOffset, 80);
    view_->resize(480, 578);  // 480 px of list: everything fits again
    EXPECT_FALSE(view_->ScrollEnabled());
    EXPECT_EQ(view_->Scroll().scrollOffset, 0);
    view_->resize(480, 498);
    for (int i = 0; i < 4; ++i) Click(kDownArrow);
    ASSERT_EQ(view_->Scroll().scrollOffset, 80);

    // Deleting the last row through its button pulls the rows back so none stays past the end.
    host_.QueueAnswer(true);
    const int lastTop = 65 + 5 * 80 - 80;
    Click({435, lastTop + 5});
    ASSERT_EQ(controller_->Snapshot().rows.size(), 5u);
    EXPECT_FALSE(view_->ScrollEnabled());
    EXPECT_EQ(view_->Scroll().scrollOffset, 0);
}

TEST(ListScroll, HitTestRow) {
    const Box list{15, 65, 447, 465};
    const struct {
        int count, scroll;
        QPoint point;
        int row;
    } cases[] = {
        {2, 0, {100, 65}, 0},     {2, 0, {100, 144}, 0},  {2, 0, {100, 145}, 1},
        {2, 0, {100, 225}, -1},   {2, 50, {100, 70}, 0},  // rows fit: the scroll is ignored
        {8, 50, {100, 70}, 0},    {8, 50, {100, 100}, 1}, {8, 240, {100, 464}, 7},
        {0, 0, {100, 70}, -1},    {8, 0, {14, 70}, -1},   {8, 0, {447, 70}, -1},
        {8, 0, {100, 465}, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HitTestRow(list, c.count, c.scroll, c.point), c.row)
            << c.count << " rows, scroll " << c.scroll << " at " << c.point.x() << "," << c.point.y();
    }
}

TEST_F(ListFixture, TinySizesPaintAndTakeClicks) {
    AddPending(3);
    for (int w = 0; w <= 100; w += 10) {
        for (int h = 0; h <= 100; h += 10) {
            view_->resize(w, h);
            const QImage image = Grab();
            if (w > 0 && h > 0) {
                EXPECT_EQ(image.size(), QSize(w, h));
            }
            for (QPoint p : {QPoint(0, 0), QPoint(w / 2, h / 2), QPoint(w - 1, h - 1), QPoint(50, 40)}) {
                Move(p);
                Click(p);
                Wheel(p, -120);
            }
        }
    }
    EXPECT_EQ(controller_->Snapshot().rows.size(), 3u);
}

}  // namespace
}  // namespace tolvane::ui
