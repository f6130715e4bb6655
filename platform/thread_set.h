#pragma once
// Owns every thread the engine starts, so none is detached: finished threads are joined the next
// time one is launched, and the rest when the set is destroyed or JoinAll is called.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace tolvane {

class ThreadSet {
public:
    ThreadSet() = default;
    ~ThreadSet() { JoinAll(); }
    ThreadSet(const ThreadSet&) = delete;
    ThreadSet& operator=(const ThreadSet&) = delete;

    void Launch(std::function<void()> body) {
        auto entry = std::make_shared<Entry>();
        std::lock_guard<std::mutex> lock(mutex_);
        ReapLocked();
        entry->thread = std::thread([entry, body = std::move(body)] {
            body();
            entry->finished.store(true, std::memory_order_release);
        });
        entries_.push_back(entry);
    }

    // Waits for every thread launched so far, including ones launched while waiting.
    void JoinAll() {
        for (;;) {
            std::shared_ptr<Entry> next;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (entries_.empty()) return;
                next = entries_.front();
                entries_.pop_front();
            }
            if (next->thread.joinable()) next->thread.join();
        }
    }

    size_t Running() {
        std::lock_guard<std::mutex> lock(mutex_);
        ReapLocked();
        return entries_.size();
    }

private:
    struct Entry {
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    void ReapLocked() {
        for (auto it = entries_.begin(); it != entries_.end();) {
            if ((*it)->finished.load(std::memory_order_acquire)) {
                if ((*it)->thread.joinable()) (*it)->thread.join();
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex mutex_;
    std::list<std::shared_ptr<Entry>> entries_;
};

}  // namespace tolvane
