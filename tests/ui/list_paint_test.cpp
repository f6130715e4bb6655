// What the list paints: pixels at fixed points of a 480 x 498 view (list area (15,65,447,465)),
// the texts each row says and where, and the speed graph's bars.

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <vector>

#include "tests/ui/list_fixture.h"
#include "ui/list/gradient_fill.h"
#include "ui/list/list_images.h"
#include "ui/list/view_painter.h"

namespace tolvane::ui {
namespace {

struct Pixel {
    QPoint at;
    QRgb rgb;
};

void ExpectPixels(const QImage& image, const std::vector<Pixel>& pixels, const char* what) {
    for (const Pixel& p : pixels) {
        const QColor got = image.pixelColor(p.at);
        EXPECT_EQ(got.rgb(), p.rgb) << what << " at (" << p.at.x() << "," << p.at.y() << "): got (" << got.red()
                                    << "," << got.green() << "," << got.blue() << ")";
    }
}

struct DrawnText {
    QString text;
    QPoint at;
};

// Paints a snapshot the way the view does, into an image, and keeps the text log.
struct Painted {
    QImage image;
    std::vector<DrawnText> texts;

    Painted(const ViewSnapshot& snapshot, QSize client, const RateHistory& history = {}, double scale = 120.0,
            int scrollOffset = 0, int thumbPos = 0)
        : image(client, QImage::Format_RGB32) {
        image.fill(Qt::magenta);
        RowHotFlags hot{};
        TextLog log = [this](const QString& text, QPoint at) { texts.push_back({text, at}); };
        QPainter painter(&image);
        ListCanvas canvas(painter, &log);
        QFont rowFont("Arial");
        rowFont.setPixelSize(13);
        PaintView(canvas, {snapshot, hot, TheListImages(), history, scale, client, 0, 180, QColor(174, 192, 183),
                           thumbPos, scrollOffset, QFont(), rowFont});
    }

