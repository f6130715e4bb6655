/*
 * Passes one open answer between threads by swapping the slot's content under the lock, so an
 * answer leaves the slot once, to a single owner.
 */
#include "engine/state/first_answer.h"

#include <utility>

#include "platform/http/client.h"

namespace tolvane {

void FirstAnswerSlot::Put(FirstAnswer answer) {
    FirstAnswer old;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old = std::exchange(answer_, std::move(answer));
    }
    // Closed after the lock is released, so a slow close holds up no other user of the slot.
    if (old.request) old.request->Close();
}

FirstAnswer FirstAnswerSlot::Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(answer_, FirstAnswer{});
}

void FirstAnswerSlot::Drop() {
    const FirstAnswer old = Take();
    if (old.request) old.request->Close();
}

}  // namespace tolvane
