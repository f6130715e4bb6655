// How the sixteen connections are shared among downloads that run at once.

#include <gtest/gtest.h>

#include "engine/state/connection_pool.h"

namespace tolvane {
namespace {

// One or two downloads get eight each; from three on, all sixteen are split, so the total stops
// growing.
TEST(ConnectionShare, EveryConnectionIsSharedOutAndNoDownloadPassesEight) {
    for (int running = 1; running <= 5; ++running) {
        SCOPED_TRACE(running);
        int total = 0;
        for (int rank = 0; rank < running; ++rank) {
            const int share = ConnectionShare(running, rank);
            EXPECT_GE(share, 1);
            EXPECT_LE(share, kConnectionsPerDownload);
            // Earlier starts never get less than later ones.
            if (rank > 0) {
                EXPECT_LE(share, ConnectionShare(running, rank - 1));
            }
            total += share;
        }
        EXPECT_EQ(total, running <= 2 ? running * kConnectionsPerDownload : kConnectionsInAll);
    }
    // 16 / 3 is 5 with 1 left over, and the earliest start gets the extra one: 6 + 5 + 5 = 16.
    EXPECT_EQ(ConnectionShare(3, 0), 6);
    EXPECT_EQ(ConnectionShare(3, 2), 5);
}

TEST(ConnectionPool, NeverHandsOutMoreThanSixteen) {
    ConnectionPool pool;
    int taken = 0;
    while (pool.TryTake()) ++taken;
    EXPECT_EQ(taken, kConnectionsInAll);
    // One returned connection allows exactly one more take. The refused take after it must not
    // raise the open count.
    pool.Give();
    EXPECT_TRUE(pool.TryTake());
    EXPECT_FALSE(pool.TryTake());
    EXPECT_EQ(pool.Open(), kConnectionsInAll);
}

}  // namespace
}  // namespace tolvane
