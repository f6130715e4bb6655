// Thirty small downloads from a server that cuts, refuses and pauses at random: every file must
// arrive byte-exact and nothing may be left running afterwards.

#include <gtest/gtest.h>

#include <random>

#include "engine/scheduler.h"
#include "platform/trace.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/probe_request.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::FaultBehaviour;
using testing::RecordedRequest;

TEST(Soak, ThirtyEntriesFromAFlakyServerAllArriveIntact) {
    testing::TempDir downloads;
    testing::FaultServer server;
    constexpr int kEntries = 30;
    std::vector<std::vector<char>> bodies;
    for (int i = 0; i < kEntries; ++i) {
        bodies.push_back(testing::MakeBytes((1 << 20) + 20000 + static_cast<size_t>(i) * 7919, 100 + i));
    }

    for (int i = 0; i < kEntries; ++i) {
        const std::string path = "/soak" + std::to_string(i);
        const bool ranges = i % 5 != 0;  // every fifth entry comes over one connection
        const std::vector<char>& body = bodies[static_cast<size_t>(i)];
        server.SetHandler(path, [&body, ranges, i](const RecordedRequest& r, int n) {
            FaultBehaviour b;
            b.body = body;
            b.honourRanges = ranges;
            std::mt19937 random(static_cast<uint32_t>(i * 1000 + n));
            auto range = r.Range();
            const int64_t size = static_cast<int64_t>(body.size());
            // A part names its last byte; the probe's head and the middle range are no parts.
            const bool partRequest = range && range->second > 0 && !testing::IsProbeRange(range) &&
                                     !(range->first == size / 4 && range->second == size / 2);
            const bool wholeBody = !ranges && !range;
            // Faults only for the early requests, so every entry finishes in the end.
            if (n < 12 && (partRequest || (wholeBody && n > 0))) {
                switch (random() % 6) {
                    case 0:
                        b.cutAfterBytes = static_cast<int64_t>(random() % 3000);
                        break;
                    case 1:
                        if (partRequest) b.rangeStatus = 503;
                        break;
                    case 2:
                        b.stallAfterBytes = static_cast<int64_t>(random() % 2000);
                        b.stallMs = 300 + static_cast<int>(random() % 700);
                        break;
                    default:
                        break;
                }
            }
            return b;
        });
    }

    testing::EngineHarness h;
    for (int i = 0; i < kEntries; ++i) {
        h.queue.Insert(i, server.Url("/soak" + std::to_string(i)),
                       downloads.File("soak" + std::to_string(i)));
    }
    LaunchScheduler(h.engine);
    // Refused parts leave an entry partially completed; the scheduler keeps taking it up.
    ASSERT_TRUE(testing::WaitUntil(
        [&] {
            if (h.engine.progress.busy.load()) return false;
            for (const DownloadItem& row : h.queue.Snapshot()) {
                if (row.state != DownloadState::Completed) return false;
            }
            return true;
        },
        300s));

    for (int i = 0; i < kEntries; ++i) {
        EXPECT_TRUE(testing::ReadFile(downloads.File("soak" + std::to_string(i))) ==
                    bodies[static_cast<size_t>(i)])
            << "entry " << i;
    }
    // Only the scheduler is still running; every part record is finished with.
    EXPECT_TRUE(testing::WaitUntil([&] { return h.engine.threads.Running() == 1; }, 10s))
        << h.engine.threads.Running();
    for (int i = 0; i < kPartCount; ++i) {
        if (PartRecord* record = h.engine.Current()->ranges.Slot(i)) {
            EXPECT_TRUE(record->done.load()) << i;
            EXPECT_EQ(record->dataFile, nullptr);
            EXPECT_EQ(record->trackingFile, nullptr);
        }
    }
}

}  // namespace
}  // namespace tolvane
