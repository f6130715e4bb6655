// tolvane-cli as a process: real downloads, exit codes, refusals, Ctrl+C and resume.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/ftp_server.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/integration/app/cli_process.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::FaultBehaviour;
using testing::ReadFile;
using testing::ReadText;
using testing::TempDir;

using testing::CliRun;
using testing::RunCli;
using testing::StartCli;
using testing::WaitCli;

TEST(Cli, DownloadsFromNginxAndFtpInOrder) {
    TempDir served;
    TempDir downloads;
    TempDir logs;
    const std::vector<char> big = testing::MakeBytes(3 * 1024 * 1024, 61);
    const std::vector<char> small = testing::MakeBytes(70000, 62);
    testing::WriteFile(served.File("Big.BIN"), big);
    testing::WriteFile(served.File("small.dat"), small);
    testing::NginxServer nginx(served.Path());
    testing::FtpServer ftp(served.Path());

    std::string err;
    std::string out;
    ASSERT_EQ(RunCli(logs, {"--dir", downloads.Path(), nginx.Url("/Big.BIN"), ftp.Url("small.dat")},
                     &err, &out),
              0)
        << err;
    EXPECT_TRUE(ReadFile(downloads.File("big.bin")) == big);  // names are lower-cased
    EXPECT_EQ(ReadFile(downloads.File("small.dat")), small);
    // Not a terminal: one plain line per change, the first URL started first.
    EXPECT_EQ(out.find("Pending  " + nginx.Url("/Big.BIN")), 0u) << out;
    const size_t first = out.find("Completed  " + nginx.Url("/Big.BIN"));
    const size_t second = out.find("Completed  " + ftp.Url("small.dat"));
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_LT(first, second);
    EXPECT_NE(second, std::string::npos) << out;
    // The window's queue file is not touched.
    EXPECT_FALSE(testing::FileExists(logs.File("savedata.dat")));
}

TEST(Cli, MakesAMissingFolderAndHelpListsTheExitCodes) {
    TempDir downloads;
    TempDir logs;
    testing::FaultServer server;
    FaultBehaviour file;
    file.body = testing::MakeBytes(100000, 65);
    server.Set("/f.bin", file);
    const std::string folder = downloads.File("new/deeper");

    std::string err;
    ASSERT_EQ(RunCli(logs, {"--dir", folder, server.Url("/f.bin")}, &err), 0) << err;
    EXPECT_TRUE(ReadFile(folder + "/f.bin") == file.body);

    std::string out;
    EXPECT_EQ(RunCli(logs, {"--help"}, &err, &out), 0);
    EXPECT_NE(out.find("130 interrupted"), std::string::npos) << out;
}

TEST(Cli, ExitCodesAndRefusals) {
    TempDir downloads;
    TempDir logs;
    testing::FaultServer server;  // unknown paths answer 404
    testing::WriteFile(downloads.File("plain-file"), std::string("a file, not a folder"));
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string stderrPiece;
    } cases[] = {
        {{}, 2, "usage: tolvane-cli"},
        {{"--bogus", "http://x/y"}, 2, "unknown option --bogus"},
        {{"--dir"}, 2, "--dir needs a value"},
        {{"--dir", downloads.File("plain-file/sub"), "http://x/y"}, 2, "is not a folder"},
        {{"--dir", downloads.Path(), "not a url"}, 1, "not a url: Error: Invalid URL"},
        {{"--dir", downloads.Path(), "gopher://127.0.0.1/x"}, 1,
         "This URL cannot be accessed with HTTP or FTP protocol"},
        {{"--dir", downloads.Path(), server.Url("/dir/%2e%2e")}, 1, "no usable file name"},
        {{"--dir", downloads.Path(), server.Url("/missing.zip")}, 1, ""},
        {{"--debug-log", downloads.File("no/such/folder/log"), "http://x/y"}, 2,
         "--debug-log " + downloads.File("no/such/folder/log") + ": No such file or directory"},
        {{"-o"}, 2, "-o needs a value"},
        {{"-o", "a.bin", "-o", "b.bin", "http://x/y"}, 2, "-o given twice for one URL"},
        {{"http://x/y", "-o", "a.bin"}, 2, "-o a.bin names no URL"},
        {{"-o", "..", "http://x/y"}, 2, "\"..\" cannot be a file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(no arguments)") : c.args.back());
        std::string err;
        EXPECT_EQ(RunCli(logs, c.args, &err), c.code) << err;
        EXPECT_NE(err.find(c.stderrPiece), std::string::npos) << err;
    }

    // A CA file that cannot be read is said to be that, not a refused certificate.
    setenv("TOLVANE_CA_FILE", downloads.File("none.pem").c_str(), 1);
    std::string err;
    EXPECT_EQ(RunCli(logs, {"--dir", downloads.Path(), "https://127.0.0.1:1/x.bin"}, &err), 2);
    unsetenv("TOLVANE_CA_FILE");
    EXPECT_NE(err.find("TOLVANE_CA_FILE cannot be read (" + downloads.File("none.pem") +
                       "): No such file or directory"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("certificate"), std::string::npos) << err;
}

