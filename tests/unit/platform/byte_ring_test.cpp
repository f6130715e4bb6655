// The reader's buffer of a transfer: bytes come out in the order they went in, however appends
// and takes of any size interleave around the end of the block.

#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <vector>

#include "platform/http/byte_ring.h"

namespace tolvane::http {
namespace {

TEST(ByteRing, InterleavedAppendsAndTakesKeepTheOrder) {
    struct Case {
        size_t append, take;
    } cases[] = {{1, 1}, {1000, 999}, {70000, 65536}, {65536, 70000}, {200000, 3}, {5, 131072}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.append << "/" << c.take);
        ByteRing ring;
        std::deque<char> model;
        unsigned char next = 0;
        std::vector<char> in(c.append);
        std::vector<char> out(c.take);
        for (int round = 0; round < 40; ++round) {
            for (char& byte : in) byte = static_cast<char>(next++);
            ring.Append(in.data(), in.size());
            model.insert(model.end(), in.begin(), in.end());
            // Every third round takes twice, so the ring also empties and wraps unevenly.
            for (int turn = 0; turn < (round % 3 == 0 ? 2 : 1); ++turn) {
                const size_t taken = ring.Take(out.data(), out.size());
                ASSERT_EQ(taken, std::min(out.size(), model.size()));
                ASSERT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(taken),
                                       model.begin()));
                model.erase(model.begin(), model.begin() + static_cast<long>(taken));
                ASSERT_EQ(ring.Size(), model.size());
            }
        }
        ring.Release();
        EXPECT_EQ(ring.Size(), 0u);
        EXPECT_EQ(ring.Take(out.data(), out.size()), 0u);
    }
}

}  // namespace
}  // namespace tolvane::http
