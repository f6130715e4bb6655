// HTTPS through the client against nginx with certificates the test makes: trusted through the
// CA file, refused with libcurl's reason otherwise, and credentials kept to the challenging
// secure server.

#include <sys/stat.h>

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

using testing::MakeBytes;
using testing::NginxServer;
using testing::NginxTls;
using testing::ReadAll;
using testing::TempDir;
using testing::MakeSelfSignedCertificate;
using testing::TestCertificate;

class HttpsTest : public ::testing::Test {
protected:
    HttpsTest() {
        testing::WriteFile(root.File("data.bin"), data);
        mkdir(root.File("vault").c_str(), 0755);
        testing::WriteFile(root.File("vault/v.bin"), data);
        testing::WriteFile(certs.File("users"), std::string("u:{PLAIN}pw\n"));
        testing::FaultBehaviour elsewhere;
        elsewhere.body = MakeBytes(1000, 9);
        elsewhere.requireBasicAuth = "u:pw";
        plain.Set("/elsewhere", elsewhere);
        testing::FaultBehaviour open;
        open.body = MakeBytes(1000, 10);
        plain.Set("/open", open);
    }

    ClientOptions Trusting(const std::string& caFile) const {
        ClientOptions options;
        options.caFile = caFile;
        return options;
    }

    // Served behind a password; /away/ sends the client on to the plain server once it has
    // passed the challenge.
    std::string SecureConfig() const {
        const std::string auth = "auth_basic \"vault\"; auth_basic_user_file " + certs.File("users") + ";";
        return "    location /vault/ { " + auth + " }\n"
               "    location /away/ { " + auth + " try_files /none @away; }\n"
               "    location @away { return 302 " + plain.Url("/elsewhere") + "; }\n";
    }

    TempDir root;
    TempDir certs;
    std::vector<char> data = MakeBytes(2 * 1024 * 1024 + 5, 21);
    testing::FaultServer plain;
    TestCertificate good =
        MakeSelfSignedCertificate(certs.Path(), "local", "IP:127.0.0.1,DNS:localhost");
    TestCertificate other =
        MakeSelfSignedCertificate(certs.Path(), "elsewhere", "DNS:elsewhere.example");
    NginxServer nginx{root.Path(), "", NginxTls{good.certificate, good.key}, SecureConfig()};
    NginxServer wrongHost{root.Path(), "", NginxTls{other.certificate, other.key}};
};

TEST_F(HttpsTest, TrustedThroughTheCaFileRangesAndBodiesArrive) {
    Session session(Trusting(good.certificate));
    auto connection = session.Connect("127.0.0.1", nginx.Port(), "", "", true);
    auto request = connection->OpenRequest("/data.bin");
    request->AddHeader("Range: bytes=1000-499999");
    request->Send();
    EXPECT_EQ(request->StatusCode(), 206);
    EXPECT_EQ(ReadAll(*request), std::vector<char>(data.begin() + 1000, data.begin() + 500000));

    EXPECT_EQ(session.ProbeBodyLength(nginx.Url("/data.bin")), static_cast<int64_t>(data.size()));
    auto stream = session.OpenUrl(nginx.Url("/data.bin"));
    EXPECT_EQ(ReadAll(*stream), data);
    EXPECT_NE(nginx.AccessLog().find("https /data.bin 206 bytes=1000-499999 -"), std::string::npos);
}

// Every way in fails the same way: a certificate error carrying libcurl's reason, before any
// request reaches the server.
TEST_F(HttpsTest, RefusedCertificatesFailWithTheReason) {
    struct Case {
        const char* name;
        const NginxServer* server;
        std::string caFile;
        std::string reason;
        bool certificate;
        // The user's CA file, not the server's certificate, is what failed.
        bool caFileUnreadable;
    } cases[] = {
        {"self-signed, no CA file", &nginx, "", "self-signed certificate", true, false},
        {"trusted, for another host", &wrongHost, other.certificate,
         "no alternative certificate subject name matches target host name '127.0.0.1'", true,
         false},
        {"another certificate trusted", &nginx, other.certificate, "self-signed certificate", true,
         false},
        {"CA file missing", &nginx, certs.File("none.pem"),
         std::string(kCaFileUnreadableText) + " (" + certs.File("none.pem") + ")", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session(Trusting(c.caFile));
        const std::string url = c.server->Url("/data.bin");
        auto expectRefused = [&](auto call) {
            try {
                call();
                ADD_FAILURE() << "not refused";
            } catch (const HttpError& error) {
                EXPECT_EQ(error.Certificate(), c.certificate);
                EXPECT_EQ(error.CaFileUnreadable(), c.caFileUnreadable);
                EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos)
                    << error.what();
            }
        };
        expectRefused([&] {
            auto connection = session.Connect("127.0.0.1", c.server->Port(), "u", "pw", true);
            connection->OpenRequest("/data.bin")->Send();
        });
        expectRefused([&] { session.OpenUrl(url); });
        expectRefused([&] { session.ProbeBodyLength(url); });
    }
    EXPECT_EQ(nginx.AccessLog(), "");
    EXPECT_EQ(wrongHost.AccessLog(), "");
}

TEST_F(HttpsTest, OtherFailuresAreNoCertificateFailures) {
    Session session(Trusting(good.certificate));
    // Plain HTTP spoken to the TLS port fails, but not for a certificate; a missing CA file
    // leaves plain http alone.
    try {
        session.OpenUrl("http://127.0.0.1:" + std::to_string(nginx.Port()) + "/data.bin");
        ADD_FAILURE() << "opened";
    } catch (const HttpError& error) {
        EXPECT_FALSE(error.Certificate()) << error.what();
    }
    Session missing(Trusting(certs.File("none.pem")));
    EXPECT_EQ(ReadAll(*missing.OpenUrl(plain.Url("/open"))), MakeBytes(1000, 10));
}

TEST_F(HttpsTest, CredentialsGoOnlyAfterTheChallengeAndNeverDownToHttp) {
    Session session(Trusting(good.certificate));
    auto connection = session.Connect("127.0.0.1", nginx.Port(), "u", "pw", true);
    auto request = connection->OpenRequest("/vault/v.bin");
    request->Send();
    EXPECT_EQ(request->StatusCode(), 200);
    EXPECT_EQ(ReadAll(*request), data);

    // Past the secure server's challenge, then sent on to plain http, which challenges too.
    auto away = connection->OpenRequest("/away/x.bin");
    away->Send();
    EXPECT_EQ(away->StatusCode(), 401);

    const std::string log = nginx.AccessLog();
    EXPECT_NE(log.find("https /vault/v.bin 401 - -\n"), std::string::npos) << log;
    EXPECT_NE(log.find("https /vault/v.bin 200 - Basic dTpwdw==\n"), std::string::npos) << log;
    EXPECT_NE(log.find("https /away/x.bin 302 - Basic dTpwdw==\n"), std::string::npos) << log;
    std::vector<testing::RecordedRequest> seen = plain.Requests();
    ASSERT_FALSE(seen.empty());
    for (const testing::RecordedRequest& r : seen) {
        EXPECT_EQ(r.path, "/elsewhere");
        EXPECT_FALSE(r.Header("Authorization"));
    }
}

}  // namespace
}  // namespace tolvane::http
