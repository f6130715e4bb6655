#include "engine/scheduler.h"

#include <chrono>
#include <thread>

#include "engine/async_start.h"
#include "engine/force_close.h"
#include "engine/monitor.h"
#include "engine/server_probe.h"
#include "engine/single_download.h"
#include "platform/http/url.h"
#include "platform/trace.h"

namespace tolvane {
namespace {

bool SchedulerShouldStart(Engine& engine) {
    if (engine.downloadBusy.load() || engine.stopAll.load()) return false;
    return engine.queue.WithColumns([&](const DownloadQueue::Columns& c) {
        const int n = c.Count();
        if (n <= 0) return false;
        bool waiting = false;
        for (int i = 0; i < n; ++i) {
            if (c.stateList[i] == InProgress) return false;
            if (c.stateList[i] == Pending || c.stateList[i] == PartiallyCompleted) waiting = true;
        }
        return waiting;
    }) && engine.networkAvailable.load() != 0;
}

int ChooseEntry(Engine& engine) {
    return engine.queue.WithColumns([](const DownloadQueue::Columns& c) {
        const int n = c.Count();
        for (int i = 0; i < n; ++i) {
            if (c.stateList[i] == Pending || c.stateList[i] == PartiallyCompleted) return i;
        }
        for (int i = 0; i < n; ++i) {
            if (c.stateList[i] == Error) return i;
        }
        return -1;
    });
}

void LaunchMonitor(Engine& engine) {
    Engine* view = &engine;
    engine.monitorRunning.store(1);
    engine.threads.Launch([view] { MonitorDownload(view); });
}

}  // namespace

bool NetworkAvailable(Engine& engine) {
    return !engine.checkNetwork || engine.checkNetwork();
}

void LaunchScheduler(Engine& engine) {
    if (engine.schedulerStarted.load()) return;
    Trace("\nStarting DetectDownload Thread");
    engine.schedulerRunning.store(1);
    Engine* view = &engine;
    engine.threads.Launch([view] { DetectDownload(view); });
    engine.schedulerStarted.store(1);
}

int DetectDownload(Engine* view) {
    if (!view) {
        Trace("\nError launching restart thread");
        return 1;
    }
    Engine& engine = *view;
    while (engine.schedulerRunning.load()) {
        if (engine.restartRequest.load()) {
            StartNextDownload(engine);
            engine.restartRequest.store(0);
        } else if (SchedulerShouldStart(engine)) {
            StartNextDownload(engine);
            engine.restartRequest.store(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

void StartNextDownload(Engine& engine) {
    int32_t expected = 0;
    if (!engine.downloadBusy.compare_exchange_strong(expected, 1)) {
        Trace("\nReturn due to restart download");
        return;
    }
    if (engine.queue.Count() == 0) {
        engine.downloadBusy.store(0);
        engine.host.Repaint();
        return;
    }

    engine.currentIndex.store(-1);
    const int index = ChooseEntry(engine);
    if (index < 0) {
        engine.downloadBusy.store(0);
        engine.host.Repaint();
        return;
    }
    engine.currentIndex.store(index);
    engine.graphScale.store(120.0);
    engine.graphSamples.store(0);

    const std::string url = engine.queue.Url(index);
    const std::string target = engine.queue.Target(index);
    engine.url.Set(url);
    engine.requestUrl.Set(url);
    engine.targetPath.Set(target);
    Trace("\nStart Downloading %s", url.c_str());

    http::ParsedUrl parsed;
    const bool parsedOk = http::ParseUrl(url, parsed);

    engine.downloadPhase.store(1);
    const int32_t previous = engine.queue.State(index);
    engine.queue.SetState(index, InProgress);
    engine.host.Repaint();
    engine.abortStart.store(0);

    int result;
    if (parsedOk && !parsed.server.empty() && parsed.serviceType != http::kServiceHttp) {
        Trace("\nProceed to single download directly");
        if (TestConnectAsync(engine) == 0) {
            Trace("\nFailure connecting to URL (1)");
            engine.queue.SetState(index, Error);
            engine.downloadBusy.store(0);
            engine.host.Repaint();
            return;
        }
        result = kPrepareSingle;
    } else {
        result = PrepareDataAsync(engine);
        Trace("\nPrepare Data returns %d", result);
    }

    switch (result) {
        case kPrepareLaunched:
            engine.downloadMode.store(kModeMultipart);
            engine.reloadBudget.store(10);
            engine.targetPath.Set(target);
            LaunchMonitor(engine);
            break;
        case kPrepareAlreadyCompleted:
            Trace("\nAlready Completed");
            engine.queue.SetState(index, Completed);
            engine.queue.SetDone(index, engine.queue.Size(index));
            engine.downloadBusy.store(0);
            engine.host.Repaint();
            break;
        case kPrepareSingle:
            Trace("\nDoes not support multiple");
            if (PrepareSingleDownload(engine, url, target) == 0) {
                Trace("\nStarting single thread download");
                engine.downloadMode.store(kModeSingle);
                engine.reloadBudget.store(1);
                engine.targetPath.Set(target);
                engine.downloadBusy.store(1);
                LaunchMonitor(engine);
            } else {
                // A URL that cannot be parsed never will be: retrying it would spin forever.
                engine.queue.SetState(index, Error);
                engine.downloadBusy.store(0);
            }
            break;
        default:
            // A stop gives the entry back its state; a refusal or a failed connection is an
            // error the scheduler does not retry on its own.
            engine.queue.SetState(index, engine.abortStart.load() ? previous : Error);
            engine.downloadBusy.store(0);
            break;
    }
}

void StartDownloads(Engine& engine) {
    SleepLockGuard guard(engine.listLock, 50);
    engine.networkAvailable.store(NetworkAvailable(engine) ? 1 : 0);
    if (engine.networkAvailable.load()) engine.restartRequest.store(1);
    engine.stopAll.store(0);
    engine.abortStart.store(0);
}

void StopDownloads(Engine& engine) {
    SleepLockGuard guard(engine.listLock, 50);
    engine.stopAll.store(1);
    engine.abortStart.store(1);
    AbortPrepareData(engine);
    ForceCloseThreads(engine);
    engine.statusText.Set("Download Stopped");
}

}  // namespace tolvane
