// What the command-line client prints: bars, sizes, time left, tips as plain text.

#include <gtest/gtest.h>

#include "app/cli/cli_options.h"
#include "app/cli/cli_view_host.h"
#include "app/cli/progress_report.h"

namespace tolvane::cli {
namespace {

TEST(ProgressReport, Bars) {
    // Fill is bytes done over length, times the width: 5 of 10 in a bar 4 wide gives two marks.
    // Neighbouring bars share one separator.
    EXPECT_EQ(PartBars({{0, 10}, {5, 10}, {10, 10}}, 4), "[    |##  |####]");
    EXPECT_EQ(PartBars({{7, 0}}, 3), "[   ]");  // unknown length shows no fill
    EXPECT_EQ(PartBars({{20, 10}}, 2), "[##]");  // never more than full
}

// The rate is there from the first second on, over the last few seconds only.
TEST(ProgressReport, RateAverage) {
    using namespace std::chrono_literals;
    // Sample times are passed in, so a fixed start stands in for the clock and the test never
    // sleeps.
    const RateAverage::Clock::time_point t0{};
    RateAverage rate;
    rate.Add(t0, 0);
    rate.Add(t0 + 500ms, 50000);
    EXPECT_EQ(rate.BytesPerSecond(), 0.0) << "less than a second seen";
    rate.Add(t0 + 1000ms, 100000);
    EXPECT_DOUBLE_EQ(rate.BytesPerSecond(), 100000.0);
    // Ten slow seconds later the fast start no longer counts.
    for (int s = 2; s <= 12; ++s) rate.Add(t0 + std::chrono::seconds(s), 100000 + (s - 1) * 1000);
    // From second 1 to second 12 the count grows by 1000 a second, to 111000. An average over the
    // whole run would give 111000 / 12 = 9250 instead.
    EXPECT_NEAR(rate.BytesPerSecond(), 1000.0, 1.0);
    // The count drops from 111000 to 0, which must read as no rate, not as a negative one.
    rate.Add(t0 + 13s, 0);  // a part started afresh
    EXPECT_EQ(rate.BytesPerSecond(), 0.0);
    rate.Reset();
    EXPECT_EQ(rate.BytesPerSecond(), 0.0);
}

// A terminal line shows the averaged rate in human units and the time it gives, for small files
// and for files past 4 GiB alike.
TEST(ProgressReport, LiveLineFromASnapshot) {
    // Each case transfers half of eight parts in two seconds. For 1024-byte parts that is 4 KiB of
    // 8 KiB at 2 KiB/s, so 2 seconds are left. Parts of 5 << 27 bytes (640 MiB) make 5 GiB, beyond
    // 32 bits. Half of a bar 5 wide is 2.5, drawn as two marks.
    struct Case {
        int64_t partLength;
        const char* line;
    } cases[] = {
        {1024,
         "[##   |##   |##   |##   |##   |##   |##   |##   ]  50.0%  4.0 KiB / 8.0 KiB  2.0 KiB/s  0:02 left  f.bin"},
        {int64_t{5} << 27,
         "[##   |##   |##   |##   |##   |##   |##   |##   ]  50.0%  2.5 GiB / 5.0 GiB  1.2 GiB/s  0:02 left  f.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.partLength);
        char* text = nullptr;
        size_t size = 0;
        // The stream sets text and size only on a flush or close, so both are read after fclose,
        // and the buffer is then the caller's to free.
        FILE* out = open_memstream(&text, &size);
        ASSERT_NE(out, nullptr);
        ProgressReport report(out, true);
        ViewSnapshot snapshot;
        const uint64_t fileSize = static_cast<uint64_t>(8 * c.partLength);
        snapshot.rows.push_back(
            DownloadItem{"http://h/f.bin", "/d/f.bin", DownloadState::InProgress, fileSize, 0, 1});
        // Here the download is described by currentIndex and parts, with the running list left
        // empty; the next test fills that list instead.
        snapshot.currentIndex = 0;
        snapshot.downloadBusy = true;
        for (int64_t i = 0; i < 8; ++i) {
            // Range ends are inclusive: with 1024-byte parts the first is 0 to 1023 and the next
            // starts at 1024.
            snapshot.parts.push_back(
                {i * c.partLength, (i + 1) * c.partLength - 1, 0, PartState::Ok, false});
        }
        const RateAverage::Clock::time_point t0{};
        // This update at zero bytes is the baseline; the rate needs a second sample at least one
        // second later.
        report.Update(snapshot, t0);
        // Only the parts change between the updates, not the row, so the 50% in the expected line
        // comes from their bytesDone.
        for (PartSnapshot& part : snapshot.parts) part.bytesDone = c.partLength / 2;
        report.Update(snapshot, t0 + std::chrono::seconds(2));
        // The report writes to out, so it has to finish before the stream is closed.
        report.Finish();
        fclose(out);
        const std::string printed(text, size);
        free(text);
        EXPECT_NE(printed.find(c.line), std::string::npos) << printed;
    }
}

// Two downloads running at once each have a live line of their own, drawn again in place: the
// second drawing goes back up to the first line of the block.
TEST(ProgressReport, OneLiveLinePerRunningDownload) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    ProgressReport report(out, true);
    ViewSnapshot snapshot;
    for (uint64_t i = 0; i < 2; ++i) {
        const std::string name = i == 0 ? "a.bin" : "b.bin";
        snapshot.rows.push_back(DownloadItem{"http://h/" + name, "/d/" + name,
                                             DownloadState::InProgress, 8 * 1024, 0, 1});
        // The row and its running download carry the same id, and index gives the row's position.
        snapshot.rows.back().id = EntryId{i + 1};
        RunningDownload running;
        running.entry = EntryId{i + 1};
        running.index = static_cast<int>(i);
        for (int64_t p = 0; p < 8; ++p) {
            running.parts.push_back({p * 1024, (p + 1) * 1024 - 1, 0, PartState::Ok, false});
        }
        snapshot.running.push_back(running);
    }
    snapshot.downloadBusy = true;
    const RateAverage::Clock::time_point t0{};
    report.Update(snapshot, t0);
    // Only the second download advances, to 8 * 512 bytes = 4 KiB, so a mix-up of the two would
    // show in the percentages.
    for (PartSnapshot& part : snapshot.running[1].parts) part.bytesDone = 512;
    report.Update(snapshot, t0 + std::chrono::seconds(2));
    report.Finish();
    fclose(out);
    const std::string printed(text, size);
    free(text);
    const std::string first = "\r[     |     |     |     |     |     |     |     ]   0.0%  0 B / 8.0 KiB";
    const std::string second =
        "\r[##   |##   |##   |##   |##   |##   |##   |##   ]  50.0%  4.0 KiB / 8.0 KiB  2.0 KiB/s";
    EXPECT_NE(printed.find(first), std::string::npos) << printed;
    // The escape clears the rest of the line, so a shorter text leaves nothing of a longer one
    // behind it.
    EXPECT_NE(printed.find("a.bin\x1b[K\n\r"), std::string::npos) << printed;
    // With two lines the cursor rests on the second, so one row up reaches the top of the block.
    EXPECT_NE(printed.find("\x1b[1A"), std::string::npos) << printed;
    EXPECT_NE(printed.find(second), std::string::npos) << printed;
    // Output ends on a fresh line, so whatever the terminal prints next does not run into the last
    // drawing.
    EXPECT_EQ(printed.back(), '\n');
}

// Each entry's state line prints when its text changes, told by the entry, not by its row: rows
// that only moved print nothing again.
TEST(ProgressReport, StateLinesFollowTheirEntriesNotTheirRows) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    ProgressReport report(out, false);
    ViewSnapshot snapshot;
    snapshot.rows = {DownloadItem{"http://h/a.bin", "/d/a.bin", DownloadState::Pending},
                     DownloadItem{"http://h/b.bin", "/d/b.bin", DownloadState::Completed, 5, 5, 1}};
    // Ids 7 and 8 differ from the row numbers 0 and 1, so the two cannot be confused unnoticed.
    snapshot.rows[0].id = EntryId{7};
    snapshot.rows[1].id = EntryId{8};
    report.Update(snapshot);
    std::swap(snapshot.rows[0], snapshot.rows[1]);
    report.Update(snapshot);
    snapshot.rows[1].state = DownloadState::Error;  // a.bin, now below
    report.Update(snapshot);
    report.Finish();
    fclose(out);
    const std::string printed(text, size);
    free(text);
    // The whole output is compared, so a line repeated after the swap would fail the test.
    EXPECT_EQ(printed,
              "Pending  http://h/a.bin -> /d/a.bin\n"
              "Completed  http://h/b.bin -> /d/b.bin\n"
              "Error: Unable to download this file.  http://h/a.bin -> /d/a.bin\n");
}

TEST(CliViewHost, TipsBecomePlainText) {
    EXPECT_EQ(PlainText("Unable to parse the URL.<BR> Please provide a valid domain name."),
              "Unable to parse the URL. Please provide a valid domain name.");
    // Tags go but decoded entities stay: &lt;b&gt; becomes a literal <b> and is not stripped as a
    // tag. The backslash and n are two plain characters and pass through.
    EXPECT_EQ(PlainText("<b>a</b> &lt;b&gt; &amp; c\\n"), "a <b> & c\\n");
    CliViewHost host;
    // With nobody to ask, the host returns no path and leaves a message naming the file; the
    // yes/no question below is answered no without a message.
    EXPECT_FALSE(host.AskSavePath("x.zip", "*.*", ".zip", true).has_value());
    EXPECT_FALSE(host.AskYesNo("Delete?", "Confirm Delete"));
    host.ShowTip("Invalid URL", "Error", std::nullopt);
    auto messages = host.TakeMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find("x.zip"), std::string::npos);
    EXPECT_EQ(messages[1], "Error: Invalid URL");
    // Taking the messages empties the list, so none is printed twice.
    EXPECT_TRUE(host.TakeMessages().empty());
}

TEST(CliOptions, ParsesFolderLogAndUrls) {
    std::string message;
    auto help = ParseCliOptions({"a", "--help"}, message);
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->help);
    EXPECT_NE(std::string(kHelp).find("130 interrupted"), std::string::npos);
    // A lone "-" is accepted as the log's value, and "--" ends the options, so "--b" counts as a
    // URL.
    auto options = ParseCliOptions({"--dir", "/d", "a", "--debug-log", "-", "--", "--b"}, message);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->folder, "/d");
    EXPECT_EQ(options->debugLog, "-");
    EXPECT_EQ(options->urls, (std::vector<std::string>{"a", "--b"}));
    EXPECT_FALSE(ParseCliOptions({"--debug-log"}, message));
    EXPECT_EQ(message, "--debug-log needs a value");
    EXPECT_FALSE(ParseCliOptions({"--dir", "/d"}, message));
    EXPECT_EQ(message, "no URL given");
}

}  // namespace
}  // namespace tolvane::cli
