// A queue entry whose target reaches the engine while files that are not its own sit at the
// target's names (a saved queue naming it, files the user made since): the engine refuses and
// touches none of them. What the engine makes carries the URL it came from.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/scheduler.h"
#include "platform/origin_attribute.h"
#include "platform/trace.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/temp_dir.h"
#include "tracking/file_info.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::EngineHarness;
using testing::FaultBehaviour;
using testing::FirstEntryEnded;
using testing::ReadFile;
using testing::TempDir;
using testing::WaitUntil;

std::string OriginOf(const std::string& path) {
    std::string url;
    ReadOriginUrl(path, url);
    return url;
}

TEST(ForeignFiles, MultipartStartRefusesWhenAnyNameIsTheUsers) {
    TempDir served;
    const std::vector<char> content = testing::MakeBytes(1280 * 1024, 11);
    testing::WriteFile(served.File("x.bin"), content);
    testing::NginxServer nginx(served.Path());

    TempDir probe;
    const size_t names = TrackingSetPaths(probe.File("x.bin")).size();
    for (size_t k = 0; k < names; ++k) {
        TempDir downloads;
        const std::string target = downloads.File("x.bin");
        const std::string mine = TrackingSetPaths(target)[k];
        SCOPED_TRACE(mine);
        const std::vector<char> bytes = testing::MakeBytes(100, static_cast<uint32_t>(k + 3));
        testing::WriteFile(mine, bytes);

        EngineHarness h;
        TraceCapture trace;
        h.queue.Insert(0, nginx.Url("/x.bin"), target);
        StartNextDownload(h.engine);
        ASSERT_TRUE(WaitUntil([&] { return FirstEntryEnded(h, DownloadState::Error); }, 20s))
            << trace.Text();
        EXPECT_TRUE(trace.Contains("\nLeft alone, not this download's: " + mine));
        EXPECT_EQ(ReadFile(mine), bytes);
        EXPECT_EQ(testing::ListFolder(downloads.Path()).size(), 1u) << "nothing else was made";
    }
}

TEST(ForeignFiles, SingleConnectionRefusesATargetThatIsNotItsOwn) {
    testing::FaultServer server;
    FaultBehaviour whole;
    whole.body = testing::MakeBytes(40000, 12);
    whole.honourRanges = false;
    server.Set("/one.bin", whole);

    TempDir downloads;
    const std::string target = downloads.File("one.bin");
    struct Case {
        const char* name;
        const char* origin;  // null: none
        bool refused;
    } cases[] = {
        {"the user's file", nullptr, true},
        {"another URL's download", "http://127.0.0.1/elsewhere/one.bin", true},
        {"this URL's earlier download", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<char> before = testing::MakeBytes(60000, 13);
        testing::WriteFile(target, before);
        if (c.origin) {
            const std::string origin = *c.origin ? c.origin : server.Url("/one.bin");
            ASSERT_EQ(WriteOriginUrl(target, origin), OriginStatus::Recorded);
        }
        EngineHarness h;
        h.queue.Insert(0, server.Url("/one.bin"), target);
        StartNextDownload(h.engine);
        ASSERT_TRUE(WaitUntil(
            [&] {
                return FirstEntryEnded(h, DownloadState::Error) ||
                       FirstEntryEnded(h, DownloadState::Completed);
            },
            20s));
        if (c.refused) {
            EXPECT_EQ(h.queue.State(0), DownloadState::Error);
            EXPECT_EQ(ReadFile(target), before);
        } else {
            EXPECT_EQ(h.queue.State(0), DownloadState::Completed);
            EXPECT_EQ(ReadFile(target), whole.body);
            EXPECT_EQ(OriginOf(target), server.Url("/one.bin"));
        }
    }
}

// Every file a download makes carries its URL, so a later run can tell it from the user's.
TEST(ForeignFiles, TargetsPartsAndTrackingFilesCarryTheirUrl) {
    testing::FaultServer server;
    FaultBehaviour slow;
    slow.body = testing::MakeBytes(2 * 1024 * 1024, 14);
    slow.throttleBytesPerSec = 256 * 1024;
    server.Set("/m.bin", slow);
    TempDir downloads;
    const std::string target = downloads.File("m.bin");
    const std::string url = server.Url("/m.bin");

    EngineHarness h;
    h.queue.Insert(0, url, target);
    LaunchScheduler(h.engine);
    // Each worker marks its files once it has opened them.
    auto allMarked = [&] {
        for (int i = 0; i < kPartCount; ++i) {
            if (OriginOf(PartTrackingPath(PartDataPath(target, i))) != url) return false;
        }
        return OriginOf(DataFilePath(target)) == url;
    };
    ASSERT_TRUE(WaitUntil(allMarked, 30s));
    EXPECT_EQ(h.queue.State(0), DownloadState::InProgress) << "marked while the download runs";
    EXPECT_EQ(OriginOf(FileInfoPath(target)), url);
    ASSERT_TRUE(WaitUntil([&] { return FirstEntryEnded(h, DownloadState::Completed); }, 60s));
    EXPECT_EQ(ReadFile(target), slow.body);
    EXPECT_EQ(OriginOf(target), url);
}

// A link planted at the target's name, beside a file information that names the URL (so the
// name passes as the download's own): neither the join nor the single connection opens the file
// it points to, which keeps every byte; the entry ends in error.
TEST(ForeignFiles, ALinkAtTheTargetIsNeverFollowed) {
    struct Case {
        const char* name;
        bool ranges;
    } cases[] = {{"parts", true}, {"single connection", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir downloads;
        TempDir elsewhere;
        const std::vector<char> mine = testing::MakeBytes(3000, 12);
        const std::string victim = elsewhere.File("keep.txt");
        testing::WriteFile(victim, mine);
        testing::FaultServer server;
        FaultBehaviour file;
        file.body = testing::MakeBytes(1300 * 1024, 13);
        file.honourRanges = c.ranges;
        server.Set("/x.bin", file);
        const std::string url = server.Url("/x.bin");
        const std::string target = downloads.File("x.bin");
        ASSERT_EQ(symlink(victim.c_str(), target.c_str()), 0);
        PartFiles parts;
        for (int i = 0; i < kPartCount; ++i) parts[i].path = PartDataPath(target, i);
        ASSERT_EQ(WriteFileInfo(target, url, parts, static_cast<int64_t>(file.body.size()), 0, 0), 0);

        EngineHarness h;
        TraceCapture trace;
        h.queue.Insert(0, url, target);
        LaunchScheduler(h.engine);
        ASSERT_TRUE(WaitUntil([&] { return FirstEntryEnded(h, DownloadState::Error); }, 30s));
        EXPECT_EQ(ReadFile(victim), mine);
        struct stat st {};
        ASSERT_EQ(lstat(target.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_TRUE(trace.Contains(": Too many levels of symbolic links")) << trace.Text();
    }
}

}  // namespace
}  // namespace tolvane
