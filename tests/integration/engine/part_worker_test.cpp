// DownloadPart against the fault server: what is asked for, what lands on disk, how refusals and
// short or wrong answers are classified.

#include "engine/part_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/trace.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/temp_dir.h"
#include "tracking/data_file.h"
#include "tracking/tracking_line.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

using testing::EngineHarness;
using testing::FaultBehaviour;
using testing::ReadFile;
using testing::TempDir;
using testing::WaitUntil;

// Both bounds are inclusive, as in an HTTP Range header, so the part is 1999 - 1000 + 1 = 1000
// bytes long. Because it does not start at zero, an offset in the file and an offset in the part
// differ, and confusing the two shows up in the tests.
constexpr int32_t kStart = 1000;
constexpr int32_t kEnd = 1999;

// The target the range belongs to: its name without the range number.
std::string TargetOf(const std::string& partPath) { return partPath.substr(0, partPath.size() - 1); }

PartRecord* MakePart(EngineHarness& h, const testing::FaultServer& server, const std::string& path,
                     const std::string& partPath, int64_t bytesDone) {
    PartRecord* record = h.engine.Current()->ranges.PrepareMultipart(3);
    record->Reset(h.engine, h.engine.MakePlan(server.Url(path), TargetOf(partPath)), 3, kStart,
                  kEnd, partPath, std::string());
    record->bytesDone.store(bytesDone);
    return record;
}

// Half-open, from is included and to is not, unlike kStart and kEnd. Callers that want the whole
// part therefore pass kEnd + 1.
std::vector<char> Slice(const std::vector<char>& body, size_t from, size_t to) {
    return std::vector<char>(body.begin() + static_cast<long>(from), body.begin() + static_cast<long>(to));
}

// What the download's data file holds from the range's start on.
std::vector<char> Stored(const std::string& partPath) {
    const std::vector<char> data = ReadFile(DataFilePath(TargetOf(partPath)));
    if (data.size() <= static_cast<size_t>(kStart)) return {};
    return Slice(data, kStart, data.size());
}

// An unparsable line gives -1, which no expected count equals, so it cannot pass for a part with
// zero bytes.
int64_t TrackedBytes(const std::string& trackingPath) {
    std::vector<char> line = ReadFile(trackingPath);
    TrackingLineValues values;
    if (!ParseTrackingLine(line.data(), line.size(), values)) return -1;
    return values.bytesDone;
}

TEST(DownloadPart, ResumesAtTheTrackedByteAndStoresExactlyTheRange) {
    TempDir dir;
    testing::FaultServer server;
    FaultBehaviour b;
    b.body = testing::MakeBytes(4000, 21);
    server.Set("/f.bin", b);
    const std::string part = dir.File("f.bin3");
    std::vector<char> before(kStart, '\0');
    const std::vector<char> counted = Slice(b.body, kStart, kStart + 40);
    before.insert(before.end(), counted.begin(), counted.end());
    testing::WriteFile(DataFilePath(TargetOf(part)), before);

    EngineHarness h;
    PartRecord* record = MakePart(h, server, "/f.bin", part, 40);
    DownloadPart(record);

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("Range"), "bytes=1040-1999");
    EXPECT_TRUE(record->done.load());
    EXPECT_TRUE(record->threadExited.load());
    EXPECT_EQ(record->status.load(), PartState::Ok);
    EXPECT_EQ(record->bytesDone.load(), 1000);
    EXPECT_EQ(Stored(part), Slice(b.body, kStart, kEnd + 1));
    EXPECT_EQ(TrackedBytes(part + ".ini"), 1000);
    EXPECT_EQ(ReadFile(part + ".ini").size(), 64u);
}

TEST(DownloadPart, CompletePartSendsNoRequest) {
    TempDir dir;
    testing::FaultServer server;
    EngineHarness h;
    PartRecord* record = MakePart(h, server, "/f.bin", dir.File("f.bin3"), 1000);
    DownloadPart(record);
    EXPECT_TRUE(record->done.load());
    EXPECT_EQ(server.Requests().size(), 0u);
    EXPECT_FALSE(testing::FileExists(dir.File("f.bin.part")));
}

