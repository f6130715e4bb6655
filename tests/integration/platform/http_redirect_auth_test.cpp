// Redirects and credentials, checked on the wire through the fault server's request log.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/http/client.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/integration/platform/http_read_all.h"

namespace tolvane::http {
namespace {

using testing::FaultBehaviour;
using testing::FaultServer;
using testing::MakeBytes;
using testing::ReadAll;
using testing::RecordedRequest;

std::vector<RecordedRequest> RequestsTo(const FaultServer& server, const std::string& path) {
    std::vector<RecordedRequest> found;
    for (const RecordedRequest& request : server.Requests()) {
        if (request.path == path) found.push_back(request);
    }
    return found;
}

class HttpRedirectTest : public ::testing::Test {
protected:
    // /hop0 -> /hop1 -> ... -> /hop10 -> /end: eleven redirects from /hop0, ten from /hop1.
    // Every other hop is absolute, on the other name of the same server.
    HttpRedirectTest() {
        for (int i = 0; i <= 10; ++i) {
            FaultBehaviour hop;
            std::string next = i == 10 ? "/end" : "/hop" + std::to_string(i + 1);
            hop.redirectTo =
                i % 2 ? next : "http://localhost:" + std::to_string(server.Port()) + next;
            server.Set("/hop" + std::to_string(i), hop);
        }
        FaultBehaviour end;
        end.body = body;
        server.Set("/end", end);
    }

    FaultServer server;
    std::vector<char> body = MakeBytes(100000, 3);
};

TEST_F(HttpRedirectTest, TenHopsAreFollowedAndTheFinalResponseIsReported) {
    Session session;
    auto connection = session.Connect("127.0.0.1", server.Port(), "", "");
    auto request = connection->OpenRequest("/hop1");
    request->Send();
    EXPECT_EQ(request->StatusCode(), 200);
    EXPECT_EQ(request->ContentLength(), static_cast<int64_t>(body.size()));
    EXPECT_FALSE(request->Header("Location"));
    EXPECT_EQ(request->RawHeaders().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_EQ(ReadAll(*request), body);

    auto stream = session.OpenUrl(server.Url("/hop1"));
    EXPECT_EQ(stream->StatusCode(), 200);
    EXPECT_EQ(ReadAll(*stream), body);
    EXPECT_EQ(server.RequestCount("/end"), 2);
}

TEST_F(HttpRedirectTest, AnEleventhHopFails) {
    Session session;
    auto connection = session.Connect("127.0.0.1", server.Port(), "", "");
    auto request = connection->OpenRequest("/hop0");
    EXPECT_THROW(request->Send(), HttpError);
    EXPECT_THROW(session.OpenUrl(server.Url("/hop0")), HttpError);
    EXPECT_EQ(server.RequestCount("/end"), 0);
}

class HttpAuthTest : public ::testing::Test {
protected:
    HttpAuthTest() {
        FaultBehaviour secret;
        secret.body = body;
        secret.requireBasicAuth = "u:p w";
        server.Set("/secret", secret);
        FaultBehaviour away = secret;
        away.redirectTo = "http://localhost:" + std::to_string(server.Port()) + "/elsewhere";
        server.Set("/away", away);
        server.Set("/elsewhere", secret);
    }

    FaultServer server;
    std::vector<char> body = MakeBytes(5000, 4);
};

TEST_F(HttpAuthTest, CredentialsGoOnlyToAChallengingServer) {
    Session session;
    auto connection = session.Connect("127.0.0.1", server.Port(), "u", "p w");
    auto request = connection->OpenRequest("/secret");
    request->Send();
    EXPECT_EQ(request->StatusCode(), 200);
    EXPECT_EQ(ReadAll(*request), body);

    // The same through credentials written into the URL.
    auto stream = session.OpenUrl("http://u:p%20w@127.0.0.1:" + std::to_string(server.Port()) +
                                  "/secret");
    EXPECT_EQ(ReadAll(*stream), body);

    std::vector<RecordedRequest> seen = RequestsTo(server, "/secret");
    ASSERT_EQ(seen.size(), 4u);
    for (size_t i = 0; i < seen.size(); i += 2) {
        EXPECT_FALSE(seen[i].Header("Authorization")) << "sent before the challenge";
        EXPECT_EQ(seen[i + 1].Header("Authorization"), "Basic dTpwIHc=");
        EXPECT_EQ(seen[i].Header("User-Agent"), "Tolvane/" + std::string(TOLVANE_TEST_VERSION));
        EXPECT_FALSE(seen[i].Header("Accept-Encoding"));
    }
}

TEST_F(HttpAuthTest, WithoutCredentialsTheChallengeIsTheAnswer) {
    Session session;
    auto connection = session.Connect("127.0.0.1", server.Port(), "", "");
    auto request = connection->OpenRequest("/secret");
    request->Send();
    EXPECT_EQ(request->StatusCode(), 401);
    EXPECT_THROW(session.OpenUrl(server.Url("/secret")), HttpError);

    auto wrong = session.Connect("127.0.0.1", server.Port(), "u", "wrong");
    auto refused = wrong->OpenRequest("/secret");
    refused->Send();
    EXPECT_EQ(refused->StatusCode(), 401);
}

TEST_F(HttpAuthTest, CredentialsNeverFollowARedirectToAnotherHost) {
    Session session;
    auto connection = session.Connect("127.0.0.1", server.Port(), "u", "p w");
    auto request = connection->OpenRequest("/away");
    request->Send();
    EXPECT_EQ(request->StatusCode(), 401);
    EXPECT_THROW(session.OpenUrl("http://u:p%20w@127.0.0.1:" + std::to_string(server.Port()) +
                                 "/away"),
                 HttpError);

    std::vector<RecordedRequest> away = RequestsTo(server, "/away");
    ASSERT_GE(away.size(), 2u);
    EXPECT_TRUE(away.back().Header("Authorization"));
    std::vector<RecordedRequest> elsewhere = RequestsTo(server, "/elsewhere");
    ASSERT_FALSE(elsewhere.empty());
    for (const RecordedRequest& r : elsewhere) {
        EXPECT_EQ(r.Header("Host"), "localhost:" + std::to_string(server.Port()));
        EXPECT_FALSE(r.Header("Authorization"));
    }
}

}  // namespace
}  // namespace tolvane::http
