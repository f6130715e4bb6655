// A download behind a login, as a browser hands it over: the cookie goes with the probe and every
// part, the file arrives whole, and the headers are nowhere on disk or in the trace. A refusal
// ends the entry as Error; only an entry that came with a browser's headers is told to send it
// again from the browser.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "control/download_controller.h"
#include "intake/url_adding.h"
#include "platform/trace.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/recording_view_host.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::NginxServer;
using testing::ReadFile;
using testing::TempDir;
using testing::WaitUntil;

// Serves both as the cookie value nginx demands and as the text searched for on disk, in the trace
// and in the messages, so it must be distinctive enough not to turn up by chance.
const std::string kSecret = "s3cret-value";

std::string GatedConfig() {
    return "    location /gated/ { if ($cookie_session != \"" + kSecret + "\") { return 403; } }\n"
           "    location /login/ { if ($cookie_session != \"" + kSecret + "\") { return 401; } }\n";
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int Occurrences(const std::string& text, const std::string& piece) {
    int count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

// Every byte below folder, as one string.
std::string AllBytesBelow(const std::string& folder) {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::vector<char> bytes = ReadFile(entry.path().string());
        all.append(bytes.begin(), bytes.end());
    }
    return all;
}

class EntryHeadersDownloadTest : public ::testing::Test {
protected:
    EntryHeadersDownloadTest() {
        std::filesystem::create_directory(root.File("gated"));
        testing::WriteFile(root.File("gated/big.bin"), data);
        std::filesystem::create_directory(root.File("login"));
        testing::WriteFile(root.File("login/big.bin"), data);
    }

    ControllerOptions Options() const {
        ControllerOptions options;
        options.programFolder = home.Path();
        options.downloadFolder = downloads.Path();
        // Needed for the search of the program folder to mean anything: with the queue kept, there
        // is a saved file in which the headers could turn up.
        options.keepQueueFile = true;
        options.assumeNetwork = true;
        return options;
    }

    // Waits until nothing is busy and the first row has left Pending and InProgress. A timeout
    // only records a failure and the state reached is still returned; with no rows at all, at(0)
    // throws.
    DownloadState Finish(DownloadController& controller) {
        controller.LaunchScheduler();
        EXPECT_TRUE(WaitUntil([&] {
            ViewSnapshot s = controller.Snapshot();
            return !s.downloadBusy && !s.rows.empty() &&
                   s.rows[0].state != DownloadState::Pending &&
                   s.rows[0].state != DownloadState::InProgress;
        }, 60s));
        return controller.Snapshot().rows.at(0).state;
    }

    // Order matters: nginx is initialised from root, and url from nginx. Destruction runs in
    // reverse, so nginx goes before the folder it serves.
    TempDir root, home, downloads;
    // 3145739 bytes do not divide evenly by eight parts: each would get 393217, with 3 left over.
    std::vector<char> data = testing::MakeBytes(3 * 1024 * 1024 + 11, 5);
    NginxServer nginx{root.Path(), "", std::nullopt, GatedConfig()};
    const std::string url = nginx.Url("/gated/big.bin");
};

TEST_F(EntryHeadersDownloadTest, TheCookieGoesWithEveryRequestAndNowhereElse) {
    TraceCapture trace;
    testing::RecordingViewHost host;
    {
        // The inner block destroys the controller before the folders are searched, so anything it
        // writes on its way out is covered as well.
        DownloadController controller(host, Options());
        controller.Open();
        // Handed over before the URL is added, and under the very same URL.
        controller.SetEntryHeaders(http::EntryHeaders{
            url, {"Cookie: session=" + kSecret, "Referer: " + nginx.Url("/page.html"),
                  "User-Agent: Browser/3"}});
        ASSERT_EQ(controller.AddUrl(url), AddResult::Added);
        EXPECT_EQ(Finish(controller), DownloadState::Completed) << nginx.AccessLog();
        controller.Shutdown();
    }
    EXPECT_TRUE(ReadFile(downloads.File("big.bin")) == data);

    // Probe, its range test and the eight parts at least, every one with the browser's headers.
    const std::string log = nginx.HeaderLog();
    const int requests = Occurrences(log, "/gated/big.bin|");
    EXPECT_GE(requests, 2 + kPartCount) << log;
    // Counts whole log lines with the exact cookie, referer and agent; equality with the count by
    // path alone proves that no request lacked any of them.
    EXPECT_EQ(Occurrences(log, "/gated/big.bin|session=" + kSecret + "|" + nginx.Url("/page.html") +
                                   "|Browser/3\n"),
              requests)
        << log;
    // Rules out a first try without the cookie that was refused and then repeated.
    EXPECT_EQ(Occurrences(nginx.AccessLog(), " 403 "), 0);
    EXPECT_GE(Occurrences(nginx.AccessLog(), "/gated/big.bin 206 bytes="), kPartCount);

    // Never written, never traced, never shown.
    EXPECT_TRUE(std::filesystem::exists(home.File("savedata.dat")));
    // The check that savedata.dat exists comes first, as a search through an empty folder would
    // pass without proving anything.
    EXPECT_EQ(AllBytesBelow(home.Path()).find(kSecret), std::string::npos);
    EXPECT_EQ(AllBytesBelow(downloads.Path()).find(kSecret), std::string::npos);
    EXPECT_FALSE(trace.Contains(kSecret));
    EXPECT_FALSE(trace.Contains("Browser/3"));
    for (const std::string& message : host.Messages()) EXPECT_EQ(message.find(kSecret), std::string::npos);
}

TEST_F(EntryHeadersDownloadTest, ARefusalOfABrowsersEntrySaysToSendItAgain) {
    struct Case {
        std::vector<std::string> lines;  // none: typed in, or as after a restart
        const char* path;
        const char* answer;  // what the message starts with
        bool sendAgain;
    };
    // Only an entry that came with a browser's headers is told to come again from the browser.
    const Case cases[] = {
        {{}, "/gated/big.bin", "403 Forbidden", false},
        {{"Cookie: session=expired"}, "/gated/big.bin", "403 Forbidden", true},
        {{}, "/login/big.bin", "401 Unauthorized: the server refused the credentials", false},
        {{"Cookie: session=expired"}, "/login/big.bin",
         "401 Unauthorized: the server refused the credentials", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.lines.empty() ? " without headers" : " with headers"));
        const std::string url = nginx.Url(c.path);
        TempDir fresh;
        testing::RecordingViewHost host;
        ControllerOptions options = Options();
        options.programFolder = fresh.Path();
        DownloadController controller(host, options);
        controller.Open();
        controller.SetEntryHeaders(http::EntryHeaders{url, c.lines});
        ASSERT_EQ(controller.AddUrl(url), AddResult::Added);
        EXPECT_EQ(Finish(controller), DownloadState::Error);
        controller.Shutdown();
        ASSERT_EQ(host.Messages().size(), 1u);
        const std::string message = host.Messages()[0];
        EXPECT_EQ(message.rfind(c.answer, 0), 0u) << message;
        EXPECT_EQ(message.find("send the download again from the browser") != std::string::npos,
                  c.sendAgain)
            << message;
    }
}

}  // namespace
}  // namespace tolvane
