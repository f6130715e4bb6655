// A request tells how long its server took to answer: from the request sent to the answer's
// first byte, known once the headers are in and unchanged while the body is read.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/client.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/integration/platform/http_read_all.h"

namespace tolvane::http {
namespace {

using namespace std::chrono_literals;
using testing::FaultBehaviour;
using testing::FaultServer;
using testing::MakeBytes;
using testing::ReadAll;

TEST(HttpAnswerTime, TheServersWaitBeforeItsAnswerIsInTheAnswerTime) {
    FaultServer server;
    const std::vector<char> body = MakeBytes(64 * 1024, 31);
    FaultBehaviour quick;
    quick.body = body;
    server.Set("/quick.bin", quick);
    FaultBehaviour slow = quick;
    slow.headerDelayMs = 400;
    server.Set("/slow.bin", slow);

    Session session;
    auto connection = session.Connect("127.0.0.1", server.Port(), "", "");
    ASSERT_TRUE(connection);
    for (const char* path : {"/quick.bin", "/slow.bin", "/quick.bin"}) {
        SCOPED_TRACE(path);
        std::shared_ptr<Request> request = connection->OpenRequest(path);
        ASSERT_TRUE(request);
        EXPECT_FALSE(request->AnswerTime());
        request->Send();
        ASSERT_EQ(request->StatusCode(), 200);
        const std::optional<std::chrono::microseconds> answered = request->AnswerTime();
        ASSERT_TRUE(answered);
        EXPECT_GE(answered->count(), 0);
        // The server held its status line back: the wait is in the answer time.
        if (std::string(path) == "/slow.bin") {
            EXPECT_GE(*answered, 400ms);
        }
        EXPECT_TRUE(ReadAll(*request) == body);
        // Reading the body on does not change it.
        EXPECT_EQ(request->AnswerTime(), answered);
        request->Close();
    }
}

}  // namespace
}  // namespace tolvane::http
