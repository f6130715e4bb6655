// Abort, Close and the receive time-out end blocked sends and reads; a slow reader is not
// mistaken for a silent server.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/http/client.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/integration/platform/http_read_all.h"

namespace tolvane::http {
namespace {

using Clock = std::chrono::steady_clock;
using testing::FaultBehaviour;
using testing::FaultServer;
using testing::MakeBytes;
using testing::ReadAll;

// Drives a Session and its Requests against a server whose paths stall in the body, never respond,
// or send their head slowly. The abort tests block a call on one thread and end it from another,
// with StopLatencyMs or their own timing bounding how long that takes. The time-out tests reuse
// the same server under a 300 ms limit and expect the blocked calls to give up by themselves. The
// last one pauses the reader instead and expects no error.
double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs blocked() on this thread, calls stop() from another after 200 ms, and returns how long
// blocked() went on after stop() began. blocked() must throw HttpError.
template <typename Blocked, typename Stop>
double StopLatencyMs(Blocked blocked, Stop stop) {
    // Stays 0 until stop() is due. Should blocked() throw earlier than that, the result is the
    // clock's whole reading since its epoch, normally far over the callers' 1000 ms limit.
    std::atomic<int64_t> stopAt{0};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Stamped before stop() runs, so time spent inside it counts: a stop() begun at 200 ms and
        // a throw at 203 ms give 3 ms.
        stopAt.store(Clock::now().time_since_epoch().count());
        stop();
    });
    EXPECT_THROW(blocked(), HttpError);
    // Taken before the join, so whatever stop() still does after blocked() has ended is not
    // counted.
    auto returned = Clock::now();
    stopper.join();
    return std::chrono::duration<double, std::milli>(
               returned - Clock::time_point(Clock::duration(stopAt.load())))
        .count();
}

class HttpAbortTest : public ::testing::Test {
protected:
    HttpAbortTest() {
        FaultBehaviour stalled;
        stalled.body = MakeBytes(64 * 1024, 5);
        stalled.stallAfterBytes = 1000;
        // A minute is far beyond the limits the tests allow, so a call that ends in time was not
        // ended by the server going on.
        stalled.stallMs = 60000;
        server.Set("/stalled", stalled);
        FaultBehaviour silent;
        silent.neverRespond = true;
        server.Set("/silent", silent);
        FaultBehaviour trickle;
        trickle.body = MakeBytes(1000, 6);
        // Shorter than the 300 ms time-out used below, so a limit that started afresh with each
        // piece of the head would not fire between two of them.
        trickle.trickleHeaderMs = 50;
        server.Set("/trickle", trickle);
    }

    std::shared_ptr<Request> Open(const std::string& object) {
        return session.Connect("127.0.0.1", server.Port(), "", "")->OpenRequest(object);
    }

    // Declared before session and so destroyed after it: the client side is gone before its server
    // is.
    FaultServer server;
    Session session;
};

TEST_F(HttpAbortTest, AbortWakesABlockedRead) {
    auto request = Open("/stalled");
    request->Send();
    // Exactly the bytes sent before the stall. Once they are drained the next Read has nothing to
    // hand out and must block.
    std::vector<char> first(1000);
    size_t got = 0;
    while (got < first.size()) got += request->Read(first.data() + got, first.size() - got);

    char chunk[2048];
    double ms =
        StopLatencyMs([&] { request->Read(chunk, sizeof chunk); }, [&] { request->Abort(); });
    std::printf("abort -> blocked Read returned after %.2f ms\n", ms);
    EXPECT_LT(ms, 1000.0);
    // The abort is lasting: a later Read fails too, rather than waiting again.
    EXPECT_THROW(request->Read(chunk, sizeof chunk), HttpError);
}

TEST_F(HttpAbortTest, AbortWakesABlockedSend) {
    auto request = Open("/silent");
    // Send covers the wait for the response, so a path that never answers is enough to block it.
    double ms = StopLatencyMs([&] { request->Send(); }, [&] { request->Abort(); });
    std::printf("abort -> blocked Send returned after %.2f ms\n", ms);
    EXPECT_LT(ms, 1000.0);
}

