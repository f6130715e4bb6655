#pragma once
// One speed limit for every transfer of the program. The transfer service charges what each
// limited transfer receives and pauses a transfer whose delivery finds the budget spent; a paused
// transfer's connection stays open and its socket fills until the turn comes. The loop lets the
// paused transfers go one a turn, the turns going round them, so connections that can take more
// get equal shares.
//
// A reader may also ask for its turn itself (Admit, then Spent), for reads that do not go
// through the service.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace tolvane {

// The arithmetic of a limit, at times the caller gives (nanoseconds of any steady clock).
class LimitBudget {
public:
    // Bytes per second, 0 for none. A change forgets what was owed or saved under the old rate.
    void SetRate(int64_t bytesPerSecond, int64_t nowNs);
    int64_t Rate() const { return rate_; }
    // How long a reader must still wait at now; 0 when it may read.
    int64_t WaitNs(int64_t nowNs) const;
    // The most one read may take: about a fiftieth of a second's worth, at least one byte, at
    // most `most`; `most` when there is no limit.
    size_t Quantum(size_t most) const;
    // Bytes that were read at now. Time not used before now is kept for a short while only, so
    // a pause is not followed by a burst.
    void Spend(int64_t bytes, int64_t nowNs);

    // How much unused time a reader may catch up on.
    static constexpr int64_t kSlackNs = 100'000'000;

private:
    int64_t rate_ = 0;
    int64_t nextNs_ = 0;  // when the bytes spent so far are paid for
};

// A limit's budget as every reader under it shares it, whichever thread takes the bytes. The
// transfer service charges what the limited transfers receive and holds them while it is spent.
class SharedLimit {
public:
    void SetBytesPerSecond(int64_t bytesPerSecond);
    int64_t BytesPerSecond() const;
    // How long the readers must still wait now; 0 when they may take more.
    int64_t WaitNs() const;
    // Bytes taken now.
    void Spend(int64_t bytes);
    size_t Admit(size_t most, const std::function<bool()>& stopped);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    LimitBudget budget_;
};

class SpeedLimit {
public:
    SpeedLimit();
    // 0 for none; takes effect for readers already waiting.
    void SetBytesPerSecond(int64_t bytesPerSecond);
    int64_t BytesPerSecond() const;
    // Waits for the reader's turn and gives the most it may read now (at most `most`). Returns
    // `most` at once when there is no limit or stopped() holds, so a stop is never held up here.
    size_t Admit(size_t most, const std::function<bool()>& stopped);
    // What the read that Admit allowed actually took.
    void Spent(size_t bytes);

    // While one lives, the transfers this thread reads from are under the limit: the transfer
    // service charges their bytes to it and holds them back while it is spent, so the reader
    // itself never waits for a turn.
    class Reading {
    public:
        explicit Reading(const SpeedLimit& limit);
        ~Reading();
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;
        // The limit of the thread's reads; null outside a Reading.
        static std::shared_ptr<SharedLimit> Current();

    private:
        std::shared_ptr<SharedLimit> outer_;
    };

private:
    // Shared with the transfers it holds, which may outlive it.
    std::shared_ptr<SharedLimit> shared_;
};

}  // namespace tolvane
