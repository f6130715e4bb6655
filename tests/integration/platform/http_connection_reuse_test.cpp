// Connections kept between requests, as nginx's connection log shows them: requests one after
// another go out on one connection, requests at the same time on one each, TLS sessions are
// resumed, and a connection whose answer was cut off or aborted is never used again.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/http/client.h"
#include "platform/http/content_range.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_certificate.h"
#include "tests/integration/platform/http_read_all.h"

namespace tolvane::http {
namespace {

using testing::LoggedRequest;
using testing::MakeBytes;
using testing::NginxServer;
using testing::ReadAll;
using testing::TempDir;

class ConnectionReuse : public ::testing::Test {
protected:
    ConnectionReuse() { testing::WriteFile(root.File("data.bin"), data); }

    std::shared_ptr<Request> Open(Connection& connection, Body body = Body::kRead,
                                  const std::string& range = "") {
        std::shared_ptr<Request> request = connection.OpenRequest("/data.bin", body);
        EXPECT_TRUE(request);
        if (!range.empty()) request->AddHeader(range);
        return request;
    }

    // The whole asked range, read and checked against the file.
    void ReadRange(Connection& connection, int64_t from, int64_t to) {
        auto request = Open(connection, Body::kRead,
                            "Range: bytes=" + std::to_string(from) + "-" + std::to_string(to));
        request->Send();
        ASSERT_EQ(request->StatusCode(), 206);
        EXPECT_TRUE(ReadAll(*request) ==
                    std::vector<char>(data.begin() + from, data.begin() + to + 1));
        request->Close();
        EXPECT_TRUE(request->LeftConnection());
    }

    TempDir root;
    std::vector<char> data = MakeBytes(3 * 1024 * 1024 + 17, 41);
};

// The first-byte probe and a HEAD are taken whole, so the range requests after them go out on
// the same connection, as does a request of another session of the process; each says it left
// its connection.
TEST_F(ConnectionReuse, RequestsOneAfterAnotherShareOneConnection) {
    NginxServer nginx(root.Path());
    Session session;
    auto connection = session.Connect("127.0.0.1", nginx.Port(), "", "");

    auto probe = Open(*connection, Body::kSkip, kFirstByteRange);
    probe->Send();
    EXPECT_EQ(probe->StatusCode(), 206);
    probe->Close();
    EXPECT_TRUE(probe->LeftConnection());
    auto head = Open(*connection, Body::kNone, "Range: bytes=1000-1999");
    head->Send();
    EXPECT_EQ(head->StatusCode(), 206);
    head->Close();
    EXPECT_TRUE(head->LeftConnection());
    ReadRange(*connection, 0, 99999);
    ReadRange(*connection, 100000, static_cast<int64_t>(data.size()) - 1);
    Session other;
    ReadRange(*other.Connect("127.0.0.1", nginx.Port(), "", ""), 5, 6);

    const std::vector<LoggedRequest> requests = nginx.ConnectionRequests();
    ASSERT_EQ(requests.size(), 5u) << nginx.ConnectionLog();
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].connection, requests[0].connection) << nginx.ConnectionLog();
        EXPECT_EQ(requests[i].onConnection, static_cast<long>(i + 1)) << nginx.ConnectionLog();
    }
}

// Requests at the same time never share a connection; afterwards both connections are kept
// and carry the next requests, however many came before.
TEST_F(ConnectionReuse, ConcurrentRequestsGetAConnectionEachAndBothAreKept) {
    NginxServer nginx(root.Path());
    Session session;
    auto connection = session.Connect("127.0.0.1", nginx.Port(), "", "");
    for (int round = 0; round < 3; ++round) {
        auto first = Open(*connection, Body::kRead, "Range: bytes=0-999999");
        auto second = Open(*connection, Body::kRead, "Range: bytes=1000000-1999999");
        first->Send();
        second->Send();
        EXPECT_TRUE(ReadAll(*first) == std::vector<char>(data.begin(), data.begin() + 1000000));
        EXPECT_TRUE(ReadAll(*second) ==
                    std::vector<char>(data.begin() + 1000000, data.begin() + 2000000));
        first->Close();
        second->Close();
    }
    const std::vector<LoggedRequest> requests = nginx.ConnectionRequests();
    ASSERT_EQ(requests.size(), 6u) << nginx.ConnectionLog();
    EXPECT_EQ(ConnectionsOf(requests).size(), 2u) << nginx.ConnectionLog();
    EXPECT_NE(requests[0].connection, requests[1].connection) << nginx.ConnectionLog();
}

