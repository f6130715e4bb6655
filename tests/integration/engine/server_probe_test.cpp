// PrepareData's probe and checks against the fault server: every outcome, its trace and whether
// workers start.

#include "engine/server_probe.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>

#include <gtest/gtest.h>

#include "engine/monitor.h"
#include "engine/part_planning.h"
#include "platform/trace.h"
#include "tests/fixtures/engine_harness.h"
#include "tracking/tracking_paths.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::AllPartsDone;
using testing::EngineHarness;
using testing::FaultBehaviour;
using testing::RecordedRequest;
using testing::TempDir;
using testing::WaitUntil;

bool AnyRecord(Engine& engine) {
    for (int i = 0; i < kPartCount; ++i) {
        if (engine.Current()->ranges.Slot(i)) return true;
    }
    return false;
}

// The probe asks for the file's head; its answer is all the start learns the file from. The
// range test asks for S/4-S/2, without a body first. A case changes the answer to one of them.
constexpr size_t kSize = 1200000;
// The probe's plain GET carries no Range; the first request asks for "bytes=0-"; the range test
// for S/4-S/2. A case changes the answer to one of them.
struct ProbeCase {
    const char* name;
    // S in the ranges above, and the length of the body served for the row.
    size_t size;
    // Runs on every request of the row, including those of the parts, after the full body is set.
    // A row that targets one request must therefore recognise it itself; whatever it leaves alone
    // is answered normally.
    std::function<void(FaultBehaviour&, const RecordedRequest&)> change;
    // PrepareData's result as a number. 0 goes with parts that run to the end, 2 and 3 with no
    // part record at all.
    int expected;
    const char* traceLine;
};

