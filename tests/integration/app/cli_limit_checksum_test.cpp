// tolvane-cli under a speed limit and with checksums: real downloads from servers on 127.0.0.1.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/digest.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/integration/app/cli_process.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::FaultBehaviour;
using testing::ReadFile;
using testing::ReadText;
using testing::RunCli;
using testing::TempDir;

std::string Sha256Of(const std::vector<char>& bytes, const TempDir& scratch) {
    const std::string path = scratch.File("hash-me");
    testing::WriteFile(path, bytes);
    return HashFile(path, DigestAlgorithm::kSha256).value_or("");
}

std::string HexToBase64(const std::string& hex) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int held = 0;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bits = (bits << 8) | static_cast<uint32_t>(std::stoul(hex.substr(i, 2), nullptr, 16));
        held += 8;
        while (held >= 6) {
            held -= 6;
            out += kAlphabet[(bits >> held) & 63];
        }
    }
    if (held > 0) out += kAlphabet[(bits << (6 - held)) & 63];
    while (out.size() % 4 != 0) out += '=';
    return out;
}

// A 2 MiB file under a 1 MiB/s limit, over eight connections and over one: the bytes arrive
// whole, never faster than the limit allows (plus what it lets through at once: 100 ms of slack
// and one step per connection), and not far slower either. The lower bound on the time cannot
// fail on a slow machine; the upper one is four times the expected time.
TEST(CliLimit, HoldsOverEightConnectionsAndOne) {
    constexpr int64_t kSize = 2 * 1024 * 1024;
    constexpr int64_t kRate = 1024 * 1024;
    TempDir served;
    const std::vector<char> body = testing::MakeBytes(kSize, 91);
    testing::WriteFile(served.File("limited.bin"), body);
    testing::NginxServer nginx(served.Path());
    testing::FaultServer fault;
    FaultBehaviour noRanges;
    noRanges.body = body;
    noRanges.honourRanges = false;
    fault.Set("/limited.bin", noRanges);

    for (const std::string& url : {nginx.Url("/limited.bin"), fault.Url("/limited.bin")}) {
        TempDir downloads;
        TempDir logs;
        std::string err;
        const auto began = std::chrono::steady_clock::now();
        ASSERT_EQ(RunCli(logs, {"--dir", downloads.Path(), "--limit-rate", "1M", url}, &err), 0)
            << url << ": " << err;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        EXPECT_TRUE(ReadFile(downloads.File("limited.bin")) == body) << url;
        const double allowance = 0.1 * kRate + 8.0 * (kRate / 50);
        EXPECT_GE(seconds, (kSize - allowance) / kRate) << url;
        EXPECT_LE(seconds, 4.0 * kSize / kRate) << url;
    }
}

// A limit lowered to a crawl and then lifted through --limit-file, rewritten in place or
// replaced by a new file renamed over it: the download, which would take over a minute at the
// first rate, ends soon after the change.
TEST(CliLimit, ChangesWhileRunningThroughTheLimitFile) {
    for (const bool renamed : {false, true}) {
        SCOPED_TRACE(renamed ? "renamed over" : "rewritten in place");
        TempDir served;
        TempDir downloads;
        TempDir logs;
        const std::vector<char> body = testing::MakeBytes(2 * 1024 * 1024, 92);
        testing::WriteFile(served.File("slow.bin"), body);
        testing::NginxServer nginx(served.Path());
        const std::string limitFile = logs.File("limit");
        testing::WriteFile(limitFile, std::string("32K\n"));

        testing::CliRun run = testing::StartCli(
            logs, {"--dir", downloads.Path(), "--limit-file", limitFile, nginx.Url("/slow.bin")});
        std::this_thread::sleep_for(1500ms);
        if (renamed) {
            testing::WriteFile(logs.File("limit.new"), std::string("0\n"));
            ASSERT_EQ(rename(logs.File("limit.new").c_str(), limitFile.c_str()), 0);
        } else {
            testing::WriteFile(limitFile, std::string("0\n"));
        }
        EXPECT_EQ(testing::WaitCli(run, 30s), 0) << ReadText(run.err);
        EXPECT_TRUE(ReadFile(downloads.File("slow.bin")) == body);
    }
}

