// Two files of one server in one tolvane-cli call, counted on nginx's connection log: the first
// file's eight parts need no more than eight connections, and the second file opens none of its
// own. Over HTTPS every connection after the first resumes the first one's TLS session.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tracking/part_file.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/probe_request.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_certificate.h"
#include "tests/integration/app/cli_process.h"

namespace tolvane {
namespace {

using testing::LoggedRequest;
using testing::ReadFile;
using testing::TempDir;

TEST(CliConnectionReuse, TheNextFileOfTheServerGoesOutOnTheConnectionsAlreadyOpen) {
    TempDir served;
    TempDir certs;
    const std::vector<char> one = testing::MakeBytes(6 * 1024 * 1024 + 5, 91);
    const std::vector<char> two = testing::MakeBytes(5 * 1024 * 1024 + 9, 92);
    testing::WriteFile(served.File("one.bin"), one);
    testing::WriteFile(served.File("two.bin"), two);
    const testing::TestCertificate certificate =
        testing::MakeSelfSignedCertificate(certs.Path(), "local", "IP:127.0.0.1");

    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        std::optional<testing::NginxTls> secure;
        if (tls) secure = testing::NginxTls{certificate.certificate, certificate.key};
        testing::NginxServer nginx(served.Path(), "", secure);
        TempDir downloads;
        TempDir logs;
        setenv("TOLVANE_CA_FILE", certificate.certificate.c_str(), 1);
        std::string err;
        const int code = testing::RunCli(
            logs, {"--dir", downloads.Path(), nginx.Url("/one.bin"), nginx.Url("/two.bin")}, &err);
        unsetenv("TOLVANE_CA_FILE");
        ASSERT_EQ(code, 0) << err;
        EXPECT_TRUE(ReadFile(downloads.File("one.bin")) == one);
        EXPECT_TRUE(ReadFile(downloads.File("two.bin")) == two);

        const std::vector<LoggedRequest> requests = nginx.ConnectionRequests();
        const std::string log = nginx.ConnectionLog();
        std::map<std::string, std::set<long>> connectionsOf;
        std::map<long, int> requestsOn;
        for (const LoggedRequest& request : requests) {
            connectionsOf[request.uri].insert(request.connection);
            ++requestsOn[request.connection];
        }
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests[0].uri, "/one.bin") << log;
        EXPECT_EQ(requests[0].range, testing::ProbeRange()) << log;
        // The probe's connection goes on to carry more of the file.
        EXPECT_GT(requestsOn[requests[0].connection], 1) << log;
        // The second file runs its parts on the first file's connections; it opens one only
        // where the first never had all eight parts running at once.
        EXPECT_LE(requestsOn.size(), static_cast<size_t>(kPartCount)) << log;
        ASSERT_FALSE(connectionsOf["/two.bin"].empty()) << log;
        for (const LoggedRequest& request : requests) {
            if (request.uri != "/two.bin" || request.range != testing::ProbeRange()) continue;
            EXPECT_EQ(connectionsOf["/one.bin"].count(request.connection), 1u)
                << "the second file's probe opened a connection\n" << log;
        }
        if (tls) {
            for (const LoggedRequest& request : requests) {
                if (request.onConnection != 1 || request.connection == requests[0].connection)
                    continue;
                EXPECT_TRUE(request.resumedTls)
                    << "connection " << request.connection << " made a full handshake\n" << log;
            }
        }
    }
}

}  // namespace
}  // namespace tolvane