TEST(PrepareData, ProbeOutcomes) {
    // Which request of the start the handler answers now: 0 the probe.
    std::atomic<int> number{-1};
    auto isProbe = [&](const RecordedRequest&) { return number.load() == 0; };
    // For S = 1200000 the range test asks for 300000-600000; part 2 asks for 300000-449999.
    auto isMiddle = [](const RecordedRequest& r) {
        auto range = r.Range();
        return range && range->first == 300000 && range->second == 600000;
    };
    const ProbeCase cases[] = {
        {"range honoured", kSize, [](FaultBehaviour&, const RecordedRequest&) {}, 0,
         "\nPartial Content Match! Resumable Download Detected ! "},
        {"middle range answered 200", kSize,
         [&](FaultBehaviour& b, const RecordedRequest& r) {
             if (isMiddle(r)) b.rangeStatus = 200;
         },
         2, "\n[NEW] Partial Content Range : NULL\nPartial Content Not Supported "},
        {"middle range refused without a body, honoured with one", kSize,
         [&](FaultBehaviour& b, const RecordedRequest& r) {
             if (isMiddle(r) && r.method == "HEAD") b.rangeStatus = 405;
         },
         0, "\nPartial Content Match! Resumable Download Detected ! "},
        {"the probe's answer tells no total", kSize,
         [&](FaultBehaviour& b, const RecordedRequest& r) {
             if (isProbe(r)) {
                 b.contentRange = "bytes 0-0/*";
                 b.sendContentLength = false;
                 b.chunked = true;
             }
         },
         2, "\nServer does not support resume download\nSupportMultiple : 1"},
        {"numbers after the start pass", kSize,
         [&](FaultBehaviour& b, const RecordedRequest& r) {
             if (isMiddle(r)) b.contentRange = "bytes 300000-600000/1200000";
         },
         0, "\n[NEW] Partial Content Range :  bytes 300000-600000/1200000"},
        {"a number at position 0 fails", kSize,
         [&](FaultBehaviour& b, const RecordedRequest& r) {
             if (isMiddle(r)) b.contentRange = "300000-600000/1200000";
         },
         2, "\nPartial Content Does Not Match "},
        {"a byte under the smallest to split", static_cast<size_t>(kWholeFileBelow) - 1,
         [](FaultBehaviour&, const RecordedRequest&) {}, 2, "\nTarget file is too small."},
        {"the smallest to split", static_cast<size_t>(kWholeFileBelow),
         [](FaultBehaviour&, const RecordedRequest&) {}, 0, "\n FULL ERROR"},
        // Refused with the range while the file itself is served: the start is an error.
        {"probe status 404", kSize,
         [&](FaultBehaviour& b, const RecordedRequest& r) {
             if (isProbe(r)) b.rangeStatus = 404;
         },
         3, "\nError sending request to server : return code 404"},
        {"probe status 503", kSize,
         [&](FaultBehaviour& b, const RecordedRequest& r) {
             if (isProbe(r)) b.rangeStatus = 503;
         },
         3, "\nError sending request to server : return code 503"},
        // Refused whatever is asked: the single connection tells the user what the server said.
        {"every answer 404", kSize,
         [&](FaultBehaviour& b, const RecordedRequest&) {
             b.rangeStatus = 404;
             b.status = 404;
         },
         2, "\nError sending request to server : return code 404\nServer does not support resume download"},
        {"probe cannot find the length", kSize,
         [&](FaultBehaviour& b, const RecordedRequest& r) {
             if (isProbe(r)) b.chunked = true;
         },
         2, "\nServer does not support resume download\nSupportMultiple : 1"},
    };

    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir downloads;
        testing::FaultServer server;
        const std::vector<char> body = testing::MakeBytes(c.size, 11);
        number.store(-1);
        server.SetHandler("/f.bin", [&](const RecordedRequest& r, int n) {
            number.store(n);
            FaultBehaviour b;
            b.body = body;
            c.change(b, r);
            return b;
        });
        EngineHarness h;
        TraceCapture trace;
        const std::string target = downloads.File("f.bin");
        h.AddCurrent(server.Url("/f.bin"), target);
        // Compared as the number the trace prints ("Prepare Data returns %d").
        const int result = static_cast<int>(
            PrepareData(h.engine, h.engine.MakePlan(server.Url("/f.bin"), target), nullptr));
        EXPECT_EQ(result, c.expected);
        EXPECT_TRUE(trace.Contains(c.traceLine)) << trace.Text();
        if (result == 0) {
            EXPECT_EQ(h.queue.Resumable(0), 1);
            EXPECT_EQ(h.queue.Size(0), c.size);
            ASSERT_TRUE(WaitUntil([&] { return AllPartsDone(h.engine); }, 20s));
            for (int i = 0; i < kPartCount; ++i) {
                EXPECT_EQ(h.engine.Current()->ranges.Slot(i)->status.load(), PartState::Ok)
                    << "part " << i;
            }
        } else {
            EXPECT_FALSE(AnyRecord(h.engine));
        }
    }
}

TEST(PrepareData, LargeFileFromNginxArrivesAsEightPartsThatAreTheFile) {
    TempDir served;
    TempDir downloads;
    const std::vector<char> content = testing::MakeBytes(64 * 1024 * 1024, 71);
    testing::WriteFile(served.File("big.bin"), content);
    testing::NginxServer nginx(served.Path());
    EngineHarness h;
    const std::string target = downloads.File("big.bin");
    h.AddCurrent(nginx.Url("/big.bin"), target);
    ASSERT_EQ(PrepareData(h.engine, h.engine.MakePlan(nginx.Url("/big.bin"), target), nullptr),
              PrepareResult::Launched);
    ASSERT_TRUE(WaitUntil([&] { return AllPartsDone(h.engine); }, 120s));

    for (int i = 0; i < kPartCount; ++i) {
        PartRecord* record = h.engine.Current()->ranges.Slot(i);
        EXPECT_EQ(record->status.load(), PartState::Ok) << i;
        EXPECT_EQ(record->startload.load(), i * 8 * 1024 * 1024) << i;
        EXPECT_EQ(record->bytesDone.load(), 8 * 1024 * 1024) << i;
    }
    EXPECT_TRUE(testing::ReadFile(DataFilePath(target)) == content);
    EXPECT_FALSE(testing::FileExists(target));  // finishing is the monitor's job
}

