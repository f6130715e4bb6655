#pragma once
// The connections every running download of a list draws its ranges from: at most kConnectionsInAll
// open at once, and per download a share that shrinks as more downloads run.

#include <atomic>
#include <vector>

#include "platform/wake_signal.h"

namespace tolvane {

constexpr int kConnectionsInAll = 16;
// A download never runs more ranges at once than this, however few others run.
constexpr int kConnectionsPerDownload = 8;

// A download's share of the connections while this many downloads run: eight while at most two
// run, an equal part of all of them otherwise. What does not divide evenly goes one each to the
// downloads that started first (rank 0 is the earliest), so every connection is in use.
constexpr int ConnectionShare(int running, int rank = 0) {
    if (running <= 2) return kConnectionsPerDownload;
    return kConnectionsInAll / running + (rank < kConnectionsInAll % running ? 1 : 0);
}

class ConnectionPool {
  public:
    // Takes one connection when one is free.
    bool TryTake() {
        int open = open_.load();
        while (open < kConnectionsInAll) {
            if (open_.compare_exchange_weak(open, open + 1)) return true;
        }
        return false;
    }
    void Give() {
        open_.fetch_sub(1);
        WakeListeners();
    }
    int Open() const { return open_.load(); }

    // signal hears every connection given back and every share that may have grown, so a range
    // waiting for a connection goes as soon as it may. Set up before any download runs.
    void Wakes(WakeSignal& signal) { listeners_.push_back(&signal); }
    void WakeListeners() const {
        for (WakeSignal* signal : listeners_) signal->Notify();
    }

  private:
    std::atomic<int> open_{0};
    std::vector<WakeSignal*> listeners_;
};

}  // namespace tolvane
