// Microseconds per paint of the download list: a full queue of 100 rows with a running
// eight-part download in its first row, at a small and a full-screen size, on the offscreen
// platform.

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <string>

#include "ui/list/list_canvas.h"
#include "ui/list/list_images.h"
#include "ui/list/view_painter.h"

namespace {

using namespace tolvane;
using namespace tolvane::ui;
using Clock = std::chrono::steady_clock;

// Builds one fixed snapshot and paints it over and over into an in-memory image, then prints the
// mean time of a paint. The snapshot, the rate history and the row font are made before the clock
// starts, so they cost nothing in the figure. Creating the painter and the canvas is counted,
// since each paint makes its own.
ViewSnapshot FullQueue() {
    ViewSnapshot s;
    s.networkAvailable = true;
    s.downloadBusy = true;
    s.currentIndex = 0;
    s.rateKBps = 812.5;
    s.statusText = "Ready";
    for (int i = 0; i < 100; ++i) {
        const std::string name = "file" + std::to_string(i) + ".iso";
        // Row 0 is tested first because 0 % 3 is 0 too; that leaves 33 completed rows (3, 6 to 99)
        // and 66 pending ones.
        const DownloadState state = i == 0       ? DownloadState::InProgress
                                    : i % 3 == 0 ? DownloadState::Completed
                                                 : DownloadState::Pending;
        s.rows.push_back({"http://mirror.example/pub/releases/" + name, "/home/user/Downloads/" + name, state,
                          8u << 20, i % 3 == 0 ? 8u << 20 : 0u, 1});
    }
    // Eight parts of 1 MiB cover the 8 MiB given for each row, with inclusive ends: part 0 is 0 to
    // 1048575. Progress grows by 128 KiB a part, so part 0 is one eighth done and part 7 is
    // complete.
    for (int j = 0; j < 8; ++j) {
        PartSnapshot part;
        part.startload = int64_t{j} << 20;
        part.endload = (int64_t{j + 1} << 20) - 1;
        part.bytesDone = (int64_t{j + 1} << 17);
        s.parts.push_back(part);
    }
    return s;
}

void Run(QSize size, int paints) {
    const ViewSnapshot snapshot = FullQueue();
    RowHotFlags hot{};
    RateHistory history{};
    for (int i = 0; i < kGraphBars; ++i) history[static_cast<size_t>(i)] = 100.0 * i;
    QImage image(size, QImage::Format_RGB32);
    QFont rowFont("Arial");
    rowFont.setPixelSize(13);
    const auto start = Clock::now();
    for (int i = 0; i < paints; ++i) {
        // The painter must be gone before the next round opens one on the same image; leaving the
        // loop body destroys the canvas first, then the painter.
        QPainter painter(&image);
        ListCanvas canvas(painter, nullptr);
        PaintView(canvas, {snapshot, hot, TheListImages(), history, 120.0, size, 0, 180, QColor(174, 192, 183), 0,
                           i % 200, QFont(), rowFont});
    }
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / paints;
    std::printf("%4dx%-4d  100 rows, 8 parts: %9.1f us per paint\n", size.width(), size.height(), us);
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin when constructed. A value the
    // user has set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Run({480, 400}, 500);
    Run({1920, 1080}, 200);
    return 0;
}
