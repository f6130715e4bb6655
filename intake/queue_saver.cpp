#include "intake/queue_saver.h"

#include <algorithm>
#include <utility>

#include "intake/queue_file.h"
#include "platform/trace.h"

namespace tolvane {

using Clock = std::chrono::steady_clock;

QueueSaver::QueueSaver(DownloadQueue& queue, const DownloadFolder& folder, std::string path,
                       QueueSaverTiming timing)
    : queue_(queue), folder_(folder), path_(std::move(path)), timing_(timing) {}

QueueSaver::~QueueSaver() {
    Stop();
    queue_.SetChangeWake(nullptr);
}

QueueSaver::Written QueueSaver::Current() const {
    Written now;
    now.queue = queue_.ChangeCount();
    std::lock_guard<std::mutex> lock(mutex_);
    now.folder = folderChanges_;
    return now;
}

void QueueSaver::Start() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (running_ || thread_.joinable()) return;
        running_ = true;
    }
    queue_.SetChangeWake(&wake_);
    thread_ = std::thread([this, written = Current()] { Run(written); });
}

void QueueSaver::FolderChanged() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++folderChanges_;
    }
    wake_.Notify();
}

bool QueueSaver::SaveNow() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!running_) return false;
    const uint64_t ticket = ++requests_;
    lock.unlock();
    wake_.Notify();
    lock.lock();
    answered_.wait(lock, [&] { return answeredRequests_ >= ticket || !running_; });
    return heldRequests_ >= ticket;
}

void QueueSaver::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
    }
    wake_.Notify();
    answered_.notify_all();
    if (thread_.joinable()) thread_.join();
}

uint64_t QueueSaver::Writes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

bool QueueSaver::Write() {
    const bool ok = SaveQueueFile(path_, queue_, folder_);
    // Told once when writes start failing and once when they work again, not at every retry.
    if (ok != lastWriteOk_) {
        Trace(ok ? "\nQueue file written again: %s" : "\nQueue file not written: %s",
              path_.c_str());
        lastWriteOk_ = ok;
    }
    return ok;
}

void QueueSaver::Run(Written written) {
    // When the first change not yet written was seen (max: none); a burst is written once it
    // has settled from there.
    constexpr Clock::time_point kNone = Clock::time_point::max();
    Clock::time_point firstUnwritten = kNone;
    Clock::time_point lastWrite = Clock::now();
    Clock::time_point notBefore = lastWrite;  // after a failed write
    for (;;) {
        const uint64_t seen = wake_.Generation();
        const Written now = Current();
        uint64_t requests = 0;
        bool asked = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!running_) return;
            requests = requests_;
            asked = requests > answeredRequests_;
        }
        const bool rowsChanged =
            now.queue.rows != written.queue.rows || now.folder != written.folder;
        const bool countsChanged = now.queue.counts != written.queue.counts;
        const Clock::time_point at = Clock::now();
        if (rowsChanged && firstUnwritten == kNone) firstUnwritten = at;

        Clock::time_point due = kNone;
        if (asked) {
            due = at;
        } else if (rowsChanged) {
            due = std::max(firstUnwritten + timing_.settle, notBefore);
        } else if (countsChanged) {
            due = std::max(lastWrite + timing_.countsPeriod, notBefore);
        }

        if (asked && !rowsChanged && !countsChanged) {
            // The file already holds everything: the asker is answered without a write.
            {
                std::lock_guard<std::mutex> lock(mutex_);
                heldRequests_ = answeredRequests_ = requests;
            }
            answered_.notify_all();
            continue;
        }
        if (due <= at) {
            // The counts are taken before the write reads the queue, so a change made meanwhile
            // is written again rather than missed.
            const bool ok = Write();
            lastWrite = Clock::now();
            if (ok) {
                written = now;
                firstUnwritten = kNone;
            } else {
                notBefore = lastWrite + timing_.retry;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (ok) {
                    ++writes_;
                    heldRequests_ = requests;
                }
                answeredRequests_ = requests;
            }
            answered_.notify_all();
            continue;
        }
        if (due != kNone) {
            wake_.WaitUntil(seen, due);
        } else {
            wake_.Wait(seen);
        }
    }
}

}  // namespace tolvane
