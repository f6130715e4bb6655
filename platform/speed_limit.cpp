/*
 * Paces readers to a byte rate by keeping one moment, nextNs_, up to which the bytes already taken
 * are paid for. LimitBudget does the arithmetic on times passed in, SharedLimit adds the clock, a
 * mutex and the waiting, and SpeedLimit hands out the shared object. Admit charges nothing itself:
 * the bytes must be reported through Spent afterwards, or the budget does not move. Reading
 * instead attaches the limit to the current thread.
 */
#include "platform/speed_limit.h"

#include <algorithm>
#include <chrono>

namespace tolvane {
namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
// Readers per second of a limit, each taking one quantum.
constexpr int64_t kTurnsPerSecond = 50;
// How often a waiting reader looks at its stop condition.
constexpr int64_t kStopCheckNs = 50'000'000;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void LimitBudget::SetRate(int64_t bytesPerSecond, int64_t nowNs) {
    rate_ = std::max<int64_t>(bytesPerSecond, 0);
    nextNs_ = nowNs;
}

int64_t LimitBudget::WaitNs(int64_t nowNs) const {
    if (rate_ == 0) return 0;
    return std::max<int64_t>(nextNs_ - nowNs, 0);
}

size_t LimitBudget::Quantum(size_t most) const {
    if (rate_ == 0) return most;
    // At 1,000,000 bytes a second a turn is 20,000 bytes; below 50 a second the division gives 0,
    // and the floor of 1 keeps readers moving.
    const int64_t share = std::max<int64_t>(rate_ / kTurnsPerSecond, 1);
    return static_cast<size_t>(std::min<int64_t>(share, static_cast<int64_t>(most)));
}

void LimitBudget::Spend(int64_t bytes, int64_t nowNs) {
    if (rate_ == 0 || bytes <= 0) return;
    // Seconds of the rate, in nanoseconds; a quantum is at most a few MiB, so this cannot
    // overflow, and the remainder is lost only once per read.
    nextNs_ = std::max(nextNs_, nowNs - kSlackNs) + bytes * kNsPerSecond / rate_;
}

void SharedLimit::SetBytesPerSecond(int64_t bytesPerSecond) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        budget_.SetRate(bytesPerSecond, NowNs());
    }
    changed_.notify_all();
}

int64_t SharedLimit::BytesPerSecond() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return budget_.Rate();
}

int64_t SharedLimit::WaitNs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return budget_.WaitNs(NowNs());
}

void SharedLimit::Spend(int64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    budget_.Spend(bytes, NowNs());
}

// stopped runs with the mutex held, so it must not call back into this limit.
size_t SharedLimit::Admit(size_t most, const std::function<bool()>& stopped) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        const int64_t wait = budget_.WaitNs(NowNs());
        if (wait == 0) return budget_.Quantum(most);
        if (stopped && stopped()) return most;
        // The wait gives up the mutex, so Spend and SetRate can go on. Waking early is harmless,
        // as the loop works out the wait again.
        changed_.wait_for(lock, std::chrono::nanoseconds(std::min(wait, kStopCheckNs)));
    }
}

SpeedLimit::SpeedLimit() : shared_(std::make_shared<SharedLimit>()) {}

void SpeedLimit::SetBytesPerSecond(int64_t bytesPerSecond) {
    shared_->SetBytesPerSecond(bytesPerSecond);
}

int64_t SpeedLimit::BytesPerSecond() const { return shared_->BytesPerSecond(); }

size_t SpeedLimit::Admit(size_t most, const std::function<bool()>& stopped) {
    return shared_->Admit(most, stopped);
}

void SpeedLimit::Spent(size_t bytes) { shared_->Spend(static_cast<int64_t>(bytes)); }

namespace {
thread_local std::shared_ptr<SharedLimit> threadLimit;
}  // namespace

// The previous limit is kept in outer_ and put back by the destructor, so nested Readings must end
// in reverse order, on the thread that made them.
SpeedLimit::Reading::Reading(const SpeedLimit& limit) : outer_(std::move(threadLimit)) {
    threadLimit = limit.shared_;
}

SpeedLimit::Reading::~Reading() { threadLimit = std::move(outer_); }

std::shared_ptr<SharedLimit> SpeedLimit::Reading::Current() { return threadLimit; }

}  // namespace tolvane
