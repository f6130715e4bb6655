// URL streams over FTP read the file byte-exact, know its size, and go on from a byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/http/client.h"
#include "tests/fixtures/ftp_server.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/integration/platform/http_read_all.h"

namespace tolvane::http {
namespace {

TEST(FtpStream, ReadsAFileByteExact) {
    testing::TempDir root;
    std::filesystem::create_directory(root.File("pub"));
    std::vector<char> data = testing::MakeBytes(2 * 1024 * 1024 + 3, 8);
    testing::WriteFile(root.File("pub/file.bin"), data);
    testing::FtpServer ftp(root.Path());

    Session session;
    auto stream = session.OpenUrl(ftp.Url("pub/file.bin"));
    EXPECT_EQ(stream->StatusCode(), 0);
    EXPECT_EQ(stream->ContentLength(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(testing::ReadAll(*stream), data);

    EXPECT_EQ(ProbeBodyLength(ftp.Url("pub/file.bin")), static_cast<int64_t>(data.size()));
    EXPECT_THROW(session.OpenUrl(ftp.Url("pub/missing.bin")), HttpError);
}

TEST(FtpStream, GoesOnFromAByteWithRestAndTellsTheWholeSize) {
    testing::TempDir root;
    std::vector<char> data = testing::MakeBytes(1024 * 1024 + 5, 9);
    testing::WriteFile(root.File("file.bin"), data);
    testing::FtpServer ftp(root.Path(), {0, root.File("ftp.log")});

    ParsedUrl url;
    ASSERT_TRUE(ParseUrl(ftp.Url("file.bin"), url));
    Session session;
    for (const int64_t from : {int64_t{0}, int64_t{300000}, static_cast<int64_t>(data.size()) - 1}) {
        SCOPED_TRACE(from);
        auto stream = session.OpenUrl(url, Body::kRead, from);
        EXPECT_EQ(stream->RemoteSize(), static_cast<int64_t>(data.size()));
        EXPECT_EQ(testing::ReadAll(*stream), std::vector<char>(data.begin() + from, data.end()));
    }
    std::vector<std::string> rests;
    for (const std::string& line : ftp.LogLines()) {
        if (line.rfind("REST ", 0) == 0) rests.push_back(line);
    }
    EXPECT_EQ(rests, (std::vector<std::string>{"REST 300000", "REST 1048580"}));
    // Past the end of the file there is nothing to go on from.
    EXPECT_THROW(session.OpenUrl(url, Body::kRead, static_cast<int64_t>(data.size()) + 10), HttpError);
}

}  // namespace
}  // namespace tolvane::http
