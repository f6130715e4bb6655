// URL streams over FTP read the file byte-exact and know its size.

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

}  // namespace
}  // namespace tolvane::http
