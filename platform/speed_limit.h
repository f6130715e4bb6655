#pragma once
// One speed limit for every transfer of the program. Each reader asks before it takes more bytes
// from its connection and says afterwards how many it took; a reader held back simply does not
// read, so its connection stays open and its socket fills until the turn comes.
//
// Shares need no bookkeeping: every reader waiting here is let go at the same moment with the same
// quantum, so connections that can take more get equal turns, and one that is slower than its
// turn (blocked in its own read) leaves the rest to the others at once.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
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

class SpeedLimit {
public:
    // 0 for none; takes effect for readers already waiting.
    void SetBytesPerSecond(int64_t bytesPerSecond);
    int64_t BytesPerSecond() const;
    // Waits for the reader's turn and gives the most it may read now (at most `most`). Returns
    // `most` at once when there is no limit or stopped() holds, so a stop is never held up here.
    size_t Admit(size_t most, const std::function<bool()>& stopped);
    // What the read that Admit allowed actually took.
    void Spent(size_t bytes);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    LimitBudget budget_;
};

}  // namespace tolvane
