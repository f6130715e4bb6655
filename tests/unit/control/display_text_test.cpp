// The texts both front ends show, from the values of a snapshot.

#include "control/display_text.h"

#include <gtest/gtest.h>

#include "queue/download_queue.h"

namespace tolvane {
namespace {

TEST(DisplayText, StatesAndPhases) {
    // The phase and the resume flag change the text only while a download is in progress. A
    // pending or completed entry keeps its own text although its phase here says Transferring.
    const struct {
        DownloadState state;
        RunPhase phase;
        int32_t resumable;
        const char* status;
    } cases[] = {
        {DownloadState::Pending, RunPhase::Transferring, 0, "Pending"},
        {DownloadState::Completed, RunPhase::Transferring, 1, "Completed"},
        {DownloadState::PartiallyCompleted, RunPhase::Transferring, 1, "Partially Completed"},
        {DownloadState::Error, RunPhase::Transferring, 0, "Error: Unable to download this file."},
        {DownloadState::InProgress, RunPhase::Connecting, 1, "Connecting ..."},
        {DownloadState::InProgress, RunPhase::Joining, 1, "Merging File ..."},
        {DownloadState::InProgress, RunPhase::Transferring, 1, "Download In Progress (can resume)"},
        {DownloadState::InProgress, RunPhase::Transferring, 0,
         "Download In Progress (cannot resume)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatusText(c.state, c.phase, c.resumable), c.status);
    }
    EXPECT_EQ(StateName(DownloadState::Error), "Error");
}

TEST(DisplayText, ListLines) {
    // The sizes stay in K with one decimal, however large they get: 512 bytes are 0.5K.
    EXPECT_EQ(PercentText(512, 2048), "25.00%      Size : 0.5K / 2.0K");
    // No time below 0.1 KB/s; 100 KB left at 0.2 KB/s is 500 s.
    EXPECT_EQ(PercentText(0, 102400, 0.05), "0.00%      Size : 0.0K / 100.0K");
    EXPECT_EQ(PercentText(0, 102400, 0.2),
              "0.00%      Size : 0.0K / 100.0K        Est. Time   0:08:20");
    // The rate is in KB/s, so 307 KB at 1.0 take 307 s, which is 5 min 7 s. Minutes and seconds
    // keep two digits, hours aren't padded.
    EXPECT_EQ(EstimatedTime(307 * 1024, 1.0), "0:05:07");
    EXPECT_EQ(EstimatedTime(3 * 3600 * 1024 + 10 * 1024, 1.0), "3:00:10");
    // Counts at and past 4 GiB keep their value; a long time keeps its hours.
    EXPECT_EQ(PercentText(0xFFFFFFFFu, 0xFFFFFFFFu), "100.00%      Size : 4194304.0K / 4194304.0K");
    // Both counts need more than 31 bits, and the second more than 32: 5 << 30 bytes are 5242880
    // K.
    EXPECT_EQ(PercentText(uint64_t{5} << 29, uint64_t{5} << 30), "50.00%      Size : 2621440.0K / 5242880.0K");
    // 5 GiB at 1 KB/s take 5242880 s. That is 1456 full hours (5241600 s) with 1280 s over, or
    // 21:20; the hours don't roll over into days.
    EXPECT_EQ(EstimatedTime(uint64_t{5} << 30, 1.0), "1456:21:20");
    EXPECT_EQ(OpenedSoFarText(1536), "Opened so far : 1.5 K ");
    EXPECT_EQ(RateText(12.34, true), "Rate 12.3  KB/Sec");
    // With the flag false the rate shows as zero, whatever value is passed.
    EXPECT_EQ(RateText(12.34, false), "Rate 0.0  KB/Sec");
    // The limit comes in as bytes a second and is shown in KB even past 1 MB. A limit of 0 gives
    // an empty text.
    EXPECT_EQ(LimitText(512 * 1024), "Limit 512 KB/Sec");
    EXPECT_EQ(LimitText(4 * 1024 * 1024), "Limit 4096 KB/Sec");
    EXPECT_EQ(LimitText(0), "");
}

TEST(DisplayText, CommandLineUnits) {
    // Plain bytes have no decimal, and the unit changes at exactly 1024: 1023 stays in B, 1024
    // becomes 1.0 KiB.
    const struct {
        int64_t bytes;
        const char* text;
    } sizes[] = {{0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KiB"}, {5 * 1024 * 1024 + 512 * 1024, "5.5 MiB"},
                 {int64_t{3} << 30, "3.0 GiB"}, {int64_t{5} << 40, "5.0 TiB"}};
    for (const auto& c : sizes) EXPECT_EQ(HumanSize(c.bytes), c.text) << c.bytes;

    EXPECT_EQ(HumanRate(0.0), "0 B/s");
    EXPECT_EQ(HumanRate(512.0), "512 B/s");
    EXPECT_EQ(HumanRate(1.5 * 1024 * 1024), "1.5 MiB/s");

    // Here the rate is in bytes a second, unlike EstimatedTime. 125 s show as 2:05, and the hours
    // appear only when there are some, as for 3725 s.
    EXPECT_EQ(TimeLeft(125 * 1024, 1024.0), "2:05");
    EXPECT_EQ(TimeLeft(int64_t{1024} * 3725, 1024.0), "1:02:05");
    // Without a rate there is nothing to divide by, and a negative rest has no meaning; both show
    // dashes.
    EXPECT_EQ(TimeLeft(1000, 0.0), "--:--");
    EXPECT_EQ(TimeLeft(-5, 10.0), "--:--");
}

}  // namespace
}  // namespace tolvane
