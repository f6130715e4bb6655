// Throughput of reading one large file from a local nginx through Connection/Request in the
// part workers' 64 KiB reads, beside the curl tool on the same URL.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/http/client.h"
#include "bench/big_file.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/temp_dir.h"

namespace {

// Times the same download through the client and through curl in alternating rounds, then prints
// the best rate of each. The file exists before the server starts, and both sides fetch the same
// URL. Both rates are in millions of bytes per second, so their ratio compares like with like, and
// a pass that fails throws instead of giving a figure.
constexpr int64_t kFileSize = int64_t{1} << 30;
constexpr int kRounds = 3;
constexpr size_t kReadSize = 64 * 1024;

// The clock covers session, connection and request as well as the reads, and stops after Read
// returns 0. The total must equal the known file size, so a reply of another length gives no rate.
double ReadThroughClientMBps(const tolvane::testing::NginxServer& nginx) {
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    tolvane::http::Session session;
    auto connection = session.Connect("127.0.0.1", nginx.Port(), "", "");
    auto request = connection->OpenRequest("/big.bin");
    request->Send();
    std::vector<char> buffer(kReadSize);
    int64_t total = 0;
    while (size_t count = request->Read(buffer.data(), buffer.size()))
        total += static_cast<int64_t>(count);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (total != kFileSize) throw std::runtime_error("short read: " + std::to_string(total));
    return static_cast<double>(total) / seconds / 1e6;
}

double CurlToolMBps(const std::string& url) {
    // curl prints its own average in bytes per second, hence the division by 1e6 below.
    std::string command = "curl -s -o /dev/null -w '%{speed_download}' '" + url + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run curl");
    char text[64] = {};
    size_t length = fread(text, 1, sizeof text - 1, pipe);
    text[length] = '\0';
    if (pclose(pipe) != 0) throw std::runtime_error("curl failed");
    return std::strtod(text, nullptr) / 1e6;
}

}  // namespace

int main() {
    tolvane::testing::TempDir root;
    // WriteBigFile writes whole 1 MiB blocks, so the size must be a multiple of that (here 1024
    // blocks); otherwise the file would be longer than the total checked after reading.
    tolvane::bench::WriteBigFile(root.File("big.bin"), kFileSize, 11);
    tolvane::testing::NginxServer nginx(root.Path());
    std::string url = nginx.Url("/big.bin");

    CurlToolMBps(url);  // warm-up: every page of the file in the cache
    std::printf("reading 1 GiB from nginx on 127.0.0.1, %zu-byte reads\n", kReadSize);
    double bestOurs = 0, bestCurl = 0;
    for (int round = 1; round <= kRounds; ++round) {
        double ours = ReadThroughClientMBps(nginx);
        double curl = CurlToolMBps(url);
        bestOurs = std::max(bestOurs, ours);
        bestCurl = std::max(bestCurl, curl);
        std::printf("round %d: client %8.1f MB/s   curl %8.1f MB/s   ratio %.2f\n", round, ours,
                    curl, ours / curl);
    }
    // The two bests may come from different rounds, so this ratio can differ from each one printed
    // above.
    std::printf("best:    client %8.1f MB/s   curl %8.1f MB/s   ratio %.2f\n", bestOurs, bestCurl,
                bestOurs / bestCurl);
    return 0;
}