// The probe's answer is read on by the first range and the middle range test reads headers
// only: a server that pushes bodies as fast as the loopback takes them sends little more than
// the file itself for the whole download.
TEST(PrepareData, ProbeRequestsCostTheServerAlmostNothingBeyondTheFile) {
    TempDir downloads;
    testing::FaultServer server;
    FaultBehaviour b;
    b.body = testing::MakeBytes(24 * 1024 * 1024, 5);
    server.Set("/f.bin", b);
    EngineHarness h;
    const std::string target = downloads.File("f.bin");
    h.AddCurrent(server.Url("/f.bin"), target);
    ASSERT_EQ(PrepareData(h.engine, h.engine.MakePlan(server.Url("/f.bin"), target), nullptr),
              PrepareResult::Launched);
    ASSERT_TRUE(WaitUntil([&] { return AllPartsDone(h.engine); }, 120s));
    ASSERT_TRUE(WaitUntil([&] { return server.OpenConnections() == 0; }, 30s));

    for (int i = 0; i < kPartCount; ++i) {
        EXPECT_EQ(h.engine.Current()->ranges.Slot(i)->status.load(), PartState::Ok) << i;
    }
    EXPECT_TRUE(testing::ReadFile(DataFilePath(target)) == b.body);
    // One request learns the file (and brings the first range's opening), one tests the middle
// range, one per part.
    EXPECT_EQ(server.RequestCount("/f.bin"), 2 + kPartCount);
    const int64_t extra = server.BodyBytesSent("/f.bin") - static_cast<int64_t>(b.body.size());
    EXPECT_GE(extra, 0);
    EXPECT_LT(extra, 256 * 1024);
}

// The probe's answer is the first range's opening: no byte of the file is asked for twice, the
// first range's own request begins where that answer ended, and the server sends the file once.
TEST(PrepareData, TheProbesBytesOpenTheFirstRange) {
    TempDir downloads;
    testing::FaultServer server;
    FaultBehaviour b;
    b.body = testing::MakeBytes(3 * 1024 * 1024 + 7, 6);
    server.Set("/f.bin", b);
    EngineHarness h;
    const std::string target = downloads.File("f.bin");
    h.AddCurrent(server.Url("/f.bin"), target);
    ASSERT_EQ(PrepareData(h.engine, h.Plan(), nullptr), PrepareResult::Launched);
    ASSERT_TRUE(WaitUntil([&] { return AllPartsDone(h.engine); }, 120s));
    ASSERT_TRUE(WaitUntil([&] { return server.OpenConnections() == 0; }, 30s));

    EXPECT_TRUE(testing::ReadFile(DataFilePath(target)) == b.body);
    const std::array<PartRange, kPartCount> parts =
        SplitIntoParts(static_cast<int64_t>(b.body.size()));
    std::vector<int64_t> firsts;
    for (const RecordedRequest& r : server.Requests()) {
        if (r.method == "HEAD") continue;  // the middle range test
        auto range = r.Range();
        ASSERT_TRUE(range.has_value());
        firsts.push_back(range->first);
    }
    std::sort(firsts.begin(), firsts.end());
    std::vector<int64_t> expected{0, kFirstAnswerBytes};
    for (int i = 1; i < kPartCount; ++i) expected.push_back(parts[i].startload);
    EXPECT_EQ(firsts, expected);
    EXPECT_EQ(h.engine.Current()->ranges.Slot(0)->bytesDone.load(), parts[0].endload + 1);
    EXPECT_EQ(server.BodyBytesSent("/f.bin"), static_cast<int64_t>(b.body.size()));
}