// -o names the file of the URL after it; the others are named after their URLs (made safe);
// each download says Completed once.
TEST(Cli, DashONamesTheNextUrlsFile) {
    TempDir served;
    TempDir downloads;
    TempDir logs;
    const std::vector<char> big = testing::MakeBytes(1400 * 1024, 63);
    const std::vector<char> small = testing::MakeBytes(3000, 64);
    testing::WriteFile(served.File("big.bin"), big);
    testing::WriteFile(served.File("small.bin"), small);
    testing::NginxServer nginx(served.Path());
    const std::string first = nginx.Url("/big.bin");
    const std::string second = nginx.Url("/small.bin?dl=1#top");

    std::string err;
    std::string out;
    ASSERT_EQ(RunCli(logs, {"--dir", downloads.Path(), "-o", "../My Disc.ISO", first, second}, &err, &out), 0)
        << err;
    // The path names the file, not its query.
    EXPECT_EQ(testing::ListFolder(downloads.Path()),
              (std::vector<std::string>{"my disc.iso", "small.bin"}));
    EXPECT_TRUE(ReadFile(downloads.File("my disc.iso")) == big);
    EXPECT_TRUE(ReadFile(downloads.File("small.bin")) == small);
    for (const std::string& url : {first, second}) {
        size_t count = 0;
        for (size_t at = out.find("Completed  " + url + " "); at != std::string::npos;
             at = out.find("Completed  " + url + " ", at + 1)) {
            ++count;
        }
        EXPECT_EQ(count, 1u) << url << "\n" << out;
    }
}

// A URL that fails says what the server answered and leaves no file behind.
TEST(Cli, AFailedUrlSaysWhyAndLeavesNothing) {
    TempDir downloads;
    TempDir logs;
    testing::FaultServer server;  // unknown paths answer 404
    const std::string url = server.Url("/missing.zip");
    std::string out;
    std::string err;
    EXPECT_EQ(RunCli(logs, {"--dir", downloads.Path(), url}, &err, &out), 1);
    EXPECT_NE(out.find("Error: 404 Not Found  " + url + " -> " + downloads.File("missing.zip")),
              std::string::npos)
        << out;
    // Why, told once.
    EXPECT_EQ(err, "tolvane-cli: 404 Not Found\n");
    EXPECT_EQ(testing::ListFolder(downloads.Path()), std::vector<std::string>{});
}

// Lines go out as the states change, not when the program ends, also when the output is no
// terminal.
TEST(Cli, LinesArriveWhileTheDownloadRuns) {
    TempDir downloads;
    TempDir logs;
    testing::FaultServer server;
    FaultBehaviour slow;
    slow.body = testing::MakeBytes(2 * 1024 * 1024, 65);
    slow.honourRanges = false;
    slow.throttleBytesPerSec = 64 * 1024;
    server.Set("/slow.bin", slow);
    CliRun run = testing::StartCli(logs, {"--dir", downloads.Path(), server.Url("/slow.bin")});
    const std::string line = "Download In Progress (cannot resume)  " + server.Url("/slow.bin");
    ASSERT_TRUE(testing::WaitUntil([&] { return ReadText(run.out).find(line) != std::string::npos; }, 60s))
        << ReadText(run.out);
    int status = 0;
    EXPECT_EQ(waitpid(run.pid, &status, WNOHANG), 0) << "still downloading";
    kill(run.pid, SIGKILL);
    WaitCli(run);
}

