#pragma once
// The engine of one list: what its downloads share (EngineServices) and the lanes they run in.
// The engine is its own first lane, so a list that runs one download at a time reads it as it
// reads any lane.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/state/download_lane.h"
#include "engine/state/engine_services.h"

namespace tolvane {

// Made before the first lane, which reaches into it.
struct EngineServicesHolder {
    EngineServicesHolder(DownloadQueue& queue, ViewHost& host, const Settings& settings)
        : services(queue, host, settings) {}
    EngineServices services;
};

// The list view owns one per process; tests make as many as they like. Thread entry points get
// a reference to it or to one of its lanes.
struct Engine : private EngineServicesHolder, public DownloadLane {
    Engine(DownloadQueue& queue, ViewHost& host, const Settings& settings);
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Lane i (0 is the engine itself), for i below kMaxDownloadsAtOnce.
    DownloadLane& Lane(int i);
    const DownloadLane& Lane(int i) const;
    // How many lanes run a download now.
    int Running() const { return services.Running(); }
    // How many count against the downloads at once (see EngineServices::RunningAtOnce).
    int RunningAtOnce() const { return services.RunningAtOnce(); }
    // Whether entry's download only finishes its file: it counts among the running no more.
    bool Finishing(EntryId entry) const { return services.Finishing(entry); }
    // The lane whose download holds entry, if any runs it.
    DownloadLane* LaneOf(EntryId entry);
    bool Runs(EntryId entry) const;
    // Whether a running download writes to target.
    bool RunsTarget(const std::string& target) const;

    // Every running download in the order they started.
    std::vector<RunningDownloadView> RunningDownloads() const;
    // The lane whose download started last (the engine itself before any start).
    const DownloadLane& LastStarted() const;

    // The number of the next start, counting from 1.
    uint64_t NumberStart() { return ++starts_; }

  private:
    std::array<std::unique_ptr<DownloadLane>, kMaxDownloadsAtOnce - 1> more_;
    std::atomic<uint64_t> starts_{0};
};

}  // namespace tolvane
