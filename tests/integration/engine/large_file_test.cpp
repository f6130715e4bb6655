// A file of 5 GiB in eight parts against nginx: ranges and tracking lines past 2^31 and 2^32,
// a stop in the middle, a resume that asks only for what is missing, and a merge to the same
// bytes. The served file is sparse with marked windows, so the check reads windows, not 5 GiB.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/scheduler.h"
#include "engine/server_probe.h"
#include "platform/trace.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/temp_dir.h"
#include "tracking/file_info.h"
#include "tracking/tracking_line.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::EngineHarness;
using testing::FirstEntryEnded;
using testing::NginxServer;
using testing::Occurrences;
using testing::PartsBytesDone;
using testing::TempDir;
using testing::WaitUntil;

constexpr int64_t kSize = int64_t{5} << 30;
constexpr size_t kWindow = 4096;

// Where the file holds marked bytes: both ends, around 2^31 and 2^32, and across every part
// boundary, where a range off by one would show.
std::vector<int64_t> MarkedOffsets() {
    std::vector<int64_t> offsets = {0, (int64_t{1} << 31) - kWindow / 2,
                                    (int64_t{1} << 32) - kWindow / 2, kSize - kWindow};
    for (int i = 1; i < kPartCount; ++i) offsets.push_back(i * (kSize / kPartCount) - kWindow / 2);
    return offsets;
}

std::vector<char> Window(int64_t offset) {
    return testing::MakeBytes(kWindow, static_cast<uint32_t>(offset >> 12) + 1);
}

void MakeSparseFile(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kSize), 0);
    for (int64_t offset : MarkedOffsets()) {
        const std::vector<char> bytes = Window(offset);
        ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
    }
    close(fd);
}

std::vector<char> ReadAt(const std::string& path, int64_t offset, size_t length) {
    std::vector<char> bytes(length);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd < 0 ? -1 : pread(fd, bytes.data(), length, offset);
    if (fd >= 0) close(fd);
    bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return bytes;
}

TEST(LargeFile, FiveGiBInEightPartsStopsResumesAndMergesToTheSameBytes) {
    TempDir served;
    TempDir downloads;
    const std::string source = served.File("five.img");
    MakeSparseFile(source);
    NginxServer nginx(served.Path());
    const std::string target = downloads.File("five.img");

    EngineHarness h;
    TraceCapture trace;
    h.queue.Insert(0, nginx.Url("/five.img"), target);
    LaunchScheduler(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return PartsBytesDone(h.engine) > kSize / 2; }, 600s)) << trace.Text();
    StopDownloads(h.engine);
    ASSERT_TRUE(
        WaitUntil([&] { return FirstEntryEnded(h, DownloadState::PartiallyCompleted); }, 30s))
        << trace.Text();
    EXPECT_FALSE(trace.Contains("\nProceed to single download directly"));
    EXPECT_EQ(h.queue.Size(0), static_cast<uint64_t>(kSize));
    EXPECT_GT(h.queue.Done(0), static_cast<uint64_t>(kSize / 2));

    // The last part's line holds its true range beyond 4 GiB, and its count is covered by its file.
    const std::string lastPart = PartDataPath(target, kPartCount - 1);
    const std::string line = testing::ReadText(PartTrackingPath(lastPart));
    TrackingLineValues values;
    ASSERT_TRUE(ParseTrackingLine(line.data(), line.size(), values)) << line;
    EXPECT_EQ(values.startload, kSize / kPartCount * (kPartCount - 1));
    EXPECT_EQ(values.endload, kSize - 1);
    EXPECT_GT(values.bytesDone, 0);
    // Its room in the one data file was taken at the start.
    EXPECT_EQ(std::filesystem::file_size(DataFilePath(target)), static_cast<uintmax_t>(kSize));
    // The file information keeps the size in its long form.
    const std::string info = testing::ReadText(FileInfoPath(target));
    ASSERT_GE(info.size(), 24u);
    const unsigned char sizeWords[12] = {0x00, 0x00, 0x00, 0x40, 0, 0, 0, 0, 0x01, 0, 0, 0};
    EXPECT_EQ(memcmp(info.data() + 8, sizeWords, 4), 0);
    EXPECT_EQ(memcmp(info.data() + 16, sizeWords + 8, 4), 0) << "high half";
    const unsigned char oneDataFileLongForm[4] = {0x03, 0, 0, 0};
    EXPECT_EQ(memcmp(info.data() + 20, oneDataFileLongForm, 4), 0) << "long-form mark, one data file";

    trace.Clear();
    StartDownloads(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return FirstEntryEnded(h, DownloadState::Completed); }, 600s))
        << trace.Text();
    EXPECT_TRUE(trace.Contains("\nResuming Download"));
    EXPECT_TRUE(trace.Contains("\nFile size match!"));

    ASSERT_EQ(std::filesystem::file_size(target), static_cast<uintmax_t>(kSize));
    for (int64_t offset : MarkedOffsets()) {
        EXPECT_TRUE(ReadAt(target, offset, kWindow) == Window(offset)) << "window at " << offset;
    }
    // Between the marks the file is zeros; a few windows that straddle nothing marked.
    const std::vector<char> zeros(kWindow, 0);
    for (int64_t offset :
         {int64_t{1} << 20, int64_t{3} << 30, (int64_t{9} << 29) + 12345, kSize - (int64_t{1} << 20)}) {
        EXPECT_TRUE(ReadAt(target, offset, kWindow) == zeros) << "zeros at " << offset;
    }

    // Each part was asked for whole once, and the resume asked for no part from its first byte
    // again; the ranges name offsets past 2^32 as they are.
    const std::string log = nginx.AccessLog();
    const int64_t part = kSize / kPartCount;
    for (int i = 0; i < kPartCount; ++i) {
        // The first part's own request begins after the bytes the probe's answer brought.
        const int64_t first = i == 0 ? kFirstAnswerBytes : i * part;
        const std::string whole = " bytes=" + std::to_string(first) + "-" +
                                  std::to_string(i + 1 == kPartCount ? kSize - 1 : (i + 1) * part - 1) + " ";
        EXPECT_EQ(Occurrences(log, whole), 1) << whole << "\n" << log;
    }
    EXPECT_EQ(Occurrences(log, " bytes=1342177280-2684354560 "), 2) << "each start's middle-range test\n" << log;
    for (int i = 0; i < kPartCount; ++i) {
        EXPECT_FALSE(testing::FileExists(PartTrackingPath(PartDataPath(target, i))));
    }
    EXPECT_FALSE(testing::FileExists(DataFilePath(target)));
}

}  // namespace
}  // namespace tolvane
