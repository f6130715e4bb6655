// One start plan per start: the same credentials on every request to the URL's host, no password
// in any file or attribute, and URLs longer than any fixed field.

#include "engine/scheduler.h"

#include <sys/xattr.h>

#include <cstring>

#include <gtest/gtest.h>

#include "engine/state/start_plan.h"
#include "platform/origin_attribute.h"
#include "platform/trace.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::EngineHarness;
using testing::FaultBehaviour;
using testing::ReadFile;
using testing::RecordedRequest;
using testing::TempDir;
using testing::WaitUntil;

constexpr const char* kPassword = "s3cret";

bool Holds(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// Every file in folder, its bytes and its extended attributes' values, as one text.
std::string EverythingStored(const std::string& folder) {
    std::string all;
    for (const std::string& name : testing::ListFolder(folder)) {
        const std::string path = folder + "/" + name;
        const std::vector<char> bytes = ReadFile(path);
        all.append(bytes.begin(), bytes.end());
        char names[4096];
        const ssize_t length = listxattr(path.c_str(), names, sizeof names);
        for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(strlen(names + at)) + 1) {
            char value[4096];
            const ssize_t n = getxattr(path.c_str(), names + at, value, sizeof value);
            if (n > 0) all.append(value, static_cast<size_t>(n));
        }
    }
    return all;
}

// Downloads url into target through the scheduler; true when the entry completed.
bool Download(EngineHarness& h, const std::string& url, const std::string& target) {
    h.queue.Insert(0, url, target);
    LaunchScheduler(h.engine);
    return WaitUntil([&] { return testing::FirstEntryEnded(h, DownloadState::Completed); }, 60s);
}

TEST(StartPlan, CredentialsComeFromTheUrlFirstThenTheSettingsForTheWebOnly) {
    const struct {
        const char* url;
        const char* settingsUser;
        const char* user;  // offered
        const char* password;
        const char* origin;
    } cases[] = {
        {"http://ana:s3cret@h/f", "bo", "ana", "s3cret", "http://h/f"},
        {"http://h/f", "bo", "bo", "pw", "http://h/f"},
        {"https://h:8443/f?x@y", "bo", "bo", "pw", "https://h:8443/f?x@y"},
        {"ftp://h/f", "bo", "", "", "ftp://h/f"},
        {"ftp://me:x@h/f", "bo", "me", "x", "ftp://h/f"},
        {"http://h/f", "", "", "", "http://h/f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const std::shared_ptr<const StartPlan> plan =
            MakeStartPlan(c.url, "/t", c.settingsUser, "pw");
        ASSERT_TRUE(plan->parsed);
        EXPECT_EQ(plan->request.userName, c.user);
        EXPECT_EQ(plan->request.password, c.password);
        EXPECT_EQ(plan->originUrl, c.origin);
        EXPECT_EQ(plan->queuedUrl, c.url);
    }
}

// A server that asks gets the same credentials on the probe and on every part, whether they come
// from the URL or from the settings, and nothing the download leaves behind holds the password.
TEST(StartPlan, EveryRequestOfAStartOffersTheSameCredentials) {
    const std::vector<char> body = testing::MakeBytes(1600000, 61);
    for (bool inUrl : {true, false}) {
        SCOPED_TRACE(inUrl ? "credentials in the URL" : "credentials in the settings");
        testing::FaultServer server;
        FaultBehaviour b;
        b.body = body;
        b.requireBasicAuth = std::string("ana:") + kPassword;
        server.Set("/f.bin", b);
        TempDir downloads;
        EngineHarness h;
        TraceCapture trace;
        h.engine.access.userName = inUrl ? "" : "ana";
        h.engine.access.password = inUrl ? "" : kPassword;
        const std::string plain = server.Url("/f.bin");
        const std::string url =
            inUrl ? "http://ana:" + std::string(kPassword) + "@" + plain.substr(7) : plain;
        const std::string target = downloads.File("f.bin");
        ASSERT_TRUE(Download(h, url, target)) << trace.Text();
        EXPECT_EQ(ReadFile(target), body);

        // Each request was asked once without credentials and then answered with them.
        std::vector<std::string> authorized;
        int parts = 0;
        for (const RecordedRequest& r : server.Requests()) {
            std::optional<std::string> header = r.Header("Authorization");
            if (!header) continue;
            authorized.push_back(*header);
            std::optional<std::pair<int64_t, int64_t>> range = r.Range();
            // A part's request runs to the part's end (the first part's begins after the bytes
            // the probe's answer brought).
            if (range && range->second != -1 && (range->second + 1) % 200000 == 0) ++parts;
        }
        ASSERT_GE(authorized.size(), 2u + kPartCount);  // probe, range test, parts
        for (const std::string& header : authorized) EXPECT_EQ(header, authorized.front());
        EXPECT_EQ(parts, kPartCount);

        std::string origin;
        ASSERT_EQ(ReadOriginUrl(target, origin), OriginStatus::Recorded);
        EXPECT_EQ(origin, plain);
        EXPECT_FALSE(Holds(EverythingStored(downloads.Path()), kPassword));
        EXPECT_FALSE(Holds(trace.Text(), kPassword));
    }
}

// Signed addresses run long: a 1500-byte URL goes through the probe and eight parts.
TEST(StartPlan, AFifteenHundredByteUrlDownloadsInParts) {
    testing::FaultServer server;
    std::string path = "/f.bin?sig=";
    const std::string head = server.Url("");
    path.append(1500 - head.size() - path.size(), 'q');
    const std::string url = server.Url(path);
    ASSERT_EQ(url.size(), 1500u);
    FaultBehaviour b;
    b.body = testing::MakeBytes(1200000, 62);
    server.Set(path, b);
    TempDir downloads;
    EngineHarness h;
    TraceCapture trace;
    const std::string target = downloads.File("f.bin");
    ASSERT_TRUE(Download(h, url, target)) << trace.Text();
    EXPECT_EQ(ReadFile(target), b.body);
    EXPECT_EQ(h.queue.Resumable(0), 1);  // in parts, not over one connection
    EXPECT_EQ(server.RequestCount(path), 2 + kPartCount);
}

}  // namespace
}  // namespace tolvane
