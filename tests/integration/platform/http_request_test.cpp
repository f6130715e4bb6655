// Requests and URL streams against nginx: ranges, whole bodies, header queries, error statuses.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/client.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/integration/platform/http_read_all.h"

namespace tolvane::http {
namespace {

using testing::MakeBytes;
using testing::NginxServer;
using testing::ReadAll;
using testing::TempDir;

class HttpRequestTest : public ::testing::Test {
protected:
    HttpRequestTest() {
        testing::WriteFile(root.File("data.bin"), data);
        testing::WriteFile(root.File("my file.bin"),
                           std::vector<char>(data.begin(), data.begin() + 5000));
    }

    std::shared_ptr<Request> Open(Connection& connection, const std::string& object) {
        std::shared_ptr<Request> request = connection.OpenRequest(object);
        EXPECT_TRUE(request);
        return request;
    }

    TempDir root;
    std::vector<char> data = MakeBytes(3 * 1024 * 1024 + 17, 7);
    NginxServer nginx{root.Path()};
};

TEST_F(HttpRequestTest, RangeRequestReturnsExactlyTheAskedBytes) {
    const int64_t size = static_cast<int64_t>(data.size());
    struct Case {
        int64_t first, last;
    };
    const Case cases[] = {{0, 0}, {1000, 1999}, {123457, 2500000}, {size - 100, size - 1}};
    Session session;
    auto connection = session.Connect("127.0.0.1", nginx.Port(), "", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        auto request = Open(*connection, "/data.bin");
        std::string range = std::to_string(c.first) + "-" + std::to_string(c.last);
        request->AddHeader("Range: bytes=" + range);
        request->AddHeader("range: bytes=0-0");  // a second Range is not added
        request->Send();
        EXPECT_EQ(request->StatusCode(), 206);
        EXPECT_EQ(request->ContentLength(), c.last - c.first + 1);
        EXPECT_EQ(request->Header("content-RANGE"), "bytes " + range + "/" + std::to_string(size));
        std::vector<char> expected(data.begin() + c.first, data.begin() + c.last + 1);
        EXPECT_EQ(ReadAll(*request), expected);
        EXPECT_EQ(request->Read(nullptr, 0), 0u);
        request->Close();
    }
}

TEST_F(HttpRequestTest, WholeBodyAndHeadersOfTheResponse) {
    Session session;
    auto connection = session.Connect("127.0.0.1", nginx.Port(), "", "");
    auto request = Open(*connection, "/data.bin");
    request->Send();
    EXPECT_EQ(request->StatusCode(), 200);
    EXPECT_EQ(request->Version(), "HTTP/1.1");
    EXPECT_EQ(request->ContentLength(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(request->Header("CONTENT-LENGTH"), std::to_string(data.size()));
    EXPECT_EQ(request->Header("Accept-Ranges"), "bytes");
    EXPECT_FALSE(request->Header("Content-Encoding"));
    EXPECT_FALSE(request->Header("X-Absent"));
    std::string raw = request->RawHeaders();
    EXPECT_EQ(raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << raw;
    EXPECT_NE(raw.find("\r\nContent-Length: " + std::to_string(data.size()) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(raw.substr(raw.size() - 4), "\r\n\r\n");
    EXPECT_EQ(ReadAll(*request), data);

    auto stream = session.OpenUrl(nginx.Url("/data.bin"));
    EXPECT_EQ(stream->StatusCode(), 200);
    EXPECT_EQ(stream->ContentLength(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(ReadAll(*stream), data);
}

TEST_F(HttpRequestTest, ObjectsWithSpacesAreEscapedOnTheWire) {
    std::vector<char> expected(data.begin(), data.begin() + 5000);
    Session session;
    auto connection = session.Connect("127.0.0.1", nginx.Port(), "", "");
    auto request = Open(*connection, "/my file.bin");
    request->Send();
    EXPECT_EQ(request->StatusCode(), 200);
    EXPECT_EQ(ReadAll(*request), expected);

    auto stream = session.OpenUrl(nginx.Url("/my file.bin"));
    EXPECT_EQ(ReadAll(*stream), expected);
}

TEST_F(HttpRequestTest, ErrorStatusFailsAStreamButNotARequest) {
    Session session;
    EXPECT_THROW(session.OpenUrl(nginx.Url("/missing.bin")), HttpError);

    auto connection = session.Connect("127.0.0.1", nginx.Port(), "", "");
    auto request = Open(*connection, "/missing.bin");
    request->Send();
    EXPECT_EQ(request->StatusCode(), 404);

    auto beyond = Open(*connection, "/data.bin");
    beyond->AddHeader("Range: bytes=" + std::to_string(data.size() + 10) + "-");
    beyond->Send();
    EXPECT_EQ(beyond->StatusCode(), 416);
}

// The body goes straight into the reader's buffer where it fits and is held back where it does
// not: every block size, and a reader that falls behind (so the transfer pauses), get the same
// bytes in the same order.
TEST_F(HttpRequestTest, AnyBlockSizeAndAnyPaceReadTheSameBody) {
    const struct {
        size_t block;
        bool slowStart;
    } cases[] = {{100, false}, {1000, true}, {64 * 1024, false}, {64 * 1024 + 1, true},
                 {1024 * 1024, false}, {4 * 1024 * 1024, true}};
    Session session;
    auto connection = session.Connect("127.0.0.1", nginx.Port(), "", "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        auto request = Open(*connection, "/data.bin");
        request->Send();
        std::vector<char> all;
        if (c.slowStart) {
            // A first small read, then a pause while the server fills everything in between.
            char first[10];
            const size_t got = request->Read(first, sizeof first);
            all.insert(all.end(), first, first + got);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        const std::vector<char> rest = ReadAll(*request, c.block);
        all.insert(all.end(), rest.begin(), rest.end());
        EXPECT_TRUE(all == data) << all.size();
        request->Close();
    }
    // A URL stream reads through the same transfer.
    auto stream = session.OpenUrl(nginx.Url("/data.bin"));
    EXPECT_TRUE(ReadAll(*stream, 7777) == data);
}

TEST_F(HttpRequestTest, ClosingTheSessionEndsWhatItOpened) {
    Session session;
    auto connection = session.Connect("127.0.0.1", nginx.Port(), "", "");
    auto request = Open(*connection, "/data.bin");
    request->Send();
    auto stream = session.OpenUrl(nginx.Url("/data.bin"));
    char chunk[2048];
    ASSERT_GT(stream->Read(chunk, sizeof chunk), 0u);

    session.Close();
    EXPECT_THROW(request->Read(chunk, sizeof chunk), HttpError);
    EXPECT_THROW(stream->Read(chunk, sizeof chunk), HttpError);
    EXPECT_FALSE(connection->OpenRequest("/data.bin"));
    EXPECT_THROW(session.OpenUrl(nginx.Url("/data.bin")), HttpError);

    Session other;
    auto second = other.Connect("127.0.0.1", nginx.Port(), "", "");
    auto dropped = Open(*second, "/data.bin");
    second->Close();
    EXPECT_THROW(dropped->Send(), HttpError);
    EXPECT_FALSE(second->OpenRequest("/data.bin"));
    auto fresh = other.Connect("127.0.0.1", nginx.Port(), "", "");
    auto works = Open(*fresh, "/data.bin");
    works->Send();
    EXPECT_EQ(ReadAll(*works), data);
}

}  // namespace
}  // namespace tolvane::http