// Starting a finished download again asks the server only for what it reads: whatever the file's
// size, the check that finds it done costs the server under 64 KiB.
TEST(PrepareData, ACompletedDownloadStartedAgainCostsTheServerLittle) {
    for (const size_t size : {size_t{1} << 20, size_t{48} << 20}) {
        SCOPED_TRACE(size);
        TempDir downloads;
        testing::FaultServer server;
        FaultBehaviour b;
        b.body = testing::MakeBytes(size, 13);
        server.Set("/f.bin", b);
        const std::string target = downloads.File("f.bin");
        {
            EngineHarness h;
            h.AddCurrent(server.Url("/f.bin"), target);
            ASSERT_EQ(PrepareData(h.engine, h.Plan(), nullptr), PrepareResult::Launched);
            h.engine.progress.busy.store(true);
            MonitorDownload(h.engine);
            ASSERT_EQ(h.queue.State(0), DownloadState::Completed);
        }
        ASSERT_TRUE(WaitUntil([&] { return server.OpenConnections() == 0; }, 30s));
        const int64_t before = server.BodyBytesSent("/f.bin");

        EngineHarness h;
        h.AddCurrent(server.Url("/f.bin"), target);
        EXPECT_EQ(PrepareData(h.engine, h.Plan(), nullptr), PrepareResult::AlreadyCompleted);
        ASSERT_TRUE(WaitUntil([&] { return server.OpenConnections() == 0; }, 30s));
        EXPECT_LT(server.BodyBytesSent("/f.bin") - before, 64 * 1024);
        EXPECT_TRUE(testing::ReadFile(target) == b.body);
    }
}

TEST(PrepareData, AbortFlagSetGivesErrorAndNoWorkers) {
    TempDir downloads;
    testing::FaultServer server;
    FaultBehaviour b;
    b.body = testing::MakeBytes(5000, 2);
    server.Set("/f.bin", b);
    EngineHarness h;
    h.AddCurrent(server.Url("/f.bin"), downloads.File("f.bin"));
    PrepareDataContext context;
    context.abort.store(true);
    EXPECT_EQ(
        PrepareData(h.engine, h.engine.MakePlan(server.Url("/f.bin"), downloads.File("f.bin")),
                    &context),
        PrepareResult::Error);
    EXPECT_FALSE(AnyRecord(h.engine));
    EXPECT_FALSE(testing::FileExists(downloads.File("f.bin.part")));
}

TEST(PrepareData, LongPartPathsArePlannedLikeShortOnes) {
    testing::FaultServer server;
    FaultBehaviour b;
    b.body = testing::MakeBytes(kSize, 2);
    server.Set("/f.bin", b);
    EngineHarness h;
    TraceCapture trace;
    TempDir downloads;
    // Deeper than any fixed field of 512 bytes could hold.
    const std::string folder = downloads.File(std::string(200, 'a') + "/" + std::string(200, 'b'));
    std::filesystem::create_directories(folder);
    const std::string target = folder + "/" + std::string(200, 'n');
    ASSERT_GT(target.size(), 600u);
    h.AddCurrent(server.Url("/f.bin"), target);
    ASSERT_EQ(PrepareData(h.engine, h.Plan(), nullptr), PrepareResult::Launched);
    ASSERT_TRUE(WaitUntil([&] { return AllPartsDone(h.engine); }, 20s));
    for (int i = 0; i < kPartCount; ++i) {
        EXPECT_EQ(h.engine.Current()->ranges.Slot(i)->partPath, target + std::to_string(i));
        EXPECT_EQ(h.engine.Current()->ranges.Slot(i)->status.load(), PartState::Ok) << i;
    }
    EXPECT_TRUE(testing::ReadFile(DataFilePath(target)) == b.body);
}

TEST(PrepareData, NonHttpUrlsAreRefused) {
    EngineHarness h;
    TraceCapture trace;
    // No server answers here, so the probe fails first and the answer is "one connection".
    EXPECT_EQ(PrepareData(h.engine, h.engine.MakePlan("ftp://127.0.0.1:1/x", "/tmp/x"), nullptr),
              PrepareResult::Single);
    EXPECT_EQ(PrepareData(h.engine, h.engine.MakePlan("nonsense", "/tmp/x"), nullptr),
              PrepareResult::Single);
    // One capture spans both calls, so the count of 2 means each URL failed at the probe exactly
    // once.
    EXPECT_EQ(trace.Count("\nError Opening Internet Connection to file\nSupportMultiple : 1"), 2);
    EXPECT_FALSE(AnyRecord(h.engine));
}

}  // namespace
}  // namespace tolvane
