// Every transfer of the process runs on one loop: many at once each get their own bytes, a reader
// that stops reading holds up no other transfer, a stop from another thread ends a blocked wait,
// connections the loop has used carry the next requests, and the loop holds the transfers read
// under a speed limit.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/client.h"
#include "platform/speed_limit.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/integration/platform/http_read_all.h"

namespace tolvane::http {
namespace {

using testing::FaultBehaviour;
using testing::FaultServer;
using testing::LoggedRequest;
using testing::MakeBytes;
using testing::NginxServer;
using testing::ReadAll;
using testing::TempDir;

class TransferServiceTest : public ::testing::Test {
protected:
    TransferServiceTest() { testing::WriteFile(root.File("data.bin"), data); }

    std::shared_ptr<Request> OpenRange(Connection& connection, int64_t from, int64_t to) {
        std::shared_ptr<Request> request = connection.OpenRequest("/data.bin");
        EXPECT_TRUE(request);
        request->AddHeader("Range: bytes=" + std::to_string(from) + "-" + std::to_string(to));
        return request;
    }

    std::vector<char> Slice(int64_t from, int64_t to) const {
        return std::vector<char>(data.begin() + from, data.begin() + to + 1);
    }

    TempDir root;
    std::vector<char> data = MakeBytes(6 * 1024 * 1024 + 333, 17);
};

// Sixteen threads, each with a range of its own and a block size of its own, all at once; half
// of them read the whole file through a stream instead.
TEST_F(TransferServiceTest, ManyTransfersAtOnceEachGetTheirOwnBytes) {
    NginxServer nginx(root.Path());
    Session session;
    constexpr int kThreads = 16;
    const int64_t size = static_cast<int64_t>(data.size());
    std::vector<std::vector<char>> got(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            const size_t block = 1000 + static_cast<size_t>(i) * 9000;
            try {
                if (i % 2 == 0) {
                    auto stream = session.OpenUrl(nginx.Url("/data.bin"));
                    got[i] = ReadAll(*stream, block);
                } else {
                    auto connection = session.Connect("127.0.0.1", nginx.Port(), "", "");
                    const int64_t from = size / kThreads * i;
                    auto request = OpenRange(*connection, from, size - 1);
                    request->Send();
                    got[i] = ReadAll(*request, block);
                }
            } catch (const HttpError& error) {
                ADD_FAILURE() << "transfer " << i << ": " << error.what();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        const int64_t from = i % 2 == 0 ? 0 : size / kThreads * i;
        EXPECT_TRUE(got[i] == Slice(from, size - 1)) << got[i].size() << " bytes";
    }
}

// One reader takes a block and then nothing for a while: its transfer waits paused, and the
// others run to their end meanwhile. Afterwards it reads the rest, byte for byte.
TEST_F(TransferServiceTest, AReaderThatStopsReadingHoldsUpNoOtherTransfer) {
    NginxServer nginx(root.Path());
    Session session;
    auto connection = session.Connect("127.0.0.1", nginx.Port(), "", "");
    const int64_t last = static_cast<int64_t>(data.size()) - 1;
    auto idle = OpenRange(*connection, 0, last);
    idle->Send();
    std::vector<char> idleBytes(4096);
    ASSERT_EQ(idle->Read(idleBytes.data(), idleBytes.size()), idleBytes.size());

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto first = OpenRange(*connection, 0, last);
        auto second = OpenRange(*connection, 1000, last);
        first->Send();
        second->Send();
        EXPECT_TRUE(ReadAll(*first) == Slice(0, last));
        EXPECT_TRUE(ReadAll(*second) == Slice(1000, last));
    }

    std::vector<char> rest = ReadAll(*idle);
    idleBytes.insert(idleBytes.end(), rest.begin(), rest.end());
    EXPECT_TRUE(idleBytes == data);
}

// A stop from another thread ends a Send or Read that waits on a silent or stalled server, while
// other transfers go on; the stopped transfer throws, and so does every later call on it.
TEST_F(TransferServiceTest, AStopFromAnotherThreadEndsABlockedWait) {
    FaultServer server;
    FaultBehaviour silent;
    silent.neverRespond = true;
    server.Set("/silent", silent);
    FaultBehaviour stalled;
    stalled.body = MakeBytes(256 * 1024, 3);
    stalled.stallAfterBytes = 1000;
    stalled.stallMs = 600000;
    server.Set("/stalled", stalled);
    NginxServer nginx(root.Path());

    struct Case {
        const char* name;
        const char* path;
        bool read;   // block in Read after the headers, else in Send
        bool close;  // stop with Close, else with Abort
    } cases[] = {
        {"abort a send", "/silent", false, false},
        {"close a send", "/silent", false, true},
        {"abort a read", "/stalled", true, false},
        {"close a read", "/stalled", true, true},
    };
    Session session;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A transfer of its own on the loop the whole time.
        auto busyConnection = session.Connect("127.0.0.1", nginx.Port(), "", "");
        auto busy = OpenRange(*busyConnection, 0, static_cast<int64_t>(data.size()) - 1);
        busy->Send();
        std::vector<char> busyBytes(4096);
        ASSERT_GT(busy->Read(busyBytes.data(), busyBytes.size()), 0u);

        auto request = session.Connect("127.0.0.1", server.Port(), "", "")->OpenRequest(c.path);
        ASSERT_TRUE(request);
        if (c.read) {
            request->Send();
            std::vector<char> first(1000);
            size_t got = 0;
            while (got < first.size()) got += request->Read(first.data() + got, first.size() - got);
        }
        std::atomic<bool> waiting{false};
        std::atomic<bool> threw{false};
        std::atomic<bool> ended{false};
        std::thread blocked([&, request] {
            try {
                waiting = true;
                if (c.read) {
                    char chunk[2048];
                    while (request->Read(chunk, sizeof chunk) > 0) {
                    }
                } else {
                    request->Send();
                }
            } catch (const HttpError&) {
                threw = true;
            }
            ended = true;
        });
        while (!waiting) std::this_thread::yield();
        // Give the wait time to begin; the stop must end it however late it comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(ended);
        if (c.close) {
            request->Close();
        } else {
            request->Abort();
        }
        // Far longer than any prompt stop; the server itself would hold the wait for minutes.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ended && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(ended);
        if (!ended) session.Close();
        blocked.join();
        EXPECT_TRUE(threw);
        char chunk[16];
        EXPECT_THROW(request->Read(chunk, sizeof chunk), HttpError);
        request->Close();

        std::vector<char> rest = ReadAll(*busy);
        busyBytes.insert(busyBytes.end(), rest.begin(), rest.end());
        EXPECT_TRUE(busyBytes == data);
    }
}

// Eight ranges at once open eight connections; the next eight, of another session too, go out on
// those same connections, as the next file of a queue would.
TEST_F(TransferServiceTest, TheNextRequestsGoOutOnTheConnectionsAlreadyOpen) {
    NginxServer nginx(root.Path());
    constexpr int kRanges = 8;
    const int64_t size = static_cast<int64_t>(data.size());
    const int64_t step = size / kRanges;
    auto round = [&](Session& session) {
        auto connection = session.Connect("127.0.0.1", nginx.Port(), "", "");
        std::vector<std::shared_ptr<Request>> requests;
        for (int i = 0; i < kRanges; ++i) {
            const int64_t last = i == kRanges - 1 ? size - 1 : step * (i + 1) - 1;
            requests.push_back(OpenRange(*connection, step * i, last));
            requests.back()->Send();
        }
        std::vector<char> joined;
        for (const auto& request : requests) {
            std::vector<char> part = ReadAll(*request);
            joined.insert(joined.end(), part.begin(), part.end());
            request->Close();
        }
        EXPECT_TRUE(joined == data);
    };
    Session first;
    round(first);
    const std::vector<LoggedRequest> before = nginx.ConnectionRequests();
    ASSERT_EQ(before.size(), static_cast<size_t>(kRanges)) << nginx.ConnectionLog();
    EXPECT_EQ(ConnectionsOf(before).size(), static_cast<size_t>(kRanges)) << nginx.ConnectionLog();

    Session second;
    round(second);
    const std::vector<LoggedRequest> after = nginx.ConnectionRequests();
    ASSERT_EQ(after.size(), static_cast<size_t>(2 * kRanges)) << nginx.ConnectionLog();
    EXPECT_EQ(ConnectionsOf(after), ConnectionsOf(before)) << nginx.ConnectionLog();
    for (size_t i = kRanges; i < after.size(); ++i) {
        EXPECT_EQ(after[i].onConnection, 2) << nginx.ConnectionLog();
    }
}

// Two transfers read under a limit share it: together they take no more than it allows (one
// delivery each and the limit's slack at once, at most), while a transfer read without a limit
// runs to its end meanwhile. The lower bound on the time cannot fail on a slow machine.
TEST_F(TransferServiceTest, TransfersReadUnderASpeedLimitAreHeldAndOthersAreNot) {
    NginxServer nginx(root.Path());
    Session session;
    constexpr int64_t kRate = 512 * 1024;
    constexpr int64_t kEach = 512 * 1024;
    SpeedLimit limit;
    limit.SetBytesPerSecond(kRate);
    std::atomic<int64_t> limitedBytes{0};
    std::vector<std::vector<char>> got(2);
    const auto began = std::chrono::steady_clock::now();
    std::vector<std::thread> limited;
    for (int i = 0; i < 2; ++i) {
        limited.emplace_back([&, i] {
            const SpeedLimit::Reading reading(limit);
            auto connection = session.Connect("127.0.0.1", nginx.Port(), "", "");
            auto request = OpenRange(*connection, kEach * i, kEach * (i + 1) - 1);
            try {
                request->Send();
                std::vector<char> block(64 * 1024);
                while (size_t n = request->Read(block.data(), block.size())) {
                    got[i].insert(got[i].end(), block.data(), block.data() + n);
                    limitedBytes += static_cast<int64_t>(n);
                }
            } catch (const HttpError& error) {
                ADD_FAILURE() << error.what();
            }
        });
    }
    auto stream = session.OpenUrl(nginx.Url("/data.bin"));
    EXPECT_TRUE(ReadAll(*stream) == data);
    EXPECT_LT(limitedBytes.load(), 2 * kEach);
    for (std::thread& thread : limited) thread.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_TRUE(got[0] == Slice(0, kEach - 1));
    EXPECT_TRUE(got[1] == Slice(kEach, 2 * kEach - 1));
    const double allowance = 0.1 * kRate + 2.0 * 64 * 1024;
    EXPECT_GE(seconds, (2 * kEach - allowance) / kRate);
}

// A transfer held by a crawling limit goes on once the limit is lifted.
TEST_F(TransferServiceTest, LiftingTheLimitLetsAHeldTransferGoOn) {
    NginxServer nginx(root.Path());
    Session session;
    SpeedLimit limit;
    limit.SetBytesPerSecond(1);
    std::atomic<int64_t> read{0};
    std::atomic<bool> ended{false};
    std::vector<char> got;
    std::thread reader([&] {
        const SpeedLimit::Reading reading(limit);
        try {
            auto stream = session.OpenUrl(nginx.Url("/data.bin"));
            std::vector<char> block(64 * 1024);
            while (size_t n = stream->Read(block.data(), block.size())) {
                got.insert(got.end(), block.data(), block.data() + n);
                read += static_cast<int64_t>(n);
            }
        } catch (const HttpError& error) {
            ADD_FAILURE() << error.what();
        }
        ended = true;
    });
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (read.load() == 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(read.load(), 0);
    EXPECT_FALSE(ended);  // the first delivery owes the limit for days
    limit.SetBytesPerSecond(0);
    while (!ended && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(ended);
    if (!ended) session.Close();
    reader.join();
    EXPECT_TRUE(got == data);
}

}  // namespace
}  // namespace tolvane::http