TEST(CliChecksum, GivenChecksumMatchesOrEndsInError) {
    TempDir served;
    TempDir logs;
    const std::vector<char> body = testing::MakeBytes(600000, 93);
    testing::WriteFile(served.File("given.bin"), body);
    testing::NginxServer nginx(served.Path());
    const std::string sha256 = Sha256Of(body, logs);

    TempDir good;
    std::string err;
    ASSERT_EQ(RunCli(logs, {"--dir", good.Path(), "--checksum", "sha-256=" + sha256,
                            nginx.Url("/given.bin")},
                     &err),
              0)
        << err;
    EXPECT_NE(err.find("Checksum verified: sha-256"), std::string::npos) << err;
    EXPECT_TRUE(ReadFile(good.File("given.bin")) == body);

    // A wrong one: an error naming both values; the bytes stay beside the target's name, never
    // under it, and the run ends instead of fetching again.
    const std::string wrong(64, 'a');
    TempDir bad;
    ASSERT_EQ(RunCli(logs, {"--dir", bad.Path(), "--checksum", wrong, nginx.Url("/given.bin")}, &err),
              1)
        << err;
    EXPECT_NE(err.find("Checksum mismatch (expected sha-256=" + wrong + ", got " + sha256 + ")"),
              std::string::npos)
        << err;
    EXPECT_FALSE(testing::FileExists(bad.File("given.bin")));
    EXPECT_TRUE(ReadFile(bad.File("given.bin.part")) == body);
}

// The server announces the file's checksum when asked; a file that does not match it is an
// error, one that does is completed and says so in the trace.
TEST(CliChecksum, ReprDigestFromTheServerIsChecked) {
    TempDir logs;
    const std::vector<char> body = testing::MakeBytes(300000, 94);
    const std::string sha256 = Sha256Of(body, logs);
    testing::FaultServer fault;
    FaultBehaviour announced;
    announced.body = body;
    announced.extraHeaders = {"Repr-Digest: sha-256=:" + HexToBase64(sha256) + ":"};
    fault.Set("/announced.bin", announced);
    FaultBehaviour lying = announced;
    lying.extraHeaders = {"Repr-Digest: sha-256=:" + HexToBase64(std::string(64, '0')) + ":"};
    fault.Set("/lying.bin", lying);

    TempDir downloads;
    const std::string trace = logs.File("trace");
    std::string err;
    ASSERT_EQ(RunCli(logs, {"--dir", downloads.Path(), "--debug-log", trace,
                            fault.Url("/announced.bin")},
                     &err),
              0)
        << err;
    EXPECT_TRUE(ReadFile(downloads.File("announced.bin")) == body);
    EXPECT_NE(ReadText(trace).find("Checksum verified: sha-256"), std::string::npos);
    const auto requests = fault.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().Header("Want-Repr-Digest"), "sha-256=5, sha-512=3");

    ASSERT_EQ(RunCli(logs, {"--dir", downloads.Path(), fault.Url("/lying.bin")}, &err), 1) << err;
    EXPECT_NE(err.find("Checksum mismatch (expected sha-256=" + std::string(64, '0') + ", got " +
                       sha256 + ")"),
              std::string::npos)
        << err;
    // The bytes stay beside the target's name, not under it.
    EXPECT_FALSE(testing::FileExists(downloads.File("lying.bin")));
    EXPECT_TRUE(ReadFile(downloads.File("lying.bin.part")) == body);
}

TEST(CliChecksum, BadValuesAreUsageErrors) {
    TempDir logs;
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--limit-rate", "lots", "http://127.0.0.1:9/x"}, "--limit-rate: rate 'lots'"},
        {{"--checksum", "sha-256=12", "http://127.0.0.1:9/x"}, "--checksum: sha-256 checksum needs 64"},
    };
    for (const auto& [args, named] : cases) {
        std::string err;
        EXPECT_EQ(RunCli(logs, args, &err), 2) << named;
        EXPECT_NE(err.find(named), std::string::npos) << err;
    }
}

}  // namespace
}  // namespace tolvane