// Answers that must not put a byte into the part, and answers that put in less than the range.
TEST(DownloadPart, RefusedWrongAndShortAnswersAreFailedParts) {
    struct Case {
        const char* name;
        std::function<void(FaultBehaviour&)> change;
        int32_t httpCode;  // 0: none refused, the request counts as not sent
        size_t bytesOnDisk;
        const char* traceLine;  // null: none expected beyond the code
    } cases[] = {
        {"416", [](FaultBehaviour& b) { b.rangeStatus = 416; }, 416, 0, nullptr},
        {"503", [](FaultBehaviour& b) { b.rangeStatus = 503; }, 503, 0,
         "\nError sending request to server : return code 503"},
        {"range ignored, 200 with the whole body", [](FaultBehaviour& b) { b.rangeStatus = 200; },
         200, 0, "\nError sending request to server : return code 200"},
        {"a different range", [](FaultBehaviour& b) { b.contentRange = "bytes 0-999/4000"; }, 206,
         0, nullptr},
        {"body cut short", [](FaultBehaviour& b) { b.cutAfterBytes = 300; }, 0, 300, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testing::FaultServer server;
        FaultBehaviour b;
        b.body = testing::MakeBytes(4000, 22);
        c.change(b);
        server.Set("/f.bin", b);
        EngineHarness h;
        TraceCapture trace;
        PartRecord* record = MakePart(h, server, "/f.bin", dir.File("f.bin3"), 0);
        DownloadPart(record);
        EXPECT_TRUE(record->done.load());
        EXPECT_EQ(record->status.load(), PartState::Failed);
        EXPECT_EQ(record->httpCode.load(), c.httpCode);
        EXPECT_EQ(record->notSent.load(), c.httpCode == 0);
        std::vector<char> stored = Stored(dir.File("f.bin3"));
        EXPECT_EQ(stored.size(), c.bytesOnDisk);
        EXPECT_EQ(stored, Slice(b.body, kStart, kStart + c.bytesOnDisk));
        if (c.traceLine) {
            EXPECT_TRUE(trace.Contains(c.traceLine)) << trace.Text();
        }
        if (c.httpCode == 416) {
            EXPECT_FALSE(trace.Contains("return code 416"));
        }
    }
}

TEST(DownloadPart, ServerSendingMoreThanTheRangeLeavesExactlyTheRange) {
    TempDir dir;
    testing::FaultServer server;
    FaultBehaviour b;
    b.body = testing::MakeBytes(4000, 23);
    b.extraBytes = 10000;
    b.contentLength = 11000;  // claims the extra bytes too
    server.Set("/f.bin", b);
    EngineHarness h;
    PartRecord* record = MakePart(h, server, "/f.bin", dir.File("f.bin3"), 0);
    DownloadPart(record);
    EXPECT_EQ(record->status.load(), PartState::Ok);
    EXPECT_EQ(record->bytesDone.load(), 1000);
    EXPECT_EQ(Stored(dir.File("f.bin3")), Slice(b.body, kStart, kEnd + 1));
    EXPECT_EQ(TrackedBytes(dir.File("f.bin3.ini")), 1000);
}

// While a cut or a forced close holds the record's file lock, a part's block waits and nothing is
// written; once the lock is free, what came lands at its offsets, counted exactly, whether the
// part goes on to its end, was stopped meanwhile, or its body was cut short.
TEST(DownloadPart, AWaitingPartWritesWhatCameOnceTheFileLockIsFree) {
    using namespace std::chrono_literals;
    constexpr int64_t kFirst = 300 * 1024;
    constexpr int64_t kLast = kFirst + 600 * 1024 - 1;
    struct Case {
        const char* name;
        bool stop;
        int64_t cutAfterBytes;  // -1: the whole range is sent
        // Released once this is traced.
        const char* releaseAfter;
        PartState status;
        int64_t bytesDone;  // -1: some, but not all
    } cases[] = {
        {"to its end", false, -1, "\nPostread 3", PartState::Ok, kLast - kFirst + 1},
        {"stopped while waiting", true, -1, "\nPostread 3", PartState::Stopped, -1},
        // Less than a block: all that came before the cut is written, then the part fails.
        {"cut short while waiting", false, 50000, "\nPostread 3", PartState::Failed, 50000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testing::FaultServer server;
        FaultBehaviour b;
        b.body = testing::MakeBytes(1024 * 1024, 24);
        b.cutAfterBytes = c.cutAfterBytes;
        // The answer goes out only once the test holds the file lock, which the part took and
        // left before it asked.
        std::mutex mutex;
        std::condition_variable changed;
        bool asked = false;
        bool held = false;
        server.SetHandler("/f.bin", [&](const testing::RecordedRequest&, int) {
            std::unique_lock<std::mutex> lock(mutex);
            asked = true;
            changed.notify_all();
            changed.wait_for(lock, 30s, [&] { return held; });
            return b;
        });
        EngineHarness h;
        TraceCapture trace;
        const std::string part = dir.File("f.bin3");
        PartRecord* record = h.engine.Current()->ranges.PrepareMultipart(3);
        record->Reset(h.engine, h.engine.MakePlan(server.Url("/f.bin"), TargetOf(part)), 3, kFirst,
                      kLast, part, std::string());

        std::thread worker([record] { DownloadPart(record); });
        {
            std::unique_lock<std::mutex> lock(mutex);
            EXPECT_TRUE(changed.wait_for(lock, 20s, [&] { return asked; }));
            record->fileMutex.lock();
            held = true;
            changed.notify_all();
        }
        const bool reached = WaitUntil([&] { return trace.Contains(c.releaseAfter); }, 20s);
        EXPECT_TRUE(reached) << trace.Text();
        EXPECT_EQ(record->bytesDone.load(), 0);
        if (c.stop) h.engine.Current()->Break();
        record->fileMutex.unlock();
        worker.join();

        EXPECT_EQ(record->status.load(), c.status);
        const int64_t done = record->bytesDone.load();
        if (c.bytesDone >= 0) {
            EXPECT_EQ(done, c.bytesDone);
        } else {
            EXPECT_GT(done, 0);
            EXPECT_LT(done, kLast - kFirst + 1);
        }
        EXPECT_EQ(TrackedBytes(part + ".ini"), done);
        const std::vector<char> data = ReadFile(DataFilePath(TargetOf(part)));
        ASSERT_GE(data.size(), static_cast<size_t>(kFirst + done));
        EXPECT_EQ(Slice(data, kFirst, kFirst + done), Slice(b.body, kFirst, kFirst + done));
    }
}

TEST(DownloadPart, UnopenableFilesSetFailCondition) {
    TempDir dir;
    testing::FaultServer server;
    EngineHarness h;
    TraceCapture trace;
    PartRecord* record = MakePart(h, server, "/f.bin", dir.File("missing-folder/f.bin3"), 0);
    DownloadPart(record);
    EXPECT_TRUE(h.engine.failure.raised.load());
    EXPECT_TRUE(record->done.load());  // the one end of every transfer marks the record
    EXPECT_TRUE(trace.Contains("\nUnable to open temporary file. Download aborted"));
    // The files are opened before connecting, so a part that cannot be stored costs the server
    // nothing.
    EXPECT_EQ(server.Requests().size(), 0u);
}

}  // namespace
}  // namespace tolvane
