#pragma once
// Keeps savedata.dat in step with the queue while the program runs, so a process that is killed
// loses at most the last moment. One thread writes: it sleeps until the queue (or the folder
// setting) changes, lets a burst of changes settle into one write, and writes done bytes alone
// only every few seconds. Every write replaces the whole file by rename (SaveQueueFile).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "intake/download_folder.h"
#include "platform/wake_signal.h"
#include "queue/download_queue.h"

namespace tolvane {

struct QueueSaverTiming {
    // How long the first change of a burst waits for the rest before the write that takes them.
    std::chrono::milliseconds settle{200};
    // Done bytes alone are written no more often than this.
    std::chrono::milliseconds countsPeriod{3000};
    // A write that failed is tried again after this.
    std::chrono::milliseconds retry{1000};
};

class QueueSaver {
public:
    // Writes queue and folder to path. Destroy it only after every thread that changes the queue
    // has ended.
    QueueSaver(DownloadQueue& queue, const DownloadFolder& folder, std::string path,
               QueueSaverTiming timing = {});
    ~QueueSaver();
    QueueSaver(const QueueSaver&) = delete;
    QueueSaver& operator=(const QueueSaver&) = delete;

    // Starts the writing thread. What the queue holds now counts as written: it was just read
    // from the file.
    void Start();
    // The download-folder setting changed.
    void FolderChanged();
    // Writes at once whatever is not written yet and returns once the file holds every change
    // made before the call: true, or false when that write failed or the saver is not running.
    bool SaveNow();
    // Ends the thread without another write; a SaveNow still waiting gets false. The exit's own
    // write is the caller's. Idempotent.
    void Stop();

    // Writes that replaced the file so far.
    uint64_t Writes() const;

private:
    struct Written {
        DownloadQueue::Changes queue;
        uint64_t folder = 0;
    };
    Written Current() const;
    void Run(Written written);
    bool Write();

    DownloadQueue& queue_;
    const DownloadFolder& folder_;
    const std::string path_;
    const QueueSaverTiming timing_;

    WakeSignal wake_;
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    uint64_t folderChanges_ = 0;
    uint64_t requests_ = 0;         // SaveNow calls so far
    uint64_t answeredRequests_ = 0;  // the last call a write has answered
    uint64_t heldRequests_ = 0;      // the last call whose changes a write put in the file
    bool running_ = false;
    uint64_t writes_ = 0;
    bool lastWriteOk_ = true;  // the saving thread's own
    std::thread thread_;
};

}  // namespace tolvane