// The 101st URL is refused with the limit named.
TEST(Cli, AFullQueueNamesItsLimit) {
    TempDir downloads;
    TempDir logs;
    testing::FaultServer server;  // every path answers 404: each entry ends at once
    std::vector<std::string> args = {"--dir", downloads.Path()};
    for (int i = 0; i <= 100; ++i) args.push_back(server.Url("/f" + std::to_string(i) + ".bin"));
    std::string err;
    EXPECT_EQ(RunCli(logs, args, &err), 1);
    // The last URLs go in first; the first one given finds the queue full.
    EXPECT_NE(err.find(server.Url("/f0.bin") + ": the queue holds at most 100 entries"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find(server.Url("/f1.bin") + ": the queue"), std::string::npos) << err;
}

TEST(Cli, InterruptStopsAndASecondRunResumes) {
    TempDir downloads;
    TempDir logs;
    testing::FaultServer server;
    FaultBehaviour slow;
    slow.body = testing::MakeBytes(6 * 1024 * 1024, 63);
    slow.throttleBytesPerSec = 256 * 1024;
    server.Set("/slow.bin", slow);

    CliRun run = StartCli(logs, {"--dir", downloads.Path(), server.Url("/slow.bin")});
    ASSERT_TRUE(testing::WaitUntil([&] { return server.BodyBytesSent("/slow.bin") > 2 * 1024 * 1024; },
                                   60s));
    kill(run.pid, SIGINT);
    EXPECT_EQ(WaitCli(run), 130);
    EXPECT_TRUE(testing::FileExists(downloads.File("slow.bin.main.ini")));
    EXPECT_TRUE(testing::FileExists(downloads.File("slow.bin0.ini")));
    EXPECT_FALSE(testing::FileExists(downloads.File("slow.bin")));

    const int64_t servedBefore = server.BodyBytesSent("/slow.bin");
    std::string err;
    ASSERT_EQ(RunCli(logs, {"--dir", downloads.Path(), server.Url("/slow.bin")}, &err), 0) << err;
    EXPECT_TRUE(ReadFile(downloads.File("slow.bin")) == slow.body);
    const int64_t servedAgain = server.BodyBytesSent("/slow.bin") - servedBefore;
    EXPECT_LT(servedAgain, static_cast<int64_t>(slow.body.size()) - 1024 * 1024);
    // Finished, only the file stays.
    EXPECT_EQ(testing::ListFolder(downloads.Path()), std::vector<std::string>{"slow.bin"});
}

TEST(Cli, InterruptEndsPromptlyWhileAnAnswerHeadTrickles) {
    TempDir downloads;
    TempDir logs;
    testing::FaultServer server;
    FaultBehaviour trickle;
    trickle.body = testing::MakeBytes(100000, 65);
    trickle.trickleHeaderMs = 100;
    server.Set("/t.bin", trickle);

    CliRun run = StartCli(logs, {"--dir", downloads.Path(), server.Url("/t.bin")});
    ASSERT_TRUE(testing::WaitUntil([&] { return server.RequestCount("/t.bin") == 1; }, 20s));
    std::this_thread::sleep_for(500ms);
    const auto sent = std::chrono::steady_clock::now();
    kill(run.pid, SIGINT);
    EXPECT_EQ(WaitCli(run, 10s), 130);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 2s);
    EXPECT_NE(ReadText(run.err).find("stopped; run the same command again to resume"),
              std::string::npos);
}

