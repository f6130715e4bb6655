// A program that keeps its queue file and runs several downloads at once, as the window does:
// with URLs it adds them (and saves the list before going on), without it takes the list from
// the queue file. Exits 0 once every entry is completed. Used by tests that kill it at any moment.
//   queue_downloads HOME DOWNLOADS AT_ONCE [URL...]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "control/download_controller.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s HOME DOWNLOADS AT_ONCE [URL...]\n", argv[0]);
        return 2;
    }
    tolvane::SilentViewHost host;
    tolvane::ControllerOptions options;
    options.programFolder = argv[1];
    options.downloadFolder = argv[2];
    options.keepQueueFile = true;
    options.assumeNetwork = true;
    tolvane::DownloadController controller(host, std::move(options));
    controller.Open();
    controller.SetDownloadsAtOnce(std::atoi(argv[3]));
    controller.LaunchScheduler();
    for (int i = 4; i < argc; ++i) {
        if (controller.AddUrl(argv[i]) != tolvane::AddResult::Added) return 3;
    }
    // As a front end does before it tells a sender its URL was taken.
    if (argc > 4 && !controller.SaveQueueNow()) return 4;
    controller.StartDownloads();
    for (;;) {
        const tolvane::ViewSnapshot snapshot = controller.Snapshot();
        bool done = !snapshot.downloadBusy && !snapshot.rows.empty();
        for (const tolvane::DownloadItem& row : snapshot.rows) {
            done = done && row.state == tolvane::DownloadState::Completed;
        }
        if (done) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    controller.Shutdown();
    return 0;
}
