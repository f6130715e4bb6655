// The client's lines from entry events: a failure in the engine's words, each wait as it
// begins (the server's reason, else "no new bytes"), and one give-up once an entry's starts have
// brought nothing kMaxFruitlessStarts times in a row.

#include "app/cli/entry_news.h"

#include <gtest/gtest.h>

namespace tolvane::cli {
namespace {

using namespace std::chrono_literals;

const EntryNews::Clock::time_point kNow = EntryNews::Clock::now();

EntryEvent Retry(const std::string& url, const std::string& why, int fruitless,
                 std::chrono::milliseconds wait) {
    EntryEvent event;
    event.kind = EntryEventKind::RetryScheduled;
    event.url = url;
    event.retryWhy = why;
    event.fruitlessStarts = fruitless;
    event.retryAt = kNow + wait;
    return event;
}

TEST(EntryNews, FailuresAndWaitsBecomeLinesInTheirOrder) {
    EntryNews news;
    EntryEvent failed;
    failed.kind = EntryEventKind::Failed;
    failed.url = "http://a/x";
    failed.failure = Failure{FailureKind::ServerAnswer, 404, 0, 0, "404 Not Found"};
    news.Take(failed, kNow);
    // A failure with nothing to tell, and the other kinds, make no line.
    EntryEvent quiet = failed;
    quiet.failure = Failure{FailureKind::ConnectionFailed, 0, 0, 0, {}};
    news.Take(quiet, kNow);
    for (EntryEventKind kind : {EntryEventKind::Added, EntryEventKind::StateChanged,
                                EntryEventKind::Finished}) {
        EntryEvent other = failed;
        other.kind = kind;
        news.Take(other, kNow);
    }
    news.Take(Retry("http://a/y", "503 Service Unavailable", 1, 2000ms), kNow);
    // Part of a second counts as a whole one, and a wait already over as one.
    news.Take(Retry("http://a/z", "", 2, 1500ms), kNow);
    news.Take(Retry("http://a/z", "", 3, -300ms), kNow);
    EXPECT_EQ(news.TakeLines(),
              (std::vector<std::string>{"404 Not Found",
                                        "http://a/y: 503 Service Unavailable; next try in 2 s",
                                        "http://a/z: no new bytes; next try in 2 s",
                                        "http://a/z: no new bytes; next try in 1 s"}));
    EXPECT_TRUE(news.TakeLines().empty());
    EXPECT_FALSE(news.GaveUp());
}

TEST(EntryNews, GivesUpOnceAtTheLimitOfFruitlessStarts) {
    EntryNews news;
    news.Take(Retry("http://a/x", "", kMaxFruitlessStarts - 1, 16s), kNow);
    EXPECT_FALSE(news.GaveUp());
    news.Take(Retry("http://a/x", "", kMaxFruitlessStarts, 32s), kNow);
    EXPECT_TRUE(news.GaveUp());
    news.Take(Retry("http://a/w", "", kMaxFruitlessStarts, 32s), kNow);
    EXPECT_EQ(news.TakeLines(),
              (std::vector<std::string>{"http://a/x: no new bytes; next try in 16 s",
                                        "http://a/x: no new bytes; next try in 32 s",
                                        "error: http://a/x: still failing after 6 attempts",
                                        "http://a/w: no new bytes; next try in 32 s"}));
}

}  // namespace
}  // namespace tolvane::cli