    // Where text was drawn, or (-1,-1); the n-th time when it was drawn more than once.
    QPoint Where(const QString& text, int n = 0) const {
        for (const DrawnText& t : texts) {
            if (t.text == text && n-- == 0) return t.at;
        }
        return {-1, -1};
    }
    bool Said(const QString& text) const { return Where(text).x() >= 0; }
    // The text drawn 60 px right of a label, on the label's line.
    QString ValueOf(const QString& label, int n = 0) const {
        const QPoint at = Where(label, n);
        for (const DrawnText& t : texts) {
            if (t.at == at + QPoint(60, 0)) return t.text;
        }
        return {};
    }
};

DownloadItem Item(DownloadState state, uint32_t size = 0, uint32_t done = 0, int32_t resumable = 1,
                  const std::string& name = "f.bin", const std::string& errorReason = {}) {
    return {"http://127.0.0.1/" + name, "/d/" + name, state, size, done, resumable, errorReason,
            EntryId::Next()};
}

// The entry in that row of s runs, as the controller describes a running download.
RunningDownload& RunRow(ViewSnapshot& s, int row, RunPhase phase = RunPhase::Transferring,
                        double rate = 0.0) {
    RunningDownload running;
    running.entry = s.rows[static_cast<size_t>(row)].id;
    running.index = row;
    running.phase = phase;
    running.rateKBps = rate;
    s.running.push_back(running);
    return s.running.back();
}

// Eight parts of 1000 bytes with so many bytes done in each.
std::vector<PartSnapshot> EightParts(const std::vector<int64_t>& partDone) {
    std::vector<PartSnapshot> parts;
    for (int j = 0; j < 8; ++j) {
        PartSnapshot part;
        part.startload = 1000 * j;
        part.endload = 1000 * j + 999;
        part.bytesDone = partDone[static_cast<size_t>(j)];
        parts.push_back(part);
    }
    return parts;
}

// A running multipart download in row 0: eight parts of 1000 bytes.
ViewSnapshot Running(std::vector<int64_t> partDone, double rate = 0.0,
                     RunPhase phase = RunPhase::Transferring) {
    ViewSnapshot s;
    s.networkAvailable = true;
    s.downloadBusy = true;
    s.currentIndex = 0;
    s.downloadPhase = phase;
    s.rateKBps = rate;
    s.rows = {Item(DownloadState::InProgress, 8000)};
    s.parts = EightParts(partDone);
    RunRow(s, 0, phase, rate).parts = s.parts;
    return s;
}

TEST_F(ListFixture, PaintsTheHeaderButtonsFrameAndAnEmptyList) {
    const QImage idle = Grab();
    ExpectPixels(idle,
                 {{{5, 5}, Rgb(254, 254, 254)},      // window gradient
                  {{50, 25}, Rgb(223, 224, 214)},    // Download button's first row is not the start colour
                  {{50, 51}, Rgb(180, 180, 180)},    // its lower half ends near startButtonGrey
                  {{150, 51}, Rgb(174, 192, 183)},   // Stop's lower half
                  {{467, 100}, Rgb(192, 192, 192)},  // drop shadow
                  {{100, 66}, Rgb(101, 133, 154)},   // empty list gradient
                  {{22, 40}, Rgb(0, 0, 0)},          // mode ring around Download
                  {{107, 40}, Rgb(255, 255, 255)},
                  {{456, 90}, Rgb(255, 255, 255)}},  // no thumb
                 "idle");

    // Hover lightens each button's lower half.
    Move({50, 40});
    ExpectPixels(Grab(), {{{50, 51}, Rgb(210, 210, 210)}, {{150, 51}, Rgb(174, 192, 183)}}, "over Download");
    Move({150, 40});
    ExpectPixels(Grab(), {{{50, 51}, Rgb(180, 180, 180)}, {{150, 51}, Rgb(212, 222, 217)}}, "over Stop");

    // The ring follows the user's stop.
    Click({150, 40});
    ASSERT_TRUE(controller_->Snapshot().stopAll);
    ExpectPixels(Grab(), {{{22, 40}, Rgb(255, 255, 255)}, {{107, 40}, Rgb(0, 0, 0)}}, "stopped");
    Click({50, 40});
    ExpectPixels(Grab(), {{{22, 40}, Rgb(0, 0, 0)}, {{107, 40}, Rgb(255, 255, 255)}}, "started");
}

TEST_F(ListFixture, EightRowsShowTheThumbRowBackgroundsAndSeparators) {
    AddPending(8);
    ExpectPixels(Grab(),
                 {{{449, 90}, Rgb(198, 198, 198)},   // thumb, left half
                  {{463, 90}, Rgb(180, 180, 180)},   // thumb, right edge
                  {{300, 67}, Rgb(213, 222, 217)},   // even row gradient (right half)
                  {{300, 145}, Rgb(0, 0, 0)},        // separator under row 0
                  {{300, 150}, Rgb(255, 255, 255)},  // odd row
                  {{100, 66}, Rgb(212, 222, 217)}},  // no list gradient under the rows
                 "eight rows");
}

TEST(ListPaint, PartBarsFillTheirOwnCellsAndTheNewestGraphBarIsRightmost) {
    RateHistory history{};
    history[0] = 120.0;  // full scale
    const Painted half(Running({500, 0, 1000, 0, 0, 0, 0, 0}), {480, 498}, history, 120.0);
    ExpectPixels(half.image,
                 {{{103, 130}, qRgb(168, 212, 156)},   // part 0, first column of its gradient
                  {{112, 130}, qRgb(104, 133, 154)},   // last filled column of 10
                  {{113, 130}, qRgb(255, 255, 255)},   // the rest of its 20-px cell
                  {{123, 130}, qRgb(255, 255, 255)},   // part 1 is empty
                  {{143, 130}, qRgb(171, 216, 156)},   // part 2 is full: 20 columns
                  {{162, 130}, qRgb(104, 133, 154)},
                  {{102, 130}, qRgb(0, 0, 0)},         // the box
                  {{449, 31}, qRgb(200, 4, 5)},        // newest bar, full height
                  {{441, 54}, qRgb(255, 255, 255)}},   // older bars: nothing
                 "running");
    EXPECT_EQ(half.ValueOf("Percent :"), "18.75%      Size : 1.5K / 7.8K");

    // Connecting: the box is drawn, no bar.
    const Painted connecting(Running({500, 0, 1000, 0, 0, 0, 0, 0}, 0.0, RunPhase::Connecting),
                             {480, 498});
    ExpectPixels(connecting.image, {{{103, 130}, qRgb(255, 255, 255)}, {{102, 130}, qRgb(0, 0, 0)}}, "connecting");
    EXPECT_EQ(connecting.ValueOf("Status :"), "Connecting ...");
}

// Two downloads at once: each running row draws its own bars and its own percent line with its
// own rate; the read-out shows their total. A row stopped by itself says so; one waiting does not.
TEST(ListPaint, EveryRunningRowDrawsItsOwnProgress) {
    ViewSnapshot s;
    s.networkAvailable = true;
    s.downloadBusy = true;
    s.rows = {Item(DownloadState::InProgress, 8000, 0, 1, "a"),
              Item(DownloadState::PartiallyCompleted, 4096, 1024, 1, "b"),
              Item(DownloadState::InProgress, 8000, 0, 1, "c"), Item(DownloadState::Pending, 0, 0, 0, "d")};
    RunRow(s, 0, RunPhase::Transferring, 1.0).parts = EightParts({500, 0, 1000, 0, 0, 0, 0, 0});
    RunRow(s, 2, RunPhase::Transferring, 2.0).parts = EightParts({0, 1000, 0, 0, 0, 0, 0, 500});
    s.held = {s.rows[1].id};
    s.rateKBps = 3.0;
    const Painted p(s, {480, 498});
    const int bars2 = 130 + 160;
    ExpectPixels(p.image,
                 {{{103, 130}, qRgb(168, 212, 156)},    // row 1, part 0 half full
                  {{113, 130}, qRgb(255, 255, 255)},
                  {{123, 130}, qRgb(255, 255, 255)},    // its part 1 is empty
                  {{162, 130}, qRgb(104, 133, 154)},    // its part 2 is full
                  {{103, bars2}, qRgb(255, 255, 255)},  // row 3, part 0 is empty
                  {{123, bars2}, qRgb(171, 216, 156)},  // its part 1 is full
                  {{142, bars2}, qRgb(104, 133, 154)},
                  {{163, bars2}, qRgb(255, 255, 255)},  // its part 2 is empty
                  {{243, bars2}, qRgb(168, 212, 156)},  // its part 7: half
                  {{252, bars2}, qRgb(104, 133, 154)},
                  {{253, bars2}, qRgb(255, 255, 255)}},
                 "two running");
    EXPECT_EQ(p.ValueOf("Status :", 0), "Download In Progress (can resume)");
    EXPECT_EQ(p.ValueOf("Percent :", 0), "18.75%      Size : 1.5K / 7.8K        Est. Time   0:00:06");
    EXPECT_EQ(p.ValueOf("Status :", 1), kHeldText);
    EXPECT_EQ(p.ValueOf("Percent :", 1), "25.00%      Size : 1.0K / 4.0K");
    EXPECT_EQ(p.ValueOf("Status :", 2), "Download In Progress (can resume)");
    EXPECT_EQ(p.ValueOf("Percent :", 2), "18.75%      Size : 1.5K / 7.8K        Est. Time   0:00:03");
    EXPECT_EQ(p.ValueOf("Status :", 3), "Pending");
    EXPECT_EQ(p.Where("Completed :", 0), QPoint(31, 123));
    EXPECT_EQ(p.Where("Completed :", 1), QPoint(31, 123 + 160));
    EXPECT_EQ(p.Where("Completed :", 2), QPoint(-1, -1));
    EXPECT_TRUE(p.Said("Rate 3.0  KB/Sec"));
    // Neither running row may be deleted; the others may.
    const ListImages& images = TheListImages();
    for (int i = 0; i < 4; ++i) {
        const bool remove = p.image.copy(432, 65 + 80 * i + 2, 14, 13) == images.remove.normal;
        EXPECT_EQ(remove, i % 2 == 1) << "row " << i;
    }

    // The second one connects: its box stays empty, the first one's bars stay.
    s.running[1].phase = RunPhase::Connecting;
    const Painted connecting(s, {480, 498});
    ExpectPixels(connecting.image, {{{123, bars2}, qRgb(255, 255, 255)}, {{162, 130}, qRgb(104, 133, 154)}},
                 "one connecting");
    EXPECT_EQ(connecting.ValueOf("Status :", 2), "Connecting ...");
}

TEST(ListPaint, GraphBarHeights) {
    const struct {
        double rate, scale;
        int top;
    } cases[] = {{0.0, 120.0, 55}, {60.0, 120.0, 43}, {120.0, 120.0, 31}, {1e9, 12.0, 31},
                 {-3.0, 120.0, 55}, {4.9, 120.0, 55}, {5.0, 120.0, 54}};
    for (const auto& c : cases) EXPECT_EQ(GraphBarTop(c.rate, c.scale), c.top) << c.rate << "/" << c.scale;
}

TEST(ListPaint, RowTextsAndWhereTheyGo) {
    ViewSnapshot s;
    s.networkAvailable = true;
    s.statusText = "Ready";
    for (int i = 0; i < 10; ++i)
        s.rows.push_back(Item(DownloadState::Pending, 0, 0, 0, "r" + std::to_string(i)));
    const Painted p(s, {480, 900});  // the list holds all ten rows
    EXPECT_EQ(p.Where("URL : "), QPoint(31, 75));
    EXPECT_EQ(p.ValueOf("URL : "), "http://127.0.0.1/r0");
    EXPECT_EQ(p.Where("Save To : "), QPoint(31, 87));
    EXPECT_EQ(p.Where("Status :"), QPoint(31, 99));
    EXPECT_EQ(p.ValueOf("Status :"), "Pending");
    EXPECT_EQ(p.Where("1"), QPoint(19, 67));
    // Row 10's number box is a digit wider, and its texts move with it.
    EXPECT_EQ(p.Where("URL : ", 8), QPoint(31, 65 + 8 * 80 + 10));
    EXPECT_EQ(p.Where("URL : ", 9), QPoint(40, 65 + 9 * 80 + 10));
    EXPECT_EQ(p.Where("Ready"), QPoint(23, 900 - 15 - 17));
    EXPECT_EQ(p.Where("Rate 0.0  KB/Sec"), QPoint(480 - 15 - 200, 43));
    EXPECT_EQ(p.Where("Download"), QPoint(37, 32));
    EXPECT_EQ(p.Where("Stop"), QPoint(135, 32));

    s.networkAvailable = false;
    EXPECT_TRUE(Painted(s, {480, 498}).Said("Cannot detect internet connection !"));
}

TEST(ListPaint, StateLines) {
    const struct {
        DownloadItem item;
        const char* status;
        const char* line4;  // "Percent :" value, or a text at the label column, or nothing
    } cases[] = {
        {Item(DownloadState::Completed, 2048, 512, 1), "Completed",
         "25.00%      Size : 0.5K / 2.0K"},
        {Item(DownloadState::Completed, 2048, 512, 0), "Completed", nullptr},
        {Item(DownloadState::PartiallyCompleted, 4096, 1024, 1), "Partially Completed",
         "25.00%      Size : 1.0K / 4.0K"},
        {Item(DownloadState::Completed, 0, 0, 1), "Completed", nullptr},
        {Item(DownloadState::Error), "Error", "Unable to download this file."},
        {Item(DownloadState::Pending), "Pending", nullptr},
        {Item(DownloadState::Error, 0, 0, 1, "gone.bin", "404 Not Found"), "Error",
         "404 Not Found"},
    };
    for (const auto& c : cases) {
        ViewSnapshot s;
        s.rows = {c.item};
        const Painted p(s, {480, 498});
        EXPECT_EQ(p.ValueOf("Status :"), c.status);
        const QString percent = p.ValueOf("Percent :");
        const bool genericLine = p.Where("Unable to download this file.") == QPoint(31, 111);
        if (!c.line4) {
            EXPECT_TRUE(percent.isEmpty() && !genericLine) << c.status;
        } else if (c.item.state == DownloadState::Error) {
            // The reason when one is known, else the generic line; never both.
            EXPECT_EQ(p.Where(c.line4), QPoint(31, 111)) << c.line4;
            EXPECT_EQ(genericLine, c.item.errorReason.empty()) << c.line4;
        } else {
            EXPECT_EQ(percent, c.line4);
        }
    }

    // A download whose size is not known shows what it opened so far, from its one part.
    ViewSnapshot single;
    single.downloadBusy = true;
    single.currentIndex = 0;
    single.singleConnection = true;
    single.rows = {Item(DownloadState::InProgress, 0, 0, 0)};
    PartSnapshot part;
    part.bytesDone = 2048;
    single.parts = {part};
    RunningDownload& run = RunRow(single, 0);
    run.singleConnection = true;
    run.parts = single.parts;
    const Painted opened(single, {480, 498});
    EXPECT_EQ(opened.ValueOf("Status :"), "Download In Progress (cannot resume)");
    EXPECT_EQ(opened.Where("Opened so far : 2.0 K "), QPoint(31, 111));
    EXPECT_FALSE(opened.Said("Completed :"));
}

TEST(ListPaint, PercentLineAndEstimatedTime) {
    const struct {
        uint32_t size;
        uint32_t done;
        double rate;
        const char* percent;
    } cases[] = {
        {204800, 102400, 0.2, "50.00%      Size : 100.0K / 200.0K        Est. Time   0:08:20"},
        {204800, 102400, 0.05, "50.00%      Size : 100.0K / 200.0K"},
        {400 * 1024, 93 * 1024, 1.0, "23.25%      Size : 93.0K / 400.0K        Est. Time   0:05:07"},
        {4000 * 1024, 275 * 1024, 1.0, "6.88%      Size : 275.0K / 4000.0K        Est. Time   1:02:05"},
        {36000 * 1024, 0, 1.0, "0.00%      Size : 0.0K / 36000.0K        Est. Time   10:00:00"},
        // More done than the size: no estimate rather than a wrapped one.
        {1024, 2048, 5.0, "200.00%      Size : 2.0K / 1.0K"},
    };
    for (const auto& c : cases) {
        ViewSnapshot s = Running({0, 0, 0, 0, 0, 0, 0, 0}, c.rate);
        s.rows[0].size = c.size;
        s.running[0].parts[0].bytesDone = c.done;  // the row shows the parts' sum, unclamped
        const Painted p(s, {480, 498});
        EXPECT_EQ(p.ValueOf("Percent :"), c.percent);
        EXPECT_EQ(p.Where("Completed :"), QPoint(31, 123));
    }
    // Idle: the rate reads 0.0 whatever the engine's last figure.
    ViewSnapshot idle;
    idle.rateKBps = 55.0;
    EXPECT_TRUE(Painted(idle, {480, 498}).Said("Rate 0.0  KB/Sec"));
    idle.downloadBusy = true;
    EXPECT_TRUE(Painted(idle, {480, 498}).Said("Rate 55.0  KB/Sec"));
}

TEST(ListPaint, RowButtonsFollowTheGuards) {
    const ListImages& images = TheListImages();
    const struct {
        bool busy;
        int currentIndex;
        DownloadState row1State;
        bool remove[3];
        bool move;
    } cases[] = {
        {false, -1, DownloadState::Pending, {true, true, true}, true},
        // While a download runs, every row but the running one may go, and rows move around it.
        {true, 1, DownloadState::InProgress, {true, false, true}, true},
        {true, 0, DownloadState::Pending, {false, true, true}, true},
        {false, -1, DownloadState::InProgress, {true, false, true}, true},
    };
    for (const auto& c : cases) {
        ViewSnapshot s;
        s.downloadBusy = c.busy;
        s.currentIndex = c.currentIndex;
        s.rows = {Item(DownloadState::Pending, 0, 0, 0, "a"), Item(c.row1State, 0, 0, 0, "b"),
                  Item(DownloadState::Completed, 10, 10, 1, "c")};
        if (c.busy) RunRow(s, c.currentIndex);
        const Painted p(s, {480, 498});
        for (int i = 0; i < 3; ++i) {
            const int yb = 65 + 80 * i + 2;
            EXPECT_EQ(p.image.copy(432, yb, 14, 13) == images.remove.normal, c.remove[i]) << "row " << i;
            EXPECT_EQ(p.image.copy(432, yb + 13, 14, 13) == images.up.normal, c.move) << "row " << i;
            EXPECT_EQ(p.image.copy(432, yb + 26, 14, 13) == images.down.normal, c.move) << "row " << i;
        }
        // Save only on the Completed row, at the bottom right of its slot.
        EXPECT_EQ(p.image.copy(447 - 2 - 32, 65 + 160 + 78 - 20, 32, 20), images.save.normal);
        EXPECT_NE(p.image.copy(447 - 2 - 32, 65 + 78 - 20, 32, 20), images.save.normal);
    }
}

TEST(ListPaint, GradientsUse128BandsAndNeverTheEndColour) {
    QImage image(40, 300, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    FillGradientV(painter, {0, 0, 10, 12}, Qt::white, QColor(180, 180, 180));  // fewer rows than bands
    FillGradientV(painter, {10, 0, 20, 256}, QColor(0, 0, 0), QColor(128, 0, 0));  // two rows a band
    FillGradientH(painter, {0, 280, 8, 290}, QColor(180, 180, 180), Qt::white);
    painter.end();
    EXPECT_EQ(image.pixel(0, 11), qRgb(180, 180, 180));  // band 127: 255 - 127 * 75 / 128
    EXPECT_EQ(image.pixel(0, 0), qRgb(249, 249, 249));   // the first row is crossed by band 10
    EXPECT_EQ(image.pixel(10, 0), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(10, 255), qRgb(127, 0, 0));
    EXPECT_EQ(image.pixel(1, 285), qRgb(198, 198, 198));
    EXPECT_EQ(image.pixel(7, 285), qRgb(254, 254, 254));
}

TEST(ListPaint, ImagesHaveTheirSizes) {
    const ListImages& images = TheListImages();
    EXPECT_EQ(images.logo.size(), QSize(210, 26));
    for (const ButtonImages* b : {&images.remove, &images.up, &images.down}) {
        EXPECT_EQ(b->normal.size(), QSize(14, 13));
        EXPECT_EQ(b->hot.size(), QSize(14, 13));
        EXPECT_NE(b->normal, b->hot);
    }
    EXPECT_EQ(images.SaveSize(), QSize(32, 20));
    EXPECT_NE(images.save.normal, images.save.hot);
}

// A limit in force is written over the rate; without one that place stays empty.
TEST_F(ListFixture, TheLimitInForceShowsOverTheRate) {
    const QRect place(265, 28, 120, 14);
    const QImage none = Grab().copy(place);
    controller_->SetSpeedLimit(512 * 1024);
    view_->Refresh();
    const QImage limited = Grab().copy(place);
    EXPECT_NE(limited, none);
    controller_->SetSpeedLimit(0);
    view_->Refresh();
    EXPECT_EQ(Grab().copy(place), none);
}

}  // namespace
}  // namespace tolvane::ui
