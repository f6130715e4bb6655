/*
 * Turns entry events into lines for the user and remembers when one entry has failed too often.
 * Take runs on engine threads while the main loop calls TakeLines and GaveUp, so one mutex guards
 * both the lines and the flag.
 */
#include "app/cli/entry_news.h"

#include <algorithm>

namespace tolvane::cli {

void EntryNews::Take(const EntryEvent& event, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    switch (event.kind) {
        case EntryEventKind::Failed:
            if (std::string text = FailureText(event.failure); !text.empty()) {
                lines_.push_back(std::move(text));
            }
            break;
        case EntryEventKind::RetryScheduled: {
            // Whole seconds from now, at least one: the wait as it begins.
            const auto left = std::chrono::ceil<std::chrono::seconds>(event.retryAt - now);
            // A try due in 2.3 s is shown as 3 s, and one already due as 1 s.
            const long long seconds = std::max<long long>(1, left.count());
            lines_.push_back(event.url + ": " +
                             (event.retryWhy.empty() ? "no new bytes" : event.retryWhy) +
                             "; next try in " + std::to_string(seconds) + " s");
            // The flag is shared by all entries and never cleared, so the error line appears once,
            // for the first entry to reach the limit.
            if (!gaveUp_ && event.fruitlessStarts >= kMaxFruitlessStarts) {
                gaveUp_ = true;
                lines_.push_back("error: " + event.url + ": still failing after " +
                                 std::to_string(kMaxFruitlessStarts) + " attempts");
            }
            break;
        }
        default:
            break;
    }
}

std::vector<std::string> EntryNews::TakeLines() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> lines;
    // The swap empties lines_, so no line is handed out twice.
    lines.swap(lines_);
    return lines;
}

bool EntryNews::GaveUp() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return gaveUp_;
}

}  // namespace tolvane::cli
