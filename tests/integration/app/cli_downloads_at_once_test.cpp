// tolvane-cli -j 3 with three files on a server that serves each connection slowly: nginx serves
// the three at the same moment, never on more than sixteen connections at once, and each file
// arrives identical with its state told on a line of its own.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/integration/app/cli_process.h"

namespace tolvane {
namespace {

using testing::TempDir;
using testing::TimedRequest;

// Whether at some moment nginx was serving a request of every one of paths.
bool ServedAllAtOnce(const std::vector<TimedRequest>& requests,
                     const std::vector<std::string>& paths) {
    for (const TimedRequest& at : requests) {
        bool all = true;
        for (const std::string& path : paths) {
            bool serving = false;
            for (const TimedRequest& request : requests) {
                serving = serving || (request.uri == path && request.startMs <= at.startMs &&
                                      at.startMs < request.endMs);
            }
            all = all && serving;
        }
        if (all) return true;
    }
    return false;
}

TEST(CliDownloadsAtOnce, ThreeFilesAtOnceArriveIdenticalWithinSixteenConnections) {
    TempDir served;
    std::vector<std::string> paths;
    std::vector<std::vector<char>> bodies;
    for (int i = 0; i < 3; ++i) {
        paths.push_back("/at-once" + std::to_string(i) + ".bin");
        bodies.push_back(testing::MakeBytes(4 * 1024 * 1024 + 17 * static_cast<size_t>(i),
                                            300 + static_cast<uint32_t>(i)));
        testing::WriteFile(served.File(paths.back().substr(1)), bodies.back());
    }
    // nginx lets a second's worth of a request go at once: each range is longer than that.
    testing::NginxServer nginx(served.Path(), "256k");
    TempDir downloads;
    TempDir logs;
    std::vector<std::string> args = {"--dir", downloads.Path(), "-j", "3"};
    for (const std::string& path : paths) args.push_back(nginx.Url(path));
    std::string err;
    std::string out;
    ASSERT_EQ(testing::RunCli(logs, args, &err, &out), 0) << err;

    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_TRUE(testing::ReadFile(downloads.File(paths[i].substr(1))) == bodies[i]);
        const std::string told = "Completed  " + nginx.Url(paths[i]) + " -> ";
        EXPECT_NE(out.find(told), std::string::npos) << out;
    }
    const std::vector<TimedRequest> requests = nginx.TimedRequests();
    EXPECT_TRUE(ServedAllAtOnce(requests, paths)) << nginx.ConnectionLog();
    EXPECT_LE(testing::MostAtOnce(requests), 16) << nginx.ConnectionLog();
}

}  // namespace
}  // namespace tolvane
