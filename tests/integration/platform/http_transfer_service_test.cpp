// Every transfer of the process runs on one of the service's loops: many at once each get their
// own bytes, a reader that stops reading holds up no other transfer, a stop from another thread
// ends a blocked wait, connections a loop has used carry the next requests, the loops hold the
// transfers read under a speed limit, a sink takes a body on its loop's thread as it arrives, and
// ranges at once are spread over the loops.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/client.h"
#include "platform/http/transfer_service.h"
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

// Collects what the loop hands over, and on which thread; what it answers is the test's.
class CollectingSink : public BodySink {
public:
    using Answer = std::function<SinkAnswer(const std::vector<char>& got, size_t size)>;
    explicit CollectingSink(Answer answer = nullptr) : answer_(std::move(answer)) {}

    SinkAnswer Take(const char* data, size_t size) override {
        EXPECT_GT(size, 0u);
        const SinkAnswer answer = answer_ ? answer_(got, size) : SinkAnswer::kTaken;
        if (answer != SinkAnswer::kPause) got.insert(got.end(), data, data + size);
        threads.insert(std::this_thread::get_id());
        return answer;
    }

    std::vector<char> got;
    std::set<std::thread::id> threads;

private:
    Answer answer_;
};

// Ranges of one file at once, each drained into a sink: every sink gets its range byte for byte,
// on one loop's thread and never its caller's. A sink that says it wants no more with the last
// byte of the body ends it cleanly, so the next request goes out on the same connection.
TEST_F(TransferServiceTest, SinksGetEachRangeByteForByteOnTheLoopThread) {
    NginxServer nginx(root.Path());
    Session session;
    constexpr int kRanges = 4;
    const int64_t size = static_cast<int64_t>(data.size());
    const int64_t step = size / kRanges;
    std::vector<CollectingSink> sinks;
    for (int i = 0; i < kRanges; ++i) {
        const int64_t length = i == kRanges - 1 ? size - step * i : step;
        sinks.emplace_back([length](const std::vector<char>& got, size_t n) {
            return static_cast<int64_t>(got.size() + n) >= length ? SinkAnswer::kEnd
                                                                  : SinkAnswer::kTaken;
        });
    }
    std::vector<std::thread::id> callers(kRanges);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRanges; ++i) {
        threads.emplace_back([&, i] {
            callers[i] = std::this_thread::get_id();
            try {
                auto connection = session.Connect("127.0.0.1", nginx.Port(), "", "");
                const int64_t last = i == kRanges - 1 ? size - 1 : step * (i + 1) - 1;
                auto request = OpenRange(*connection, step * i, last);
                request->Send();
                request->Drain(sinks[i]);
                request->Close();
            } catch (const HttpError& error) {
                ADD_FAILURE() << "range " << i << ": " << error.what();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::set<std::thread::id> loop;
    for (int i = 0; i < kRanges; ++i) {
        SCOPED_TRACE(i);
        const int64_t last = i == kRanges - 1 ? size - 1 : step * (i + 1) - 1;
        EXPECT_TRUE(sinks[i].got == Slice(step * i, last)) << sinks[i].got.size() << " bytes";
        EXPECT_EQ(sinks[i].threads.count(callers[i]), 0u);
        EXPECT_EQ(sinks[i].threads.size(), 1u);
        loop.insert(sinks[i].threads.begin(), sinks[i].threads.end());
    }
    EXPECT_LE(loop.size(), TransferService::kLoops);

    auto connection = session.Connect("127.0.0.1", nginx.Port(), "", "");
    auto next = OpenRange(*connection, 0, 999);
    next->Send();
    EXPECT_TRUE(ReadAll(*next) == Slice(0, 999));
    const std::vector<LoggedRequest> requests = nginx.ConnectionRequests();
    ASSERT_EQ(requests.size(), static_cast<size_t>(kRanges + 1)) << nginx.ConnectionLog();
    // On a connection a drained range left, whichever it was.
    EXPECT_GE(requests.back().onConnection, 2) << nginx.ConnectionLog();
    const std::vector<LoggedRequest> ranges(requests.begin(), requests.end() - 1);
    EXPECT_EQ(ConnectionsOf(ranges).count(requests.back().connection), 1u) << nginx.ConnectionLog();
}

// Ranges that run at once are spread over every loop, so the body one loop writes holds up no
// socket of the others. When they are done, the next ranges go out on the connections they left,
// each found in the cache of the loop that used it: while the first ranges ran, a transfer to
// another server held one loop, so the loops were left with unequal numbers of connections.
TEST_F(TransferServiceTest, RangesAtOnceAreSpreadOverTheLoopsAndTheirConnectionsStay) {
    NginxServer nginx(root.Path());
    FaultServer other;
    FaultBehaviour held;
    held.body = MakeBytes(256 * 1024, 5);
    other.Set("/held", held);
    constexpr int kRanges = 2 * static_cast<int>(TransferService::kLoops) - 1;
    const int64_t size = static_cast<int64_t>(data.size());
    const int64_t step = size / kRanges;
    auto round = [&](Session& session) {
        auto connection = session.Connect("127.0.0.1", nginx.Port(), "", "");
        std::vector<std::shared_ptr<Request>> requests;
        std::vector<CollectingSink> sinks;
        // All sent before any is drained: every range is on its loop while the next is placed.
        for (int i = 0; i < kRanges; ++i) {
            const int64_t last = i == kRanges - 1 ? size - 1 : step * (i + 1) - 1;
            requests.push_back(OpenRange(*connection, step * i, last));
            requests.back()->Send();
            const int64_t length = last - step * i + 1;
            sinks.emplace_back([length](const std::vector<char>& got, size_t n) {
                return static_cast<int64_t>(got.size() + n) >= length ? SinkAnswer::kEnd
                                                                      : SinkAnswer::kTaken;
            });
        }
        std::vector<std::thread> threads;
        for (int i = 0; i < kRanges; ++i) {
            threads.emplace_back([&, i] {
                try {
                    requests[i]->Drain(sinks[i]);
                } catch (const HttpError& error) {
                    ADD_FAILURE() << "range " << i << ": " << error.what();
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        std::set<std::thread::id> loops;
        for (int i = 0; i < kRanges; ++i) {
            SCOPED_TRACE(i);
            const int64_t last = i == kRanges - 1 ? size - 1 : step * (i + 1) - 1;
            EXPECT_TRUE(sinks[i].got == Slice(step * i, last)) << sinks[i].got.size() << " bytes";
            EXPECT_EQ(sinks[i].threads.size(), 1u);
            loops.insert(sinks[i].threads.begin(), sinks[i].threads.end());
            requests[i]->Close();
        }
        EXPECT_EQ(loops.size(), TransferService::kLoops);
    };
    Session holding;
    auto toOther = holding.Connect("127.0.0.1", other.Port(), "", "");
    auto holder = toOther->OpenRequest("/held");
    ASSERT_TRUE(holder);
    holder->Send();
    Session first;
    round(first);
    holder->Close();
    const std::vector<LoggedRequest> before = nginx.ConnectionRequests();
    ASSERT_EQ(before.size(), static_cast<size_t>(kRanges)) << nginx.ConnectionLog();
    EXPECT_EQ(ConnectionsOf(before).size(), static_cast<size_t>(kRanges)) << nginx.ConnectionLog();

    Session second;
    round(second);
    const std::vector<LoggedRequest> after = nginx.ConnectionRequests();
    ASSERT_EQ(after.size(), static_cast<size_t>(2 * kRanges)) << nginx.ConnectionLog();
    EXPECT_EQ(ConnectionsOf(after), ConnectionsOf(before)) << nginx.ConnectionLog();
}

// A sink that asks to pause gets the same block again once the transfer is resumed, whether the
// resume comes from another thread while the transfer waits, or from the sink itself before
// its answer is in; nothing is lost or doubled.
TEST_F(TransferServiceTest, ASinkThatPausesGetsTheSameBlockAgainOnResume) {
    NginxServer nginx(root.Path());
    Session session;
    for (const bool early : {false, true}) {
        SCOPED_TRACE(early ? "resumed before the pause is answered" : "resumed from another thread");
        auto connection = session.Connect("127.0.0.1", nginx.Port(), "", "");
        const int64_t last = static_cast<int64_t>(data.size()) - 1;
        auto request = OpenRange(*connection, 0, last);
        request->Send();
        std::mutex mutex;
        std::condition_variable changed;
        int pauses = 0;
        size_t heldAt = 0;
        CollectingSink sink([&](const std::vector<char>& got, size_t) {
            // Once, after the first block.
            std::lock_guard<std::mutex> lock(mutex);
            if (pauses > 0 || got.empty()) return SinkAnswer::kTaken;
            ++pauses;
            heldAt = got.size();
            changed.notify_all();
            if (early) request->Resume();
            return SinkAnswer::kPause;
        });
        std::atomic<bool> ended{false};
        std::thread drainer([&] {
            try {
                request->Drain(sink);
            } catch (const HttpError& error) {
                ADD_FAILURE() << error.what();
            }
            ended = true;
        });
        if (!early) {
            std::unique_lock<std::mutex> lock(mutex);
            const bool paused =
                changed.wait_for(lock, std::chrono::seconds(30), [&] { return pauses > 0; });
            EXPECT_TRUE(paused);
            lock.unlock();
            // Held: no block can reach the sink until the resume.
            EXPECT_FALSE(ended);
            request->Resume();
        }
        drainer.join();
        EXPECT_EQ(pauses, 1);
        EXPECT_GT(heldAt, 0u);
        EXPECT_TRUE(sink.got == data) << sink.got.size() << " bytes";
        request->Close();
    }
}

// A sink that wants no more ends a long body at once: Drain returns without a failure and the
// sink got nothing past that block. A body the server cuts short makes Drain throw, after the
// sink got every byte that came.
TEST_F(TransferServiceTest, ASinkEndsTheTransferAndAFailedOneThrows) {
    FaultServer server;
    FaultBehaviour cut;
    cut.body = MakeBytes(1024 * 1024, 5);
    cut.cutAfterBytes = 300 * 1000;
    server.Set("/cut", cut);
    NginxServer nginx(root.Path());
    Session session;

    auto connection = session.Connect("127.0.0.1", nginx.Port(), "", "");
    auto request = OpenRange(*connection, 0, static_cast<int64_t>(data.size()) - 1);
    request->Send();
    int blocks = 0;
    CollectingSink ending([&](const std::vector<char>&, size_t) {
        return ++blocks == 3 ? SinkAnswer::kEnd : SinkAnswer::kTaken;
    });
    EXPECT_NO_THROW(request->Drain(ending));
    EXPECT_EQ(blocks, 3);
    ASSERT_GT(ending.got.size(), 0u);
    EXPECT_LT(ending.got.size(), data.size());
    EXPECT_TRUE(ending.got == Slice(0, static_cast<int64_t>(ending.got.size()) - 1));
    request->Close();

    auto failing = session.Connect("127.0.0.1", server.Port(), "", "")->OpenRequest("/cut");
    ASSERT_TRUE(failing);
    failing->Send();
    CollectingSink collecting;
    EXPECT_THROW(failing->Drain(collecting), HttpError);
    EXPECT_EQ(collecting.got.size(), static_cast<size_t>(cut.cutAfterBytes));
    EXPECT_TRUE(collecting.got ==
                std::vector<char>(cut.body.begin(), cut.body.begin() + cut.cutAfterBytes));
    failing->Close();
}

}  // namespace
}  // namespace tolvane::http
