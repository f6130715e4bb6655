// A disk that fills up (here: a file size limit the kernel enforces) ends the download as an
// error the user is told about, with every byte so far kept; a later run with room completes.

#include <gtest/gtest.h>

#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/integration/app/cli_process.h"

namespace tolvane::testing {
namespace {

constexpr rlim_t kLimit = 256 * 1024;

// The file size limit refuses the data file's room at the start: the download ends before a
// range is fetched, and a later run without the limit completes it.
TEST(CliDiskFull, MultipartEndsAsErrorBeforeFetchingAndALaterRunCompletes) {
    TempDir served;
    TempDir downloads;
    TempDir logs;
    const std::vector<char> file = MakeBytes(4 * 1024 * 1024, 91);  // parts of 512 KiB
    WriteFile(served.File("full.bin"), file);
    NginxServer nginx(served.Path());

    std::string err;
    std::string out;
    EXPECT_EQ(RunCli(logs, {"--dir", downloads.Path(), nginx.Url("/full.bin")}, &err, &out,
                     {kLimit}),
              1)
        << err;
    EXPECT_NE(err.find("Unable to write to " + downloads.Path() + ": File too large"),
              std::string::npos)
        << err;
    EXPECT_EQ(out.find("Completed"), std::string::npos) << out;
    EXPECT_FALSE(FileExists(downloads.File("full.bin")));
    EXPECT_EQ(nginx.AccessLog().find("bytes=524288-"), std::string::npos) << "no range was asked for";
    EXPECT_TRUE(ListFolder(downloads.Path()).empty()) << "nothing left behind";

    ASSERT_EQ(RunCli(logs, {"--dir", downloads.Path(), nginx.Url("/full.bin")}, &err), 0) << err;
    EXPECT_TRUE(ReadFile(downloads.File("full.bin")) == file);
    EXPECT_EQ(ListFolder(downloads.Path()), std::vector<std::string>{"full.bin"});
}

TEST(CliDiskFull, SingleConnectionEndsAsErrorAndALaterRunCompletes) {
    TempDir downloads;
    TempDir logs;
    FaultServer server;
    FaultBehaviour whole;
    whole.body = MakeBytes(1024 * 1024, 92);
    whole.honourRanges = false;
    server.Set("/one.bin", whole);

    std::string err;
    std::string out;
    const std::string trace = logs.File("trace.log");
    EXPECT_EQ(RunCli(logs, {"--dir", downloads.Path(), "--debug-log", trace, server.Url("/one.bin")},
                     &err, &out, {kLimit}),
              1)
        << err;
    EXPECT_NE(err.find("Unable to write to " + downloads.Path() + ": File too large"),
              std::string::npos)
        << err;
    EXPECT_EQ(out.find("Completed"), std::string::npos) << out;
    const std::string log = ReadText(trace);
    size_t starts = 0;
    for (size_t at = log.find("\nStart Downloading"); at != std::string::npos;
         at = log.find("\nStart Downloading", at + 1)) {
        ++starts;
    }
    EXPECT_EQ(starts, 1u) << "an error is not retried on its own";

    ASSERT_EQ(RunCli(logs, {"--dir", downloads.Path(), server.Url("/one.bin")}, &err), 0) << err;
    EXPECT_TRUE(ReadFile(downloads.File("one.bin")) == whole.body);
}

}  // namespace
}  // namespace tolvane::testing