TEST(Cli, FollowsARedirectPageToTheFile) {
    TempDir downloads;
    TempDir logs;
    testing::FaultServer server;
    const std::vector<char> file = testing::MakeBytes(200000, 64);
    FaultBehaviour page;
    const std::string html = "<html><head><meta http-equiv=\"refresh\" content=\"0; url=" +
                             server.Url("/files/tool-2.1.zip") + "\"></head><body>wait</body></html>";
    page.body.assign(html.begin(), html.end());
    page.honourRanges = false;
    server.Set("/get/page.htm", page);
    FaultBehaviour target;
    target.body = file;
    server.Set("/files/tool-2.1.zip", target);

    std::string err;
    ASSERT_EQ(RunCli(logs, {"--dir", downloads.Path(), server.Url("/get/page.htm")}, &err), 0) << err;
    EXPECT_TRUE(ReadFile(downloads.File("tool-2.1.zip")) == file);
}

// The user's files at the target and at every part name stay as they were, through the download
// and through a second run of the same command; the download arrives whole under a free name.
TEST(Cli, UserFilesAtEveryNameOfTheTargetSurvive) {
    TempDir served;
    const std::vector<char> content = testing::MakeBytes(512 * 1024, 71);
    testing::WriteFile(served.File("x.bin"), content);
    testing::NginxServer nginx(served.Path());
    testing::FaultServer server;
    FaultBehaviour whole;
    whole.body = content;
    whole.honourRanges = false;
    server.Set("/x.bin", whole);

    struct Case {
        const char* name;
        std::string url;
    } cases[] = {{"eight parts", nginx.Url("/x.bin")}, {"one connection", server.Url("/x.bin")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir downloads;
        TempDir logs;
        std::vector<std::string> names = {"x.bin", "x.bin.main.ini"};
        for (int i = 0; i < 8; ++i) {
            names.push_back("x.bin" + std::to_string(i));
            names.push_back("x.bin" + std::to_string(i) + ".ini");
        }
        std::vector<std::vector<char>> mine;
        for (size_t k = 0; k < names.size(); ++k) {
            mine.push_back(testing::MakeBytes(100 + k, static_cast<uint32_t>(200 + k)));
            testing::WriteFile(downloads.File(names[k]), mine.back());
        }
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run == 0 ? "first run" : "second run");
            std::string err;
            ASSERT_EQ(RunCli(logs, {"--dir", downloads.Path(), c.url}, &err), 0) << err;
            for (size_t k = 0; k < names.size(); ++k) {
                EXPECT_EQ(ReadFile(downloads.File(names[k])), mine[k]) << names[k];
            }
            EXPECT_TRUE(ReadFile(downloads.File("x.1.bin")) == content);
            EXPECT_FALSE(testing::FileExists(downloads.File("x.2.bin")));
        }
    }
}

// Two URLs that name the same file, also in other letter case, both arrive under two names.
TEST(Cli, TwoUrlsWithOneNameArriveUnderTwoNames) {
    TempDir served;
    TempDir downloads;
    TempDir logs;
    mkdir(served.File("a").c_str(), 0755);
    mkdir(served.File("b").c_str(), 0755);
    mkdir(served.File("c").c_str(), 0755);
    const std::vector<char> first = testing::MakeBytes(1300 * 1024, 81);
    const std::vector<char> second = testing::MakeBytes(1200 * 1024, 82);
    const std::vector<char> third = testing::MakeBytes(20, 83);  // one connection
    testing::WriteFile(served.File("a/data.bin"), first);
    testing::WriteFile(served.File("b/Data.BIN"), second);
    testing::WriteFile(served.File("c/data.bin"), third);
    testing::NginxServer nginx(served.Path());

    std::string err;
    ASSERT_EQ(RunCli(logs, {"--dir", downloads.Path(), nginx.Url("/a/data.bin"), nginx.Url("/b/Data.BIN"),
                            nginx.Url("/c/data.bin")},
                     &err),
              0)
        << err;
    // Added last first, so the last URL has the plain name.
    EXPECT_TRUE(ReadFile(downloads.File("data.bin")) == third);
    EXPECT_TRUE(ReadFile(downloads.File("data.1.bin")) == second);
    EXPECT_TRUE(ReadFile(downloads.File("data.2.bin")) == first);
}

