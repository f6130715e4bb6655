// A download put together from parts must be one file: when the server's file is replaced by
// another of the same size, before a resume or between the probe and the parts, the result is
// the new file whole, never old parts joined to new ones.

#include <gtest/gtest.h>

#include <atomic>

#include "engine/scheduler.h"
#include "platform/trace.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/probe_request.h"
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
// Past the probe's head, short of parts.
constexpr size_t kSmall = 300 * 1024;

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
        // The checks ask for the file's head (the probe) and the middle range; the rest are parts.
        if (!range || range->second <= 0 || testing::IsProbeRange(range) ||
            range->first == static_cast<int64_t>(kSize / 4)) {
            continue;
        }
        ASSERT_TRUE(r.Header("If-Range").has_value());
        if (*r.Header("If-Range") == file.before.etag) ++withBefore;
    }
    EXPECT_GE(withBefore, 5) << "the first start's parts asked for the old file";
}

// The file is replaced while its parts are fetched, by a server that cannot say so through
// If-Range: it sends no validator (the new file is longer), or it ignores If-Range and serves
// ranges of the new file under its new ETag. The answers that do not fit the planned file fail,
// the download starts afresh, and the result is the new file whole. A single connection checks
// the answer for the rest of a small file (beyond the probe's head) in the same way.
TEST(RemoteFileIdentity, AnswersOfAnotherFileAreNeverJoined) {
    struct Case {
        const char* name;
        bool single;  // a file too small for parts
        bool validators;
        size_t newSize;
        const char* trace;
    } cases[] = {
        {"no validator", false, false, kSize + 4096, "\nPart "},
        {"If-Range ignored", false, true, kSize, "\nPart "},
        {"single connection", true, false, kSmall + 4096,
         "\nSingle connection answered for another file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir downloads;
        FaultBehaviour before;
        before.body = testing::MakeBytes(c.single ? kSmall : kSize, 83);
        FaultBehaviour after;
        after.body = testing::MakeBytes(c.newSize, 84);
        for (FaultBehaviour* b : {&before, &after}) b->honourIfRange = false;
        if (c.validators) {
            before.etag = "\"before\"";
            after.etag = "\"after\"";
        }
        // The first start's checks and its first four part requests see the old file, everything
        // after them the new one. A small file's rest, asked after the probe, is new.
        std::atomic<int> parts{0};
        testing::FaultServer server;
        server.SetHandler("/r.bin", [&](const RecordedRequest& r, int n) {
            if (c.single) return n < 1 ? before : after;
            auto range = r.Range();
            // The checks: the probe's head and the middle range.
            const bool check = !range || range->second <= 0 || testing::IsProbeRange(range) ||
                               (range->first == static_cast<int64_t>(kSize / 4) &&
                                range->second == static_cast<int64_t>(kSize / 2));
            if (check) return parts.load() < 4 ? before : after;
            return parts.fetch_add(1) < 4 ? before : after;
        });

        EngineHarness h;
        TraceCapture trace;
        const std::string target = downloads.File("r.bin");
        h.queue.Insert(0, server.Url("/r.bin"), target);
        LaunchScheduler(h.engine);
        ASSERT_TRUE(WaitUntil([&] { return Idle(h, DownloadState::Completed); }, 60s)) << trace.Text();
        EXPECT_TRUE(ReadFile(target) == after.body);
        EXPECT_TRUE(trace.Contains(c.trace)) << trace.Text();
        EXPECT_EQ(testing::ListFolder(downloads.Path()), std::vector<std::string>{"r.bin"});
    }
}

}  // namespace
}  // namespace tolvane
