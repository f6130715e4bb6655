// What the command-line client prints: bars, sizes, time left, tips as plain text.

#include <gtest/gtest.h>

#include "app/cli/cli_options.h"
#include "app/cli/cli_view_host.h"
#include "app/cli/progress_report.h"

namespace tolvane::cli {
namespace {

TEST(ProgressReport, BarsSizesAndTimeLeft) {
    EXPECT_EQ(PartBars({{0, 10}, {5, 10}, {10, 10}}, 4), "[    |##  |####]");
    EXPECT_EQ(PartBars({{7, 0}}, 3), "[   ]");  // unknown length shows no fill
    EXPECT_EQ(PartBars({{20, 10}}, 2), "[##]");  // never more than full

    struct SizeCase {
        int64_t bytes;
        const char* text;
    } sizes[] = {{0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KiB"}, {5 * 1024 * 1024 + 512 * 1024, "5.5 MiB"},
                 {int64_t{3} << 30, "3.0 GiB"}};
    for (const SizeCase& c : sizes) EXPECT_EQ(HumanSize(c.bytes), c.text) << c.bytes;

    EXPECT_EQ(TimeLeft(1024 * 125, 1.0), "2:05");
    EXPECT_EQ(TimeLeft(int64_t{1024} * 3725, 1.0), "1:02:05");
    EXPECT_EQ(TimeLeft(1000, 0.0), "--:--");
    EXPECT_EQ(TimeLeft(-5, 10.0), "--:--");
}

TEST(ProgressReport, StateTexts) {
    EXPECT_EQ(StateText(Pending, 0, 0), "Pending");
    EXPECT_EQ(StateText(Error, 0, 0), "Error: Unable to download this file.");
    EXPECT_EQ(StateText(InProgress, 1, 1), "Connecting ...");
    EXPECT_EQ(StateText(InProgress, 2, 1), "Merging File ...");
    EXPECT_EQ(StateText(InProgress, 0, 1), "Download In Progress (can resume)");
    EXPECT_EQ(StateText(InProgress, 0, 0), "Download In Progress (cannot resume)");
}

TEST(CliViewHost, TipsBecomePlainText) {
    EXPECT_EQ(PlainText("Unable to parse the URL.<BR> Please provide a valid domain name."),
              "Unable to parse the URL. Please provide a valid domain name.");
    EXPECT_EQ(PlainText("<b>a</b> &lt;b&gt; &amp; c\\n"), "a <b> & c\\n");
    CliViewHost host;
    EXPECT_FALSE(host.AskSavePath("x.zip", "*.*", true).has_value());
    EXPECT_FALSE(host.AskYesNo("Delete?"));
    host.ShowTip("Invalid URL", "Error", std::nullopt);
    auto messages = host.TakeMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find("x.zip"), std::string::npos);
    EXPECT_EQ(messages[1], "Error: Invalid URL");
    EXPECT_TRUE(host.TakeMessages().empty());
}

TEST(CliOptions, ParsesFolderLogAndUrls) {
    std::string message;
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
