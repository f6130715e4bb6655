/*
 * Checks DownloadQueue as a table of rows kept in separate columns. The first test marks one row
 * and follows it through swap, retarget and remove, so a column left behind by any of these shows
 * up as a wrong value. The second fills the queue to kMaxQueueEntries and tries both ways of
 * adding a row. The third runs a writer, a reader and the inserting main thread on one queue, with
 * an atomic flag to end the two helpers.
 */
#include "queue/download_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace tolvane {
namespace {

TEST(DownloadQueue, InsertRemoveSwapKeepColumnsTogether) {
    DownloadQueue q;
    ASSERT_TRUE(q.Insert(0, "http://a/1", "/d/1"));
    ASSERT_TRUE(q.Insert(0, "http://a/2", "/d/2"));
    ASSERT_TRUE(q.Insert(2, "http://a/3", "/d/3"));
    EXPECT_FALSE(q.Insert(4, "http://a/4", "/d/4"));  // beyond the count
    q.SetState(0, DownloadState::Error);
    // 4000000000 is above 2147483647 but below 4294967296, so a size kept as a signed 32-bit
    // number would not read back equal.
    q.SetSize(0, 4000000000u);
    q.SetDone(0, 7);
    q.SetResumable(0, 1);

    // The rows now stand as 2, 1, 3, so this moves the marked row 2 from index 0 to index 1.
    ASSERT_TRUE(q.Swap(0));
    auto moved = q.Row(1);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->url, "http://a/2");
    EXPECT_EQ(moved->target, "/d/2");
    EXPECT_EQ(moved->state, DownloadState::Error);
    EXPECT_EQ(moved->size, 4000000000u);
    EXPECT_EQ(moved->done, 7u);
    EXPECT_EQ(moved->resumable, 1);
    EXPECT_FALSE(q.Swap(2));  // the last row has no successor

    ASSERT_TRUE(q.Retarget(1, "http://b/x", "/d/x"));
    EXPECT_EQ(q.State(1), DownloadState::Pending);
    EXPECT_EQ(q.Size(1), 0u);
    EXPECT_EQ(q.Resumable(1), 0);

    ASSERT_TRUE(q.Remove(0));
    EXPECT_EQ(q.Count(), 2);
    EXPECT_EQ(q.Url(0), "http://b/x");
    EXPECT_EQ(q.FindUrl("http://a/3"), 1);
    EXPECT_EQ(q.FindUrl("HTTP://a/3"), -1);  // URLs compare exactly
    EXPECT_FALSE(q.Remove(5));
    EXPECT_EQ(q.State(9), DownloadState::Pending);  // out of range reads give the zero state
}

TEST(DownloadQueue, HoldsAtMostOneHundredEntries) {
    DownloadQueue q;
    for (int i = 0; i < 99; ++i) ASSERT_TRUE(q.Insert(q.Count(), "u" + std::to_string(i), "t"));
    EXPECT_TRUE(q.Insert(0, "u99", "t"));
    EXPECT_FALSE(q.Insert(0, "u100", "t"));
    EXPECT_FALSE(q.Append(DownloadItem{"u101", "t"}));
    EXPECT_EQ(q.Count(), kMaxQueueEntries);
}

// Writers of single elements race with inserts that grow the columns; every row read must be
// one that some writer produced in full.
TEST(DownloadQueue, ConcurrentInsertsAndElementWritesStayConsistent) {
    DownloadQueue q;
    // Row 0 must exist before the writer starts; later inserts go to the end, so it stays the
    // writer's row.
    q.Insert(0, "first", "first-target");
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        uint32_t n = 0;
        while (!stop) {
            q.SetDone(0, ++n);
            // n % 5 runs through 0 to 4, and each of these must map to a state because the result
            // is dereferenced unchecked.
            q.SetState(0, *StateFromStored(static_cast<int32_t>(n % 5)));
        }
    });
    std::thread reader([&] {
        while (!stop) {
            for (const DownloadItem& row : q.Snapshot()) {
                // Each insert gives a url and a target that are both non-empty, so a row with just
                // one of them was read half built.
                ASSERT_EQ(row.target.empty(), row.url.empty());
            }
        }
    });
    for (int i = 1; i < 100; ++i) q.Insert(q.Count(), "u" + std::to_string(i), "t" + std::to_string(i));
    // Must come before the joins, since both threads loop until they see it.
    stop = true;
    writer.join();
    reader.join();
    EXPECT_EQ(q.Count(), 100);
    EXPECT_EQ(q.Url(0), "first");
    EXPECT_EQ(q.Target(99), "t99");
}

}  // namespace
}  // namespace tolvane
