#include "queue/download_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

std::vector<EntryId> Ids(const DownloadQueue& queue) {
    std::vector<EntryId> ids;
    for (const DownloadItem& row : queue.Snapshot()) ids.push_back(row.id);
    return ids;
}

TEST(EntryIds, EachRowGetsAFreshIdThatMovesWithItAndGoesWithIt) {
    DownloadQueue q;
    ASSERT_TRUE(q.Insert(0, "http://a/1", "/d/1"));
    ASSERT_TRUE(q.Insert(0, "http://a/2", "/d/2"));
    ASSERT_TRUE(q.Append(DownloadItem{"http://a/3", "/d/3"}));
    const EntryId one = q.IdAt(1);
    const EntryId two = q.IdAt(0);
    const EntryId three = q.IdAt(2);
    for (EntryId id : {one, two, three}) EXPECT_TRUE(id.Valid());
    EXPECT_EQ((std::set<EntryId>{one, two, three}).size(), 3u);
    EXPECT_EQ(Ids(q), (std::vector<EntryId>{two, one, three}));
    EXPECT_EQ(q.FindUrlId("http://a/1"), one);
    EXPECT_FALSE(q.FindUrlId("http://a/9").Valid());
    EXPECT_FALSE(q.IdAt(3).Valid());
    EXPECT_FALSE(q.IdAt(-1).Valid());

    // Moves carry the id with the row and its values.
    q.SetDone(one, 11);
    q.SetState(one, DownloadState::Error);
    ASSERT_TRUE(q.Swap(0));
    EXPECT_EQ(Ids(q), (std::vector<EntryId>{one, two, three}));
    EXPECT_EQ(q.IndexOf(one), 0);
    EXPECT_EQ(q.Done(0), 11u);
    EXPECT_EQ(q.State(one), DownloadState::Error);
    EXPECT_EQ(q.Url(one), "http://a/1");
    EXPECT_EQ(q.Row(one)->target, "/d/1");
    EXPECT_EQ(q.Row(one)->id, one);

    // A re-target is the same entry with a new address.
    ASSERT_TRUE(q.Retarget(q.IndexOf(two), "http://b/x", "/d/x"));
    EXPECT_EQ(q.IdAt(1), two);
    EXPECT_EQ(q.Target(two), "/d/x");

    // Gone: the id finds nothing, reads give zero values and writes change nothing.
    ASSERT_TRUE(q.Remove(one));
    EXPECT_FALSE(q.Remove(one));
    EXPECT_EQ(q.IndexOf(one), -1);
    EXPECT_FALSE(q.Row(one));
    EXPECT_EQ(q.Url(one), "");
    EXPECT_EQ(q.Done(one), 0u);
    const DownloadQueue::Changes before = q.ChangeCount();
    q.SetState(one, DownloadState::Completed);
    q.SetDone(one, 5);
    q.SetSize(one, 5);
    q.SetResumable(one, 1);
    EXPECT_EQ(q.ChangeCount().rows, before.rows);
    EXPECT_EQ(q.ChangeCount().counts, before.counts);
    EXPECT_EQ(Ids(q), (std::vector<EntryId>{two, three}));
    for (const DownloadItem& row : q.Snapshot()) {
        EXPECT_NE(row.state, DownloadState::Completed) << row.url;
        EXPECT_EQ(row.done, 0u) << row.url;
    }
    EXPECT_FALSE(q.Row(EntryId{}));
}

TEST(EntryIds, AreNeverGivenTwiceNotAfterARemovalAClearOrInAnotherQueue) {
    DownloadQueue q;
    DownloadQueue other;
    std::set<EntryId> seen;
    auto fresh = [&](EntryId id) { return id.Valid() && seen.insert(id).second; };
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 5; ++i) {
            // The same URL again is a new entry, not the one that went.
            ASSERT_TRUE(q.Insert(0, "http://a/" + std::to_string(i), "/d"));
            EXPECT_TRUE(fresh(q.IdAt(0)));
            // An id handed in with a row is not taken over.
            DownloadItem item{"http://o/" + std::to_string(i), "/d"};
            item.id = q.IdAt(0);
            ASSERT_TRUE(other.Append(item));
            EXPECT_TRUE(fresh(other.IdAt(other.Count() - 1)));
        }
        q.Remove(q.IdAt(2));
        q.Clear();
        other.Clear();
    }
    EXPECT_EQ(seen.size(), 30u);
}

// Many threads each write their own entry by id while rows are inserted, moved and removed
// around them: no entry ever holds another's bytes or state.
TEST(EntryIds, WritesByIdLandOnTheirOwnRowWhileRowsMove) {
    DownloadQueue q;
    constexpr int kWriters = 4;
    std::vector<EntryId> own;
    for (int i = 0; i < kWriters; ++i) {
        ASSERT_TRUE(q.Insert(q.Count(), "http://w/" + std::to_string(i), "/w/" + std::to_string(i)));
        own.push_back(q.IdAt(q.Count() - 1));
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            const EntryId id = own[static_cast<size_t>(w)];
            // done = writer * 1'000'000 + n: whose write it was shows in the value.
            for (uint64_t n = 1; !stop.load(); ++n) {
                q.SetDone(id, static_cast<uint64_t>(w) * 1000000u + n % 1000000u);
                q.SetSize(id, static_cast<uint64_t>(w) + 1);
                q.SetState(id, w % 2 ? DownloadState::InProgress : DownloadState::PartiallyCompleted);
            }
        });
    }
    for (int round = 0; round < 20000; ++round) {
        const int n = q.Count();
        switch (round % 4) {
        case 0:
            q.Insert(round % (n + 1), "http://x/" + std::to_string(round), "/x");
            break;
        case 1:
            q.Swap(round % n);
            break;
        case 2:
            q.WithColumns([&](DownloadQueue::Columns& c) {
                // Someone else's row goes; the writers' rows stay.
                for (int i = c.Count() - 1; i >= 0; --i) {
                    if (c.urlList[static_cast<size_t>(i)].rfind("http://x/", 0) == 0) {
                        c.Remove(i);
                        break;
                    }
                }
            });
            break;
        default:
            q.Swap(n - 1 - round % n);
            break;
        }
    }
    stop = true;
    for (std::thread& t : writers) t.join();
    for (const DownloadItem& row : q.Snapshot()) {
        const auto mine = std::find(own.begin(), own.end(), row.id);
        if (mine == own.end()) {
            EXPECT_EQ(row.done, 0u) << row.url;
            EXPECT_EQ(row.size, 0u) << row.url;
            EXPECT_EQ(row.state, DownloadState::Pending) << row.url;
            continue;
        }
        const uint64_t w = static_cast<uint64_t>(mine - own.begin());
        EXPECT_EQ(row.url, "http://w/" + std::to_string(w));
        EXPECT_EQ(row.done / 1000000u, w) << row.url;
        EXPECT_EQ(row.size, w + 1) << row.url;
        EXPECT_EQ(row.state, w % 2 ? DownloadState::InProgress : DownloadState::PartiallyCompleted);
    }
}

}  // namespace
}  // namespace tolvane
