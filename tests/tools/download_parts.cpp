// Fetches a URL's ranges into target0.. (eight, more when slow ones are cut) and exits when they
// are done; with "join" as a
// third argument the engine's monitor then joins them into the target, as after a real download.
// Used by tests that kill a download at an arbitrary moment.

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "engine/monitor.h"
#include "engine/range_balancer.h"
#include "engine/server_probe.h"
#include "engine/state/engine_state.h"
#include "tests/fixtures/engine_harness.h"

int main(int argc, char** argv) {
    const bool join = argc == 4 && std::string(argv[3]) == "join";
    if (argc != 3 && !join) {
        fprintf(stderr, "usage: %s URL TARGET [join]\n", argv[0]);
        return 2;
    }
    tolvane::DownloadQueue queue;
    tolvane::SilentViewHost host;
    tolvane::Engine engine(queue, host, tolvane::LoadSettings());
    queue.Insert(0, argv[1], argv[2]);
    // As a start by the scheduler: the running entry's URL is what the parts are marked with.
    engine.progress.currentEntry.store(queue.IdAt(0));
    const auto plan = engine.MakePlan(argv[1], argv[2]);
    engine.SetPlan(plan);
    engine.progress.targetPath.Set(argv[2]);
    const tolvane::PrepareResult result = tolvane::PrepareData(engine, plan, nullptr);
    if (join && result == tolvane::PrepareResult::AlreadyCompleted) return 0;
    if (result != tolvane::PrepareResult::Launched) return 10 + static_cast<int>(result);
    if (join) {
        engine.progress.busy.store(true);
        tolvane::MonitorDownload(engine);
        return queue.State(0) == tolvane::DownloadState::Completed ? 0 : 1;
    }
    // As the monitor does: waiting ranges get a connection, slow ones are cut.
    tolvane::RangeBalancer balancer(engine, *engine.Current());
    while (!tolvane::testing::AllPartsDone(engine)) {
        balancer.Round();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (int i = 0; i < engine.Current()->ranges.rangeCount.load(); ++i) {
        const tolvane::PartRecord* record = engine.Current()->ranges.Slot(i);
        if (record && record->status.load() != tolvane::PartState::Ok) return 1;
    }
    return 0;
}
