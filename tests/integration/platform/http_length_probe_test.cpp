// The body length a plain GET delivers, learnt from the final headers alone.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/http/client.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane::http {
namespace {

using testing::FaultBehaviour;
using testing::FaultServer;
using testing::MakeBytes;

TEST(ProbeBodyLength, GivesTheLengthOfTheFinalAnswer) {
    testing::TempDir root;
    testing::WriteFile(root.File("file.bin"), MakeBytes(777777, 2));
    testing::WriteFile(root.File("empty.bin"), std::string());
    testing::NginxServer nginx(root.Path());
    EXPECT_EQ(ProbeBodyLength(nginx.Url("/file.bin")), 777777);
    EXPECT_EQ(ProbeBodyLength(nginx.Url("/empty.bin")), std::nullopt);
    EXPECT_EQ(ProbeBodyLength(nginx.Url("/missing.bin")), std::nullopt);

    FaultServer server;
    FaultBehaviour redirect;
    redirect.redirectTo = nginx.Url("/file.bin");
    server.Set("/moved", redirect);
    EXPECT_EQ(ProbeBodyLength(server.Url("/moved")), 777777);
}

TEST(ProbeBodyLength, FailsWhenTheLengthIsUnknown) {
    FaultServer server;
    FaultBehaviour chunked;
    chunked.body = MakeBytes(50000, 1);
    chunked.chunked = true;
    server.Set("/chunked", chunked);
    FaultBehaviour unsized;
    unsized.body = MakeBytes(50000, 1);
    unsized.sendContentLength = false;
    server.Set("/unsized", unsized);
    FaultBehaviour refused;
    refused.body = MakeBytes(50000, 1);
    refused.status = 503;
    refused.rangeStatus = 503;  // the probe asks for its first byte
    server.Set("/refused", refused);

    EXPECT_EQ(ProbeBodyLength(server.Url("/chunked")), std::nullopt);
    EXPECT_EQ(ProbeBodyLength(server.Url("/unsized")), std::nullopt);
    EXPECT_EQ(ProbeBodyLength(server.Url("/refused")), std::nullopt);
    EXPECT_THROW(ProbeBodyLength("not a url"), HttpError);
    EXPECT_THROW(ProbeBodyLength("gopher://127.0.0.1/x"), HttpError);

    // A port nobody listens on: take the fault server's and stop it.
    std::string gone;
    {
        FaultServer closed;
        gone = closed.Url("/x");
    }
    EXPECT_THROW(ProbeBodyLength(gone), HttpError);
}

TEST(ProbeBodyLength, DoesNotDownloadTheBody) {
    constexpr int64_t kSize = 16 * 1024 * 1024;
    FaultServer server;
    FaultBehaviour big;
    big.body = MakeBytes(kSize, 6);
    big.throttleBytesPerSec = 1024 * 1024;  // sixteen seconds for the whole body
    server.Set("/big", big);

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ProbeBodyLength(server.Url("/big")), kSize);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(server.BodyBytesSent("/big"), 512 * 1024);
}

// Checks that read only the headers (Body::kSkip) must not cost the server the body, even when
// it could push it as fast as the loopback takes it and the caller holds the answer open for a
// while, as the probe does with its range checks.
TEST(ProbeBodyLength, ChecksThatSkipTheBodyCostTheServerLittle) {
    constexpr int64_t kSize = 32 * 1024 * 1024;
    FaultServer server;
    FaultBehaviour big;
    big.body = MakeBytes(kSize, 8);
    const struct {
        const char* path;
        std::function<void(Session&, const std::string& path)> check;
    } cases[] = {
        {"/request-with-an-open-range",
         [&](Session& session, const std::string& path) {
             auto connection = session.Connect("127.0.0.1", server.Port(), "", "");
             auto request = connection->OpenRequest(path, Body::kSkip);
             request->AddHeader("Range: bytes=0-");
             request->Send();
             EXPECT_EQ(request->StatusCode(), 206);
             EXPECT_EQ(request->ContentLength(), kSize);
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             request->Close();
         }},
        {"/url-stream",
         [&](Session& session, const std::string& path) {
             auto stream = session.OpenUrl(server.Url(path), Body::kSkip);
             EXPECT_EQ(stream->StatusCode(), 200);
             EXPECT_EQ(stream->ContentLength(), kSize);
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             stream->Close();
         }},
        {"/length-probe",
         [&](Session& session, const std::string& path) {
             EXPECT_EQ(session.ProbeBodyLength(server.Url(path)), kSize);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        server.Set(c.path, big);
        Session session;
        c.check(session, c.path);
        // The server has counted all it wrote once it has seen the connection close.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (server.OpenConnections() > 0 && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(server.OpenConnections(), 0);
        EXPECT_LT(server.BodyBytesSent(c.path), 256 * 1024);
    }
}

}  // namespace
}  // namespace tolvane::http
