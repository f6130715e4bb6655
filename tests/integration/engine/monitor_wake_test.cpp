// The monitor sleeps while nothing flows: a server that goes silent for seconds wakes it only a
// handful of times, the stall rule still reloads after 15 s of silence, and a silent range is
// still cut for a free connection while no other byte comes.

#include <gtest/gtest.h>

#include "engine/scheduler.h"
#include "platform/trace.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::EngineHarness;
using testing::FaultBehaviour;
using testing::FaultServer;
using testing::RecordedRequest;
using testing::TempDir;
using testing::WaitUntil;

// More wakes than this while nothing flows is polling: a round every 100 ms makes dozens.
constexpr uint64_t kHandfulOfWakes = 10;

// A request for one of the eight planned parts other than the first, which the server holds
// silent after a share of it.
bool HeldPart(const RecordedRequest& r, int64_t part) {
    const auto range = r.Range();
    return range && range->second != -1 && range->first > 0 && range->first % part == 0 &&
           !(range->first == 2 * part && range->second == 4 * part);
}

// Every planned part but the first sends 30% of itself at once, then nothing for silentMs.
void ServeSilentAfterAStart(FaultServer& server, const std::vector<char>& body, int64_t part,
                            int silentMs) {
    server.SetHandler("/quiet.bin", [&body, part, silentMs](const RecordedRequest& r, int) {
        FaultBehaviour b;
        b.body = body;
        if (HeldPart(r, part)) {
            b.stallAfterBytes = part * 3 / 10;
            b.stallMs = silentMs;
        }
        return b;
    });
}

// Bytes the held parts (slots 1 to 7) have written: 30% of each once all went silent.
int64_t HeldBytes(const Engine& engine) {
    int64_t sum = 0;
    for (int i = 1; i < kPartCount; ++i) {
        if (const PartRecord* record = engine.Current()->ranges.Slot(i))
            sum += record->bytesDone.load();
    }
    return sum;
}

// The first part ended and every held one has written what came before its silence.
bool AllSilent(const Engine& engine, int64_t part) {
    const PartRecord* first = engine.Current()->ranges.Slot(0);
    return first && first->done.load() && HeldBytes(engine) >= 7 * (part * 3 / 10);
}

TEST(MonitorWakes, ASilentServerLeavesTheMonitorAsleepAndItsCountsFollowTheBlocks) {
    TempDir downloads;
    EngineHarness h;
    constexpr int64_t kPart = 160000;
    const std::vector<char> body = testing::MakeBytes(8 * kPart, 91);
    FaultServer server;  // after what its handler uses, so it stops first
    ServeSilentAfterAStart(server, body, kPart, 8000);
    h.queue.Insert(0, server.Url("/quiet.bin"), downloads.File("quiet.bin"));
    LaunchScheduler(h.engine);

    // Everything before the silence is written, and the entry counts it all.
    ASSERT_TRUE(WaitUntil([&] { return AllSilent(h.engine, kPart); }, 20s));
    ASSERT_TRUE(WaitUntil(
        [&] { return h.queue.Done(0) == static_cast<uint64_t>(testing::PartsBytesDone(h.engine)); },
        3s));
    const uint64_t asleep = h.engine.monitorWakes.load();
    ASSERT_TRUE(WaitUntil([&] { return testing::FirstEntryEnded(h, DownloadState::Completed); },
                          60s));
    // After the silence each held part brings its rest (a block, two if it came slowly) and its
    // end: a few wakes each.
    EXPECT_LE(h.engine.monitorWakes.load() - asleep, kHandfulOfWakes + 7 * 3)
        << h.engine.monitorWakes.load() - asleep << " wakes";
    EXPECT_TRUE(testing::ReadFile(downloads.File("quiet.bin")) == body);
    EXPECT_EQ(h.queue.Done(0), body.size());
}

TEST(MonitorWakes, TheStallDeadlineAloneWakesTheMonitorForTheReload) {
    TempDir downloads;
    EngineHarness h;
    constexpr int64_t kPart = 160000;
    const std::vector<char> body = testing::MakeBytes(8 * kPart, 92);
    FaultServer server;  // after what its handler uses, so it stops first
    ServeSilentAfterAStart(server, body, kPart, 60000);
    TraceCapture trace;
    h.queue.Insert(0, server.Url("/quiet.bin"), downloads.File("quiet.bin"));
    LaunchScheduler(h.engine);

    ASSERT_TRUE(WaitUntil([&] { return AllSilent(h.engine, kPart); }, 20s));
    const uint64_t asleep = h.engine.monitorWakes.load();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return trace.Contains(
                "\nThere is no data received from any threads for more than 15 seconds");
        },
        40s))
        << trace.Text();
    EXPECT_LE(h.engine.monitorWakes.load() - asleep, kHandfulOfWakes)
        << h.engine.monitorWakes.load() - asleep << " wakes";
    ASSERT_TRUE(WaitUntil([&] { return trace.Contains("\nFull Abort Initiated, Will Reload All Threads"); },
                          5s));
    StopDownloads(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return !h.engine.progress.busy.load(); }, 30s));
}

// The first part runs at a measured pace and ends; the other seven sent 30% and went silent.
// The free connection must take the tail of a silent range although no byte comes meanwhile,
// and long before the stall rule would reload them.
TEST(MonitorWakes, ASilentRangeIsCutForAFreeConnectionWhileNothingFlows) {
    TempDir downloads;
    EngineHarness h;
    constexpr int64_t kPart = 1024 * 1024;
    const std::vector<char> body = testing::MakeBytes(8 * kPart, 93);
    FaultServer server;  // after what its handler uses, so it stops first
    server.SetHandler("/quiet.bin", [&body](const RecordedRequest& r, int) {
        FaultBehaviour b;
        b.body = body;
        if (HeldPart(r, kPart)) {
            b.stallAfterBytes = kPart * 3 / 10;
            b.stallMs = 60000;
        } else {
            // The pace a free connection is expected to make: measured over more than a moment.
            b.throttleBytesPerSec = 1024 * 1024;
        }
        return b;
    });
    TraceCapture trace;
    h.queue.Insert(0, server.Url("/quiet.bin"), downloads.File("quiet.bin"));
    LaunchScheduler(h.engine);

    ASSERT_TRUE(WaitUntil(
        [&] {
            const PartRecord* first = h.engine.Current()->ranges.Slot(0);
            return first && first->done.load() && first->status.load() == PartState::Ok;
        },
        30s));
    const uint64_t asleep = h.engine.monitorWakes.load();
    ASSERT_TRUE(WaitUntil([&] { return trace.Contains(" cut at "); }, 14s)) << trace.Text();
    EXPECT_LE(h.engine.monitorWakes.load() - asleep, kHandfulOfWakes)
        << h.engine.monitorWakes.load() - asleep << " wakes";
    EXPECT_FALSE(trace.Contains("\nThere is no data received from any threads"));

    // The held ranges keep what lies just past their position; the stall rule reloads them and
    // the file arrives whole.
    ASSERT_TRUE(WaitUntil([&] { return testing::FirstEntryEnded(h, DownloadState::Completed); },
                          90s))
        << trace.Text();
    EXPECT_TRUE(testing::ReadFile(downloads.File("quiet.bin")) == body);
}

}  // namespace
}  // namespace tolvane
