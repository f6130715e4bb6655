// The client's loop sleeps until something happens: a change of the limit file wakes it, whether
// the file is rewritten, renamed over or removed.

#include "app/cli/loop_wakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "tests/fixtures/temp_dir.h"

namespace tolvane::cli {
namespace {

using namespace std::chrono_literals;

void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Whether the wake's generation moves past seen within a generous time.
bool WokenAfter(const WakeSignal& wake, uint64_t seen) {
    wake.WaitFor(seen, 10s);
    return wake.Generation() != seen;
}

TEST(LoopWakes, EveryKindOfChangeToTheLimitFileWakesTheLoop) {
    tolvane::testing::TempDir folder;
    const std::string limit = folder.File("limit");
    Write(limit, "1M\n");
    WakeSignal wake;
    LoopWakes wakes(wake, limit);

    uint64_t seen = wake.Generation();
    Write(limit, "2M\n");
    EXPECT_TRUE(WokenAfter(wake, seen)) << "rewritten";

    seen = wake.Generation();
    Write(folder.File("limit.new"), "3M\n");
    ASSERT_EQ(std::rename(folder.File("limit.new").c_str(), limit.c_str()), 0);
    EXPECT_TRUE(WokenAfter(wake, seen)) << "renamed over";

    seen = wake.Generation();
    ASSERT_EQ(std::remove(limit.c_str()), 0);
    EXPECT_TRUE(WokenAfter(wake, seen)) << "removed";
}

}  // namespace
}  // namespace tolvane::cli