TEST_F(HttpAbortTest, CloseWakesASendHeldByAnotherThread) {
    auto request = Open("/silent");
    std::atomic<bool> threw{false};
    std::thread sender([request, &threw] {  // holds its own reference, as the engine's does
        try {
            request->Send();
        } catch (const HttpError&) {
            threw = true;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto start = Clock::now();
    request->Close();
    // Measures Close alone. That the sender woke up shows in join() returning and in threw.
    double ms = MillisecondsSince(start);
    // Drops this thread's reference while the sender may still be inside Send; the copy its lambda
    // captured keeps the Request alive until then.
    request.reset();
    sender.join();
    EXPECT_TRUE(threw);
    EXPECT_LT(ms, 1000.0);
}

TEST_F(HttpAbortTest, SessionCloseWakesAnOpeningStream) {
    // OpenUrl has not returned yet, so the caller has no stream to abort and can only stop it
    // through the session.
    double ms = StopLatencyMs([&] { session.OpenUrl(server.Url("/silent")); },
                              [&] { session.Close(); });
    EXPECT_LT(ms, 1000.0);
}

TEST_F(HttpAbortTest, SessionCloseWakesALengthProbe) {
    double ms = StopLatencyMs([&] { session.ProbeBodyLength(server.Url("/silent")); },
                              [&] { session.Close(); });
    EXPECT_LT(ms, 1000.0);
    // Anything opened through the closed session fails at once.
    EXPECT_THROW(session.ProbeBodyLength(server.Url("/silent")), HttpError);
}

TEST_F(HttpAbortTest, AbortAndCloseAreSafeAtAnyTime) {
    auto early = Open("/stalled");
    // Abort comes before anything was sent, and the Send after it must fail instead of starting
    // the request.
    early->Abort();
    EXPECT_THROW(early->Send(), HttpError);
    early->Close();
    early->Abort();
    early->Close();

    // Abort racing Close from two threads, over and over.
    for (int i = 0; i < 20; ++i) {
        auto request = Open("/stalled");
        request->Send();
        std::thread aborter([request] { request->Abort(); });
        request->Close();
        // After the join both calls have finished, so Read must throw whichever of them came
        // first.
        aborter.join();
        char chunk[16];
        EXPECT_THROW(request->Read(chunk, sizeof chunk), HttpError);
    }
}

class HttpReceiveTimeoutTest : public HttpAbortTest {
protected:
    // Runs after the base constructor, when the inherited session already exists. The tests below
    // therefore create their own Session with the limit in place.
    HttpReceiveTimeoutTest() { SetReceiveTimeoutForTesting(300); }
    // The setting lives outside the fixture, so it is put back here, which also happens when an
    // assertion ends a test early.
    ~HttpReceiveTimeoutTest() override { SetReceiveTimeoutForTesting(std::nullopt); }
};

TEST_F(HttpReceiveTimeoutTest, ASilentServerEndsSendAndRead) {
    Session shortWait;
    auto connection = shortWait.Connect("127.0.0.1", server.Port(), "", "");
    auto silent = connection->OpenRequest("/silent");
    auto start = Clock::now();
    EXPECT_THROW(silent->Send(), HttpError);
    double sendMs = MillisecondsSince(start);
    // The lower bound shows that the call really waited and did not just fail at once; 250 leaves
    // some slack below the 300 ms limit.
    EXPECT_GE(sendMs, 250.0);
    EXPECT_LT(sendMs, 10000.0);

    auto stalled = connection->OpenRequest("/stalled");
    // Succeeds, since the head and the first 1000 body bytes do arrive; the time-out has to come
    // from reading.
    stalled->Send();
    char chunk[2048];
    start = Clock::now();
    EXPECT_THROW(ReadAll(*stalled), HttpError);
    double readMs = MillisecondsSince(start);
    EXPECT_GE(readMs, 250.0);
    EXPECT_LT(readMs, 10000.0);
    EXPECT_THROW(stalled->Read(chunk, sizeof chunk), HttpError);
}

// Header lines that keep coming are activity, yet the head never ends: every way of waiting for
// an answer gives up once the time-out has passed as a whole.
TEST_F(HttpReceiveTimeoutTest, ATrickledHeadIsCutAtTheTimeOut) {
    struct Case {
        const char* name;
        std::function<void(Session&)> wait;
    } cases[] = {
        {"Send",
         [&](Session& s) { s.Connect("127.0.0.1", server.Port(), "", "")->OpenRequest("/trickle")->Send(); }},
        {"OpenUrl", [&](Session& s) { s.OpenUrl(server.Url("/trickle")); }},
        {"ProbeBodyLength", [&](Session& s) { s.ProbeBodyLength(server.Url("/trickle")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session shortWait;
        std::atomic<bool> threw{false};
        std::atomic<bool> ended{false};
        auto start = Clock::now();
        // Waits on a thread of its own, so a wait that never ends becomes a failed check after
        // 5000 ms and not a hung test.
        std::thread waiter([&] {
            try {
                c.wait(shortWait);
            } catch (const HttpError&) {
                threw = true;
            }
            ended = true;
        });
        while (!ended && MillisecondsSince(start) < 5000.0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Read before Close. A wait that only Close ended also sets threw, but its ms is at least
        // 5000 and fails the upper bound.
        double ms = MillisecondsSince(start);
        shortWait.Close();  // frees a wait that did not end by itself
        waiter.join();
        EXPECT_TRUE(threw);
        EXPECT_GE(ms, 250.0);
        EXPECT_LT(ms, 5000.0);
    }
}

TEST_F(HttpReceiveTimeoutTest, AReaderThatPausesIsNotTimedOut) {
    testing::TempDir root;
    std::vector<char> data = MakeBytes(8 * 1024 * 1024, 9);
    testing::WriteFile(root.File("big.bin"), data);
    testing::NginxServer nginx(root.Path());

    Session shortWait;
    auto connection = shortWait.Connect("127.0.0.1", nginx.Port(), "", "");
    auto request = connection->OpenRequest("/big.bin");
    request->Send();
    auto stream = shortWait.OpenUrl(nginx.Url("/big.bin"));

    std::vector<char> viaRequest(2048);
    ASSERT_EQ(request->Read(viaRequest.data(), viaRequest.size()), 2048u);
    std::vector<char> viaStream(2048);
    ASSERT_EQ(stream->Read(viaStream.data(), viaStream.size()), 2048u);
    // Both transfers sit on a full buffer (or in the kernel's) far longer than the time-out.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    std::vector<char> rest = ReadAll(*request);
    viaRequest.insert(viaRequest.end(), rest.begin(), rest.end());
    // The first 2048 bytes are compared along with the rest, so a byte lost or repeated across the
    // pause would show.
    EXPECT_EQ(viaRequest, data);
    // The stream has already sat unread through the first pause and the whole read of the other
    // transfer; this adds another stretch above the limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    rest = ReadAll(*stream);
    viaStream.insert(viaStream.end(), rest.begin(), rest.end());
    EXPECT_EQ(viaStream, data);
}

}  // namespace
}  // namespace tolvane::http
