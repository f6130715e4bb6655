// A browser's headers on the wire: sent with every request to the URL's own host, also after a
// redirect within it, and dropped for good once a redirect leaves the host or goes from https to
// http.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/http/client.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_certificate.h"
#include "tests/integration/platform/http_read_all.h"

namespace tolvane::http {
namespace {

using testing::FaultBehaviour;
using testing::FaultServer;
using testing::MakeBytes;
using testing::ReadAll;
using testing::RecordedRequest;

const char* kCookie = "session=s3cret";

class EntryHeadersTest : public ::testing::Test {
protected:
    EntryHeadersTest() {
        FaultBehaviour file;
        file.body = body;
        server.Set("/file", file);
        // Same body as /file under another path, so a request that followed a redirect can be told
        // from a direct one.
        server.Set("/landing", file);
        FaultBehaviour within;
        within.redirectTo = "/landing";
        server.Set("/within", within);
        FaultBehaviour away;
        away.redirectTo = "http://localhost:" + std::to_string(server.Port()) + "/landing";
        server.Set("/away", away);
        // Away and back again: the headers stay off for the rest of that request.
        FaultBehaviour back;
        back.redirectTo = "http://localhost:" + std::to_string(server.Port()) + "/within";
        server.Set("/back", back);
    }

    ClientOptions WithHeaders(const std::string& origin) const {
        ClientOptions options;
        options.entryHeaders.originUrl = origin;
        options.entryHeaders.lines = {std::string("Cookie: ") + kCookie,
                                      "Referer: http://127.0.0.1/page", "User-Agent: Browser/9"};
        return options;
    }

    // The requests for path, in order.
    std::vector<RecordedRequest> To(const std::string& path) const {
        std::vector<RecordedRequest> found;
        for (const RecordedRequest& request : server.Requests()) {
            if (request.path == path) found.push_back(request);
        }
        return found;
    }

    static void ExpectCarried(const RecordedRequest& request) {
        EXPECT_EQ(request.Header("Cookie"), kCookie) << request.path;
        EXPECT_EQ(request.Header("Referer"), "http://127.0.0.1/page") << request.path;
        EXPECT_EQ(request.Header("User-Agent"), "Browser/9") << request.path;
    }
    static void ExpectDropped(const RecordedRequest& request) {
        EXPECT_FALSE(request.Header("Cookie")) << request.path;
        EXPECT_FALSE(request.Header("Referer")) << request.path;
        // Unlike the other two this header does not vanish: the client's own value takes the place
        // of the browser's.
        EXPECT_EQ(request.Header("User-Agent"), "Tolvane/" + std::string(TOLVANE_TEST_VERSION))
            << request.path;
    }

    FaultServer server;
    // Initialised before the constructor's body runs, so it is already filled when the fixture
    // copies it into the served file.
    std::vector<char> body = MakeBytes(20000, 7);
};

TEST_F(EntryHeadersTest, EveryKindOfRequestToTheOwnHostCarriesThem) {
    Session session(WithHeaders(server.Url("/file")));
    EXPECT_EQ(session.ProbeBodyLength(server.Url("/file")), static_cast<int64_t>(body.size()));
    EXPECT_EQ(ReadAll(*session.OpenUrl(server.Url("/within"))), body);
    auto connection = session.Connect("127.0.0.1", server.Port(), "", "");
    auto part = connection->OpenRequest("/file");
    part->AddHeader("Range: bytes=100-199");
    part->Send();
    EXPECT_EQ(part->StatusCode(), 206);
    // Both ends of a Range count, so 100-199 is 100 bytes, which as iterators is 100 up to but not
    // including 200.
    EXPECT_EQ(ReadAll(*part), std::vector<char>(body.begin() + 100, body.begin() + 200));

    std::vector<RecordedRequest> seen = server.Requests();
    ASSERT_EQ(seen.size(), 4u);  // probe, /within, its /landing, the part
    for (const RecordedRequest& request : seen) ExpectCarried(request);
    EXPECT_EQ(seen[3].Header("Range"), "bytes=100-199");
}

TEST_F(EntryHeadersTest, ARedirectToAnotherHostDropsThemForGood) {
    Session session(WithHeaders(server.Url("/file")));
    EXPECT_EQ(ReadAll(*session.OpenUrl(server.Url("/away"))), body);
    EXPECT_EQ(ReadAll(*session.OpenUrl(server.Url("/back"))), body);
    auto connection = session.Connect("127.0.0.1", server.Port(), "", "");
    auto part = connection->OpenRequest("/away");
    part->Send();
    EXPECT_EQ(ReadAll(*part), body);

    ASSERT_EQ(To("/away").size(), 2u);
    for (const RecordedRequest& request : To("/away")) ExpectCarried(request);
    // The first request of the chain still goes to the own host, so it carries the headers; only
    // what follows the redirect loses them.
    ExpectCarried(To("/back").at(0));
    // One from each fetch: the stream through /away, the stream through /back and /within, and the
    // connection's request through /away.
    ASSERT_EQ(To("/landing").size(), 3u);
    for (const RecordedRequest& request : To("/landing")) ExpectDropped(request);
    ASSERT_EQ(To("/within").size(), 1u);
    ExpectDropped(To("/within").at(0));
}

TEST_F(EntryHeadersTest, ARequestToAnotherHostNeverGetsThem) {
    // This origin is never contacted; it only has to differ from the host that the file is fetched
    // from.
    Session session(WithHeaders("http://other.example/file"));
    EXPECT_EQ(ReadAll(*session.OpenUrl(server.Url("/file"))), body);
    ASSERT_EQ(To("/file").size(), 1u);
    ExpectDropped(To("/file").at(0));
}

TEST_F(EntryHeadersTest, NeverFromHttpsOnToHttpOnTheSameHost) {
    testing::TempDir root;
    testing::TempDir certs;
    testing::WriteFile(root.File("file"), body);
    testing::TestCertificate certificate =
        testing::MakeSelfSignedCertificate(certs.Path(), "local", "IP:127.0.0.1");
    // The extra location redirects from https to the plain http server on the same address, so
    // comparing host names alone would not be enough to drop the headers.
    testing::NginxServer secure(root.Path(), "",
                                testing::NginxTls{certificate.certificate, certificate.key},
                                "    location = /down { return 302 " + server.Url("/landing") + "; }\n");

    ClientOptions options = WithHeaders(secure.Url("/file"));
    // The certificate is self-signed, so it serves as its own authority when the client verifies
    // the server.
    options.caFile = certificate.certificate;
    Session session(options);
    EXPECT_EQ(ReadAll(*session.OpenUrl(secure.Url("/file"))), body);
    EXPECT_EQ(ReadAll(*session.OpenUrl(secure.Url("/down"))), body);

    // The https requests reach nginx and not the recording server, so they are checked in its log,
    // where path, cookie, referer and user agent are joined by bars.
    const std::string log = secure.HeaderLog();
    EXPECT_NE(log.find("/file|session=s3cret|http://127.0.0.1/page|Browser/9"), std::string::npos) << log;
    EXPECT_NE(log.find("/down|session=s3cret|"), std::string::npos) << log;
    // Only the request after the downgrade arrives at the recording server.
    ASSERT_EQ(To("/landing").size(), 1u);
    ExpectDropped(To("/landing").at(0));
}

}  // namespace
}  // namespace tolvane::http
