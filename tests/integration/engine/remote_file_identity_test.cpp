// A download put together from parts must be one file: when the server's file is replaced by
// another of the same size, before a resume or between the probe and the parts, the result is
// the new file whole, never old parts joined to new ones.

#include <gtest/gtest.h>

#include <atomic>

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
using testing::ReadFile;
using testing::RecordedRequest;
using testing::TempDir;
using testing::WaitUntil;

constexpr size_t kSize = 2 * 1024 * 1024;

struct TwoVersions {
    TwoVersions() {
        before.body = testing::MakeBytes(kSize, 81);
        before.etag = "\"before\"";
        after.body = testing::MakeBytes(kSize, 82);
        after.etag = "\"after\"";
    }
    FaultBehaviour before;
    FaultBehaviour after;
};

bool Idle(EngineHarness& h, DownloadState state) {
    return h.queue.State(0) == state && !h.engine.progress.busy.load();
}

TEST(RemoteFileIdentity, ReplacedWhileStoppedStartsAfresh) {
    TempDir downloads;
    testing::FaultServer server;
    TwoVersions file;
    file.before.throttleBytesPerSec = 128 * 1024;
    std::atomic<bool> replaced{false};
    server.SetHandler("/r.bin", [&](const RecordedRequest&, int) {
        return replaced.load() ? file.after : file.before;
    });

    EngineHarness h;
    TraceCapture trace;
    const std::string target = downloads.File("r.bin");
    h.queue.Insert(0, server.Url("/r.bin"), target);
    LaunchScheduler(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return server.BodyBytesSent("/r.bin") > 512 * 1024; }, 30s));
    StopDownloads(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return Idle(h, DownloadState::PartiallyCompleted); }, 10s))
        << trace.Text();

    replaced.store(true);
    StartDownloads(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return Idle(h, DownloadState::Completed); }, 60s)) << trace.Text();
    EXPECT_TRUE(ReadFile(target) == file.after.body);
    EXPECT_TRUE(trace.Contains("\nRemote file changed. Creating a new download session."));
}

// The first parts to ask still get the old file; the server's If-Range check answers the later
// ones with the whole new file, so they fail instead of filling in new bytes.
TEST(RemoteFileIdentity, ReplacedBetweenProbeAndPartsIsFetchedAgainWhole) {
    TempDir downloads;
    testing::FaultServer server;
    TwoVersions file;
    std::atomic<int> partRequests{0};
    server.SetHandler("/r.bin", [&](const RecordedRequest& r, int) {
        auto range = r.Range();
        const bool partRequest = range && range->second != -1 && r.Header("If-Range");
        if (partRequest && partRequests.fetch_add(1) >= 4) return file.after;
        return partRequests.load() > 4 ? file.after : file.before;
    });

    EngineHarness h;
    TraceCapture trace;
    const std::string target = downloads.File("r.bin");
    h.queue.Insert(0, server.Url("/r.bin"), target);
    LaunchScheduler(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return Idle(h, DownloadState::Completed); }, 60s)) << trace.Text();
    EXPECT_TRUE(ReadFile(target) == file.after.body);

    // Every part request carried the validator of the file its start had probed.
    int withBefore = 0;
    for (const RecordedRequest& r : server.Requests()) {
        auto range = r.Range();
        // The checks ask for the first byte and the middle range; the rest are parts.
        if (!range || range->second <= 0 || range->first == static_cast<int64_t>(kSize / 4)) {
            continue;
        }
        ASSERT_TRUE(r.Header("If-Range").has_value());
        if (*r.Header("If-Range") == file.before.etag) ++withBefore;
    }
    EXPECT_GE(withBefore, 5) << "the first start's parts asked for the old file";
}

}  // namespace
}  // namespace tolvane
