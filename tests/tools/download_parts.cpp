// Fetches a URL's eight parts into target0..7 and exits when they are done; used by tests that
// kill a download at an arbitrary moment.

#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/server_probe.h"
#include "engine/state/engine_state.h"
#include "tests/fixtures/engine_harness.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s URL TARGET\n", argv[0]);
        return 2;
    }
    tolvane::DownloadQueue queue;
    tolvane::SilentViewHost host;
    tolvane::Engine engine(queue, host, tolvane::LoadSettings());
    queue.Insert(0, argv[1], argv[2]);
    // As a start by the scheduler: the running entry's URL is what the parts are marked with.
    engine.currentIndex.store(0);
    engine.url.Set(argv[1]);
    engine.requestUrl.Set(argv[1]);
    engine.targetPath.Set(argv[2]);
    int result = tolvane::PrepareData(engine, argv[1], argv[2], nullptr);
    if (result != 0) return 10 + result;
    while (!tolvane::testing::AllPartsDone(engine)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (int i = 0; i < tolvane::kPartCount; ++i) {
        if (engine.Slot(i)->status.load() != 0) return 1;
    }
    return 0;
}
