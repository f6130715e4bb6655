// tolvane-cli naming its files and telling why it could not: long names, two URLs naming one
// file at the same moment, a checksum on a file already there, and the reasons of refusals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intake/name_fit.h"
#include "platform/digest.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/ftp_server.h"
#include "tests/fixtures/read_only_folder.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/integration/app/cli_process.h"

namespace tolvane {
namespace {

using testing::CliRun;
using testing::FaultBehaviour;
using testing::ListFolder;
using testing::ReadFile;
using testing::ReadText;
using testing::RunCli;
using testing::StartCli;
using testing::TempDir;
using testing::WaitCli;

std::string Sha256Of(const std::vector<char>& bytes, const TempDir& scratch) {
    const std::string path = scratch.File("hash-me");
    testing::WriteFile(path, bytes);
    return HashFile(path, DigestAlgorithm::kSha256).value_or("");
}

// The target the last "Completed" line names.
std::string CompletedTarget(const std::string& out) {
    const size_t line = out.rfind("Completed");
    if (line == std::string::npos) return std::string();
    const size_t arrow = out.find(" -> ", line);
    if (arrow == std::string::npos) return std::string();
    const size_t end = out.find('\n', arrow);
    return out.substr(arrow + 4, end == std::string::npos ? std::string::npos : end - arrow - 4);
}

// A file already complete is hashed, not fetched, when a checksum is given for it: the right one
// completes, a wrong one ends in error, and the server sends no body either time.
TEST(CliNames, AChecksumIsCheckedOnAFileAlreadyComplete) {
    TempDir downloads;
    TempDir logs;
    testing::FaultServer server;
    FaultBehaviour file;
    file.body = testing::MakeBytes(700 * 1024, 41);
    server.Set("/done.bin", file);
    const std::string url = server.Url("/done.bin");
    const std::string sha256 = Sha256Of(file.body, logs);

    std::string err;
    ASSERT_EQ(RunCli(logs, {"--dir", downloads.Path(), url}, &err), 0) << err;
    ASSERT_TRUE(ReadFile(downloads.File("done.bin")) == file.body);
    const int64_t sent = server.BodyBytesSent("/done.bin");
    ASSERT_GE(sent, static_cast<int64_t>(file.body.size()));

    ASSERT_EQ(RunCli(logs, {"--dir", downloads.Path(), "--checksum", "sha-256=" + sha256, url}, &err),
              0)
        << err;
    EXPECT_NE(err.find("Checksum verified: sha-256"), std::string::npos) << err;

    const std::string wrong(64, 'c');
    std::string out;
    EXPECT_EQ(RunCli(logs, {"--dir", downloads.Path(), "--checksum", "sha-256=" + wrong, url}, &err,
                     &out),
              1)
        << err;
    EXPECT_NE(err.find("Checksum mismatch (expected sha-256=" + wrong + ", got " + sha256 + ")"),
              std::string::npos)
        << err;
    EXPECT_EQ(out.find("Completed"), std::string::npos) << out;
    EXPECT_TRUE(ReadFile(downloads.File("done.bin")) == file.body);
    // The probes' first bytes only, never the file again.
    EXPECT_LT(server.BodyBytesSent("/done.bin") - sent, 1024);
    EXPECT_EQ(ListFolder(downloads.Path()), std::vector<std::string>{"done.bin"});
}

// Names from the URL and from the server of 247 to 255 bytes are cut so every companion fits:
// the download runs in parts, and the file the Completed line names is the one on disk.
TEST(CliNames, LongNamesAreCutAndTheCompletedLineNamesTheFileOnDisk) {
    TempDir logs;
    testing::FaultServer server;
    FaultBehaviour plain;
    plain.body = testing::MakeBytes(2 * 1024 * 1024, 42);
    for (const size_t length : {247u, 251u, 255u}) {
        SCOPED_TRACE(length);
        TempDir downloads;
        const size_t budget = TargetNameBudget(downloads.Path());
        const std::string fromUrl = std::string(length - 4, 'u') + ".bin";
        const std::string fromServer = std::string(length - 4, 's') + ".bin";
        server.Set("/" + fromUrl, plain);
        FaultBehaviour named = plain;
        named.extraHeaders = {"Content-Disposition: attachment; filename=\"" + fromServer + "\""};
        server.Set("/get", named);

        std::string err;
        std::string out;
        ASSERT_EQ(RunCli(logs, {"--dir", downloads.Path(), server.Url("/" + fromUrl)}, &err, &out), 0)
            << err;
        const std::string cutUrl = std::string(std::min(length, budget) - 4, 'u') + ".bin";
        EXPECT_EQ(CompletedTarget(out), downloads.File(cutUrl)) << out;
        EXPECT_TRUE(ReadFile(downloads.File(cutUrl)) == plain.body);

        ASSERT_EQ(RunCli(logs, {"--dir", downloads.Path(), server.Url("/get")}, &err, &out), 0) << err;
        const std::string cutServer = std::string(std::min(length, budget) - 4, 's') + ".bin";
        EXPECT_EQ(CompletedTarget(out), downloads.File(cutServer)) << out;
        EXPECT_TRUE(ReadFile(downloads.File(cutServer)) == plain.body);
        EXPECT_EQ(ListFolder(downloads.Path()), (std::vector<std::string>{cutServer, cutUrl}));
    }
}

// Two different URLs naming the same file, started at the same instant, end with two files;
// neither is told that another run downloads it.
TEST(CliNames, TwoUrlsStartedTogetherEndWithTwoFiles) {
    TempDir logs;
    testing::FaultServer server;
    FaultBehaviour first;
    first.body = testing::MakeBytes(1024 * 1024, 43);
    // A slow first answer keeps both starts inside each other's naming.
    first.headerDelayMs = 200;
    FaultBehaviour second = first;
    second.body = testing::MakeBytes(900 * 1024, 44);
    server.Set("/a/report.bin", first);
    server.Set("/b/report.bin", second);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        TempDir downloads;
        CliRun runs[2] = {StartCli(logs, {"--dir", downloads.Path(), server.Url("/a/report.bin")}),
                          StartCli(logs, {"--dir", downloads.Path(), server.Url("/b/report.bin")})};
        for (CliRun& run : runs) {
            EXPECT_EQ(WaitCli(run), 0) << ReadText(run.err);
            EXPECT_EQ(ReadText(run.err).find("Already being downloaded"), std::string::npos);
        }
        ASSERT_EQ(ListFolder(downloads.Path()),
                  (std::vector<std::string>{"report.1.bin", "report.bin"}));
        const std::vector<char> plain = ReadFile(downloads.File("report.bin"));
        const std::vector<char> numbered = ReadFile(downloads.File("report.1.bin"));
        EXPECT_TRUE((plain == first.body && numbered == second.body) ||
                    (plain == second.body && numbered == first.body));
        // Each run's Completed line names the file it wrote.
        for (CliRun& run : runs) {
            const std::string target = CompletedTarget(ReadText(run.out));
            EXPECT_TRUE(target == downloads.File("report.bin") ||
                        target == downloads.File("report.1.bin"))
                << target;
        }
        EXPECT_NE(CompletedTarget(ReadText(runs[0].out)), CompletedTarget(ReadText(runs[1].out)));
    }
}

// A read-only folder says so at the add; nothing is asked and nothing fetched.
TEST(CliNames, AReadOnlyFolderSaysSo) {
    TempDir downloads;
    TempDir logs;
    testing::ReadOnlyFolder readOnly(downloads.Path());
    if (!readOnly.Made()) GTEST_SKIP() << "no way to make a read-only folder here";
    testing::FaultServer server;
    FaultBehaviour file;
    file.body = testing::MakeBytes(1000, 45);
    server.Set("/x.bin", file);
    std::string err;
    EXPECT_EQ(RunCli(logs, {"--dir", downloads.Path(), server.Url("/x.bin")}, &err), 1);
    EXPECT_NE(err.find("The download folder is read-only: " + downloads.Path()), std::string::npos)
        << err;
    EXPECT_EQ(err.find("no usable file name"), std::string::npos) << err;
    EXPECT_EQ(server.RequestCount("/x.bin"), 0);
}

// A 401 says the server refused the credentials; a URL typed in is not told about a browser's
// cookies.
TEST(CliNames, A401SaysTheCredentialsWereRefused) {
    TempDir downloads;
    TempDir logs;
    testing::FaultServer server;
    FaultBehaviour locked;
    locked.body = testing::MakeBytes(300 * 1024, 46);
    locked.requireBasicAuth = "user:right";
    server.Set("/locked.bin", locked);
    const std::string port = std::to_string(server.Port());
    // The settings' credentials, and the URL's own.
    for (const std::string& url :
         {server.Url("/locked.bin"), "http://user:wrong@127.0.0.1:" + port + "/locked.bin"}) {
        SCOPED_TRACE(url);
        std::string err;
        std::string out;
        EXPECT_EQ(RunCli(logs, {"--dir", downloads.Path(), url}, &err, &out), 1);
        EXPECT_NE(err.find("401 Unauthorized: the server refused the credentials"),
                  std::string::npos)
            << err;
        EXPECT_EQ(err.find("browser"), std::string::npos) << err;
        EXPECT_EQ(out.find("Completed"), std::string::npos) << out;
    }
}

// An FTP server's refusal is told in its own words.
TEST(CliNames, AnFtpRefusalGivesTheServersReply) {
    TempDir served;
    TempDir downloads;
    TempDir logs;
    testing::FtpServer ftp(served.Path());
    std::string err;
    std::string out;
    EXPECT_EQ(RunCli(logs, {"--dir", downloads.Path(), ftp.Url("/missing.bin")}, &err, &out), 1);
    EXPECT_NE(err.find("tolvane-cli: 550 "), std::string::npos) << err;
    EXPECT_NE(out.find("Error: 550 "), std::string::npos) << out;
    EXPECT_EQ(err.find("Unable to download this file"), std::string::npos) << err;
}

}  // namespace
}  // namespace tolvane