// Whatever was left unread on a connection would be taken for the next answer: a request cut
// off at its headers, closed with its body half read, or aborted leaves its connection closed,
// and says so.
TEST_F(ConnectionReuse, AConnectionLeftMidAnswerIsNeverUsedAgain) {
    struct Case {
        const char* name;
        void (*leave)(Request& request);
    } cases[] = {
        {"headers only, body not taken",
         [](Request&) {}},
        {"closed with the body half read",
         [](Request& request) {
             std::vector<char> block(64 * 1024);
             EXPECT_GT(request.Read(block.data(), block.size()), 0u);
         }},
        {"aborted while reading",
         [](Request& request) {
             std::vector<char> block(64 * 1024);
             EXPECT_GT(request.Read(block.data(), block.size()), 0u);
             request.Abort();
             EXPECT_THROW(request.Read(block.data(), block.size()), HttpError);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NginxServer nginx(root.Path());
        Session session;
        auto connection = session.Connect("127.0.0.1", nginx.Port(), "", "");
        const bool headersOnly = std::string(c.name).rfind("headers only", 0) == 0;
        auto request = Open(*connection, headersOnly ? Body::kSkip : Body::kRead);
        request->Send();
        ASSERT_EQ(request->StatusCode(), 200);
        c.leave(*request);
        request->Close();
        EXPECT_FALSE(request->LeftConnection());
        ReadRange(*connection, 10, 20);

        const std::vector<LoggedRequest> requests = nginx.ConnectionRequests();
        ASSERT_EQ(requests.size(), 2u) << nginx.ConnectionLog();
        EXPECT_NE(requests[1].connection, requests[0].connection) << nginx.ConnectionLog();
        EXPECT_EQ(requests[1].onConnection, 1) << nginx.ConnectionLog();
    }
}

// Over HTTPS the kept connection needs no new handshake, and a second connection opened while
// the first is busy resumes the TLS session the first one made.
TEST_F(ConnectionReuse, HttpsKeepsTheConnectionAndResumesTheSession) {
    TempDir certs;
    const testing::TestCertificate certificate =
        testing::MakeSelfSignedCertificate(certs.Path(), "local", "IP:127.0.0.1");
    NginxServer nginx(root.Path(), "", testing::NginxTls{certificate.certificate, certificate.key});
    ClientOptions options;
    options.caFile = certificate.certificate;
    Session session(options);
    auto connection = session.Connect("127.0.0.1", nginx.Port(), "", "", true);

    auto probe = Open(*connection, Body::kSkip, kFirstByteRange);
    probe->Send();
    probe->Close();
    auto busy = Open(*connection, Body::kRead, "Range: bytes=0-999999");
    busy->Send();
    ReadRange(*connection, 2000000, 2999999);
    EXPECT_TRUE(ReadAll(*busy) == std::vector<char>(data.begin(), data.begin() + 1000000));
    busy->Close();

    const std::vector<LoggedRequest> requests = nginx.ConnectionRequests();
    ASSERT_EQ(requests.size(), 3u) << nginx.ConnectionLog();
    auto asked = [&](const std::string& range) {
        for (const LoggedRequest& request : requests) {
            if (request.range == range) return request;
        }
        ADD_FAILURE() << range << " not in\n" << nginx.ConnectionLog();
        return LoggedRequest{};
    };
    const LoggedRequest first = asked("bytes=0-0");
    const LoggedRequest kept = asked("bytes=0-999999");
    const LoggedRequest beside = asked("bytes=2000000-2999999");
    EXPECT_FALSE(first.resumedTls) << nginx.ConnectionLog();
    EXPECT_EQ(kept.connection, first.connection) << nginx.ConnectionLog();
    EXPECT_EQ(kept.onConnection, 2) << nginx.ConnectionLog();
    EXPECT_NE(beside.connection, first.connection) << nginx.ConnectionLog();
    EXPECT_TRUE(beside.resumedTls) << nginx.ConnectionLog();
}

}  // namespace
}  // namespace tolvane::http