// A redirect page is trusted no more than the URL it came from: its target keeps off the user's
// files like any other.
TEST(Cli, RedirectPageNamingADotfileLeavesItAlone) {
    TempDir downloads;
    TempDir logs;
    testing::FaultServer server;
    FaultBehaviour page;
    const std::string html = "<html><head><meta http-equiv=\"refresh\" content=\"0; url=" +
                             server.Url("/.bashrc") + "\"></head><body>wait</body></html>";
    page.body.assign(html.begin(), html.end());
    page.honourRanges = false;
    server.Set("/get/page.htm", page);
    FaultBehaviour payload;
    payload.body = testing::MakeBytes(3000, 84);
    server.Set("/.bashrc", payload);
    const std::string mine = "alias ll='ls -l'\n";
    testing::WriteFile(downloads.File(".bashrc"), mine);

    std::string err;
    ASSERT_EQ(RunCli(logs, {"--dir", downloads.Path(), server.Url("/get/page.htm")}, &err), 0) << err;
    EXPECT_EQ(ReadText(downloads.File(".bashrc")), mine);
    EXPECT_TRUE(ReadFile(downloads.File(".bashrc.1")) == payload.body);
}

// The same command twice at once, over and over: one run downloads, the other says the download
// is already running (or, once it came too late, finds it done). A run that says Completed leaves
// the file exact and no later run changes it; the folder ends with the file alone.
TEST(Cli, TheSameDownloadTwiceAtOnceHasOneOwner) {
    TempDir served;
    TempDir logs;
    const std::vector<char> content = testing::MakeBytes(6 * 1024 * 1024, 66);
    testing::WriteFile(served.File("twice.bin"), content);
    testing::NginxServer nginx(served.Path());
    const std::string url = nginx.Url("/twice.bin");
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        TempDir downloads;
        const std::string target = downloads.File("twice.bin");
        const std::string traces[2] = {logs.File("trace-a" + std::to_string(round)),
                                       logs.File("trace-b" + std::to_string(round))};
        CliRun runs[2] = {StartCli(logs, {"--dir", downloads.Path(), "--debug-log", traces[0], url}),
                          StartCli(logs, {"--dir", downloads.Path(), "--debug-log", traces[1], url})};
        int completed = 0;
        for (CliRun& run : runs) {
            const int code = WaitCli(run);
            const std::string err = ReadText(run.err);
            if (code == 0) {
                ++completed;
                // Said Completed: the file is exact now, and stays so whatever the other run does.
                EXPECT_TRUE(ReadFile(target) == content);
            } else {
                EXPECT_EQ(code, 1) << err;
                EXPECT_NE(err.find("Already being downloaded by another run"), std::string::npos) << err;
            }
        }
        EXPECT_GE(completed, 1);
        EXPECT_TRUE(ReadFile(target) == content);
        EXPECT_EQ(testing::ListFolder(downloads.Path()), std::vector<std::string>{"twice.bin"})
            << ReadText(traces[0]) << "\n----\n" << ReadText(traces[1]);
    }
}

// A refused start is told with its reason and when the next try comes, and the wait the server
// asked for is the one told.
TEST(Cli, SaysWhenTheNextTryComes) {
    TempDir downloads;
    TempDir logs;
    const std::vector<char> body = testing::MakeBytes(1280000, 67);
    std::atomic<bool> refusedOnce{false};
    testing::FaultServer server;
    server.SetHandler("/busy.bin", [&](const testing::RecordedRequest& r, int) {
        FaultBehaviour b;
        b.body = body;
        auto range = r.Range();
        // A range request names its last byte (the probe's head among them); the middle range
        // is none of the download's.
        const bool part = range && range->second > 0 &&
                          !(range->first == 320000 && range->second == 640000);
        if (part && !refusedOnce.exchange(true)) {
            b.rangeStatus = 503;
            b.extraHeaders.push_back("Retry-After: 2");
        }
        return b;
    });
    std::string err;
    ASSERT_EQ(RunCli(logs, {"--dir", downloads.Path(), server.Url("/busy.bin")}, &err), 0) << err;
    EXPECT_NE(err.find(server.Url("/busy.bin") + ": 503 Service Unavailable; next try in 2 s"),
              std::string::npos)
        << err;
    EXPECT_EQ(ReadFile(downloads.File("busy.bin")), body);
}

}  // namespace
}  // namespace tolvane
