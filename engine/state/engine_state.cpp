#include "engine/state/engine_state.h"

#include <algorithm>

namespace tolvane {

EngineServices::EngineServices(DownloadQueue& q, ViewHost& h, const Settings& settings)
    : queue(q), host(h) {
    access.userName = settings.httpUser;
    access.password = settings.httpPassword;
    access.httpsEnabled = settings.httpsEnabled;
    access.sendTimeout.store(settings.sendTimeoutMs);
}

int EngineServices::Running() const {
    int running = 0;
    for (const DownloadLane* lane : lanes) {
        if (lane && lane->progress.busy.load()) ++running;
    }
    return running;
}

int EngineServices::RunningAtOnce() const {
    int running = 0;
    for (const DownloadLane* lane : lanes) {
        if (lane && lane->progress.busy.load() && !lane->progress.finishing.load()) ++running;
    }
    return running;
}

bool EngineServices::Finishing(EntryId entry) const {
    for (const DownloadLane* lane : lanes) {
        if (lane && lane->progress.busy.load() && lane->progress.finishing.load() &&
            lane->progress.currentEntry.load() == entry)
            return true;
    }
    return false;
}

Engine::Engine(DownloadQueue& q, ViewHost& h, const Settings& settings)
    : EngineServicesHolder(q, h, settings), DownloadLane(services) {
    services.lanes[0] = this;
    for (size_t i = 0; i < more_.size(); ++i) {
        more_[i] = std::make_unique<DownloadLane>(services);
        services.lanes[i + 1] = more_[i].get();
    }
}

Engine::~Engine() {
    scheduler.Close();
    for (DownloadLane* lane : services.lanes) {
        lane->Current()->Break();
        lane->Current()->RequestStop();
        // Ask everything still running to leave, then wait for it before any record goes away.
        lane->Current()->ranges.AbortAll();
        lane->starts.AbortProbeRequest();
        // Requests of a start still being made (probe, connection test) end with their
        // sessions. An abandoned start's session was closed when it was given up; a start made
        // after this point sees its stop request and closes its own.
        lane->starts.CloseSessions();
    }
    threads.JoinAll();
    // The records go with parts and starts, now that no thread can touch them.
}

DownloadLane& Engine::Lane(int i) {
    return *services.lanes[static_cast<size_t>(i)];
}

const DownloadLane& Engine::Lane(int i) const {
    return *services.lanes[static_cast<size_t>(i)];
}

DownloadLane* Engine::LaneOf(EntryId entry) {
    if (!entry.Valid()) return nullptr;
    for (DownloadLane* lane : services.lanes) {
        if (lane->progress.busy.load() && lane->progress.currentEntry.load() == entry) return lane;
    }
    return nullptr;
}

bool Engine::Runs(EntryId entry) const {
    if (!entry.Valid()) return false;
    for (const DownloadLane* lane : services.lanes) {
        if (lane->progress.busy.load() && lane->progress.currentEntry.load() == entry) return true;
    }
    return false;
}

bool Engine::RunsTarget(const std::string& target) const {
    for (const DownloadLane* lane : services.lanes) {
        if (lane->progress.busy.load() && lane->progress.targetPath.Get() == target) return true;
    }
    return false;
}

std::vector<RunningDownloadView> Engine::RunningDownloads() const {
    std::vector<const DownloadLane*> busy;
    for (const DownloadLane* lane : services.lanes) {
        if (lane->Busy()) busy.push_back(lane);
    }
    std::sort(busy.begin(), busy.end(), [](const DownloadLane* a, const DownloadLane* b) {
        return a->StartNumber() < b->StartNumber();
    });
    std::vector<RunningDownloadView> views;
    views.reserve(busy.size());
    for (const DownloadLane* lane : busy) views.push_back(lane->View());
    return views;
}

const DownloadLane& Engine::LastStarted() const {
    const DownloadLane* latest = this;
    for (const DownloadLane* lane : services.lanes) {
        if (lane->StartNumber() > latest->StartNumber()) latest = lane;
    }
    return *latest;
}

}  // namespace tolvane
