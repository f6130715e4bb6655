#pragma once
// Owns every thread the engine starts, so none is detached. A thread whose body ended waits a
// while for the next body before it ends, so one download after another does not pay for a
// thread each; threads that ended are joined the next time one is launched, and the rest when
// the set is destroyed or JoinAll is called.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace tolvane {

class ThreadSet {
public:
    ThreadSet() = default;
    ~ThreadSet() { JoinAll(); }
    ThreadSet(const ThreadSet&) = delete;
    ThreadSet& operator=(const ThreadSet&) = delete;

    void Launch(std::function<void()> body) {
        std::lock_guard<std::mutex> lock(mutex_);
        ReapLocked();
        ++busy_;
        for (const std::shared_ptr<Worker>& worker : workers_) {
            if (worker->idle && !worker->leave) {
                worker->idle = false;
                worker->body = std::move(body);
                worker->wake.notify_one();
                return;
            }
        }
        auto worker = std::make_shared<Worker>();
        worker->body = std::move(body);
        worker->thread = std::thread([this, worker] { Serve(*worker); });
        workers_.push_back(std::move(worker));
    }

    // Waits for every body launched so far, including ones launched while waiting, and ends
    // every thread.
    void JoinAll() {
        for (;;) {
            std::list<std::shared_ptr<Worker>> leaving;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                bodyEnded_.wait(lock, [this] { return busy_ == 0; });
                if (workers_.empty()) return;
                for (const std::shared_ptr<Worker>& worker : workers_) {
                    worker->leave = true;
                    worker->wake.notify_one();
                }
                leaving.swap(workers_);
            }
            for (const std::shared_ptr<Worker>& worker : leaving) {
                if (worker->thread.joinable()) worker->thread.join();
            }
        }
    }

    // How many bodies run now.
    size_t Running() {
        std::lock_guard<std::mutex> lock(mutex_);
        return busy_;
    }

private:
    // A thread's wait for its next body before it ends.
    static constexpr std::chrono::seconds kLinger{5};

    struct Worker {
        std::thread thread;
        std::function<void()> body;
        std::condition_variable wake;
        bool idle = false;
        bool leave = false;
        bool ended = false;
    };

    void Serve(Worker& worker) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            std::function<void()> body = std::move(worker.body);
            worker.body = nullptr;
            lock.unlock();
            body();
            // Whatever the body held goes before it counts as ended.
            body = nullptr;
            lock.lock();
            --busy_;
            bodyEnded_.notify_all();
            worker.idle = true;
            worker.wake.wait_for(lock, kLinger, [&] { return !worker.idle || worker.leave; });
            // A launch took the thread (a set that ends takes none that is busy).
            if (!worker.idle) continue;
            // No body came, or the set ends: the thread ends, and the next launch joins it.
            worker.idle = false;
            worker.ended = true;
            return;
        }
    }

    void ReapLocked() {
        for (auto it = workers_.begin(); it != workers_.end();) {
            if ((*it)->ended) {
                if ((*it)->thread.joinable()) (*it)->thread.join();
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable bodyEnded_;
    std::list<std::shared_ptr<Worker>> workers_;
    size_t busy_ = 0;
};

}  // namespace tolvane
