// Checks the fault server's own behaviour with a bare socket client, so the tests that lean on it
// (ranges, stalls, cuts, handlers) stand on something verified.

#include "tests/fixtures/fault_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fixtures/temp_dir.h"

namespace tolvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The caller owns the returned socket and must close it. A failed connection is recorded with
// ADD_FAILURE, which does not end the test and, unlike ASSERT, may be used in a function that
// returns a value.
int Connect(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Address and port are stored in network byte order, hence htonl and htons.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot connect to port " << port;
    }
    timeval limit{20, 0};  // a broken server fails the test instead of hanging it
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

void SendText(int fd, const std::string& text) {
    // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
    // SIGPIPE, which would end the whole test program. A failed ASSERT leaves just this helper, so
    // the calling test carries on.
    ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// Header lines are passed without their line ends, which are added here. The last CRLF makes the
// empty line that ends the head; without it the server would go on waiting for more headers.
std::string RequestText(const std::string& method, const std::string& path,
                        const std::vector<std::string>& headers = {}) {
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& line : headers) text += line + "\r\n";
    return text + "\r\n";
}

// Everything up to the server's close.
std::string ReadToEnd(int fd) {
    std::string all;
    char buffer[8192];
    for (;;) {
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        // A close gives 0 and an error or time-out gives -1, and both return what came so far. A
        // time-out therefore shows up as a body that is too short in the caller's comparison.
        if (got <= 0) return all;
        all.append(buffer, static_cast<size_t>(got));
    }
}

// Get returns an empty string for a missing header, so Has is needed to tell a missing header from
// an empty one. Names have to be asked for in lower case, as neither method converts its argument.
struct Response {
    int status = 0;
    std::map<std::string, std::string> headers;   // names lower-cased
    std::string body;
    bool Has(const std::string& name) const { return headers.count(name) > 0; }
    std::string Get(const std::string& name) const {
        auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

// An answer without a complete head gives status 0 and no body, which fails the callers' checks.
// The body is kept as it came over the wire, so a chunked one still has to go through
// DecodeChunked.
Response Parse(const std::string& raw) {
    Response response;
    size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos) return response;
    response.body = raw.substr(end + 4);
    std::string head = raw.substr(0, end);
    size_t lineEnd = head.find("\r\n");
    std::string statusLine = head.substr(0, lineEnd);
    // "HTTP/1.1 " is 9 characters long, so the three characters from position 9 are the status:
    // "HTTP/1.1 206 ..." gives 206. Calling rfind with position 0 tests the start of the line
    // alone.
    if (statusLine.rfind("HTTP/1.1 ", 0) == 0) response.status = std::stoi(statusLine.substr(9, 3));
    // The head was cut before its closing CRLF pair, so the last header has no line end of its
    // own. The search then gives npos, the rest of the head is taken as that line, and the loop
    // ends after storing it.
    while (lineEnd != std::string::npos) {
        size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        std::string line = head.substr(start, lineEnd == std::string::npos ? lineEnd : lineEnd - start);
        size_t colon = line.find(": ");
        std::string name = line.substr(0, colon);
        // The cast to unsigned char is required because tolower is undefined for negative values,
        // which a plain char can hold.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // If a header is repeated, the last value replaces the earlier ones.
        response.headers[name] = line.substr(colon + 2);
    }
    return response;
}

// Uses a new connection for each request. Reading to the end works because the server closes the
// connection after its answer; one kept open would hold the read until the 20 s limit.
Response Fetch(const FaultServer& server, const std::string& method, const std::string& path,
               const std::vector<std::string>& headers = {}) {
    int fd = Connect(server.Port());
    SendText(fd, RequestText(method, path, headers));
    Response response = Parse(ReadToEnd(fd));
    close(fd);
    return response;
}

// There is no bounds check, so from plus count must stay within the bytes given.
std::string Slice(const std::vector<char>& bytes, size_t from, size_t count) {
    return std::string(bytes.data() + from, count);
}

// Checks the framing while it decodes. A broken rule returns a text in angle brackets, which
// differs from the expected body and names the problem in the failure message.
std::string DecodeChunked(const std::string& body) {
    std::string out;
    size_t at = 0;
    for (;;) {
        size_t lineEnd = body.find("\r\n", at);
        if (lineEnd == std::string::npos) return "<no chunk size line>";
        // Chunk sizes are hexadecimal, so a line "3e8" announces 1000 bytes.
        size_t size = std::stoul(body.substr(at, lineEnd - at), nullptr, 16);
        // From the end of the zero size line exactly two CRLFs may remain: the one ending that
        // line and the empty line ending the body. Trailers or further bytes count as an error.
        if (size == 0) return body.substr(lineEnd) == "\r\n\r\n" ? out : "<bad last chunk>";
        out += body.substr(lineEnd + 2, size);
        // For a first chunk "a" of 10 bytes, the size line ends at 1, the data starts at 3 and
        // this position becomes 13. The CRLF is checked there, and the next size line starts at
        // 15.
        at = lineEnd + 2 + size;
        if (body.compare(at, 2, "\r\n") != 0) return "<chunk not followed by CRLF>";
        at += 2;
    }
}

// Drains the socket; true when it ended with the server's close rather than an error or time-out.
bool EndsWithClose(int fd) {
    char buffer[8192];
    for (;;) {
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got == 0) return true;
        if (got < 0) return false;
    }
}

// Waits up to ms for the socket to become readable; true when nothing (no data, no close) came.
bool StaysSilent(int fd, int ms) {
    pollfd entry{fd, POLLIN, 0};
    // poll returns 0 just when the time runs out. Data or a close makes the socket readable and
    // gives 1, and an error gives -1, so all of these count as not silent. With ms at 0 it looks
    // at the present state without waiting.
    return poll(&entry, 1, ms) == 0;
}

// Shared by the tests as the file being served. Expected bodies are cut from it by offset, so an
// answer taken from the wrong place shows up as different bytes.
const std::vector<char> kBody = MakeBytes(1000, 7);

struct RangeCase {
    const char* name;
    std::string rangeHeader;        // empty: no Range
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*adjust)(FaultBehaviour&);
    int status;
    std::string contentRange;       // expected; empty: none
    size_t from, count;             // the expected body as a slice of kBody
};

// Changes nothing, so the loop can call adjust for each case without testing for null.
void Plain(FaultBehaviour&) {}

TEST(FaultServer, AnswersRangesAndPlainRequestsAsConfigured) {
    // Both ends of a range are inclusive: 100-199 is 100 bytes. An end past the file is cut to its
    // last byte, so 990-5000 becomes 990-999, which is 10 bytes.
    const RangeCase cases[] = {
        {"closed range", "bytes=100-199", Plain, 206, "bytes 100-199/1000", 100, 100},
        {"open range", "bytes=900-", Plain, 206, "bytes 900-999/1000", 900, 100},
        {"end clamped", "bytes=990-5000", Plain, 206, "bytes 990-999/1000", 990, 10},
        {"no range", "", Plain, 200, "", 0, 1000},
        {"range ignored", "bytes=100-199", [](FaultBehaviour& b) { b.rangeStatus = 200; },
         200, "", 0, 1000},
        {"ranges off", "bytes=100-199", [](FaultBehaviour& b) { b.honourRanges = false; },
         200, "", 0, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case starts the count of sent body bytes at zero, so the last
        // check sees this case's request alone.
        FaultServer server;
        FaultBehaviour behaviour;
        behaviour.body = kBody;
        c.adjust(behaviour);
        server.Set("/f.bin", behaviour);
        std::vector<std::string> headers;
        if (!c.rangeHeader.empty()) headers.push_back("Range: " + c.rangeHeader);
        Response r = Fetch(server, "GET", "/f.bin", headers);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.Get("content-range"), c.contentRange);
        EXPECT_EQ(r.Get("content-length"), std::to_string(c.count));
        EXPECT_EQ(r.Get("connection"), "close");
        EXPECT_EQ(r.body, Slice(kBody, c.from, c.count));
        EXPECT_EQ(server.BodyBytesSent("/f.bin"), static_cast<int64_t>(c.count));
    }
}

TEST(FaultServer, AnswersErrorsAndRedirectsWithShortBodies) {
    FaultServer server;
    FaultBehaviour file;
    file.body = kBody;
    server.Set("/f.bin", file);
    FaultBehaviour busy = file;
    busy.rangeStatus = 503;
    server.Set("/busy.bin", busy);
    FaultBehaviour moved;
    moved.redirectTo = "/f.bin";
    server.Set("/old", moved);
    FaultBehaviour gone;
    gone.status = 410;
    server.Set("/gone", gone);

    // The last byte is at offset 999, so a range from 1000 starts just past the end. The answer
    // then names no range, only the total size after the asterisk.
    Response beyond = Fetch(server, "GET", "/f.bin", {"Range: bytes=1000-"});
    EXPECT_EQ(beyond.status, 416);
    EXPECT_EQ(beyond.Get("content-range"), "bytes */1000");
    EXPECT_LT(beyond.body.size(), 100u);

    // rangeStatus applies to requests that carry a Range header. The short body shows that an
    // error text was sent and not the 1000 bytes of the file.
    Response refused = Fetch(server, "GET", "/busy.bin", {"Range: bytes=0-9"});
    EXPECT_EQ(refused.status, 503);
    EXPECT_LT(refused.body.size(), 100u);
    EXPECT_EQ(Fetch(server, "GET", "/busy.bin").body.size(), 1000u);  // plain requests still served

    Response redirect = Fetch(server, "GET", "/old");
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.Get("location"), "/f.bin");

    EXPECT_EQ(Fetch(server, "GET", "/gone").status, 410);
    Response unknown = Fetch(server, "GET", "/nowhere");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.Get("content-length"), std::to_string(unknown.body.size()));
    // A path that was never configured is still recorded and counted, so tests can notice requests
    // to wrong addresses.
    EXPECT_EQ(server.RequestCount("/nowhere"), 1);
}

TEST(FaultServer, HeadSendsHeadersOnlyAndChunkedEncodesTheBody) {
    FaultServer server;
    FaultBehaviour file;
    file.body = kBody;
    server.Set("/f.bin", file);
    FaultBehaviour chunked = file;
    chunked.chunked = true;
    chunked.throttleBytesPerSec = 20000;   // several chunks instead of one
    server.Set("/chunked.bin", chunked);

    // HEAD announces the length a GET would have but sends no body, and the check further down
    // confirms that it adds nothing to the body bytes counted for this path.
    Response head = Fetch(server, "HEAD", "/f.bin");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Get("content-length"), "1000");
    EXPECT_EQ(head.Get("accept-ranges"), "bytes");
    EXPECT_EQ(head.body, "");

    Response r = Fetch(server, "GET", "/chunked.bin");
    EXPECT_EQ(r.Get("transfer-encoding"), "chunked");
    EXPECT_FALSE(r.Has("content-length"));
    EXPECT_EQ(DecodeChunked(r.body), Slice(kBody, 0, 1000));
    EXPECT_EQ(server.BodyBytesSent("/f.bin"), 0);
    // Just the file's own bytes are counted, not the chunk size lines and line ends around them.
    EXPECT_EQ(server.BodyBytesSent("/chunked.bin"), 1000);
}

TEST(FaultServer, LiesAboutLengthsAndSendsExtraBytesWhenTold) {
    FaultServer server;
    FaultBehaviour cut;
    cut.body = kBody;
    cut.cutAfterBytes = 300;
    server.Set("/cut.bin", cut);
    FaultBehaviour extra;
    extra.body = kBody;
    extra.extraBytes = 25;
    server.Set("/extra.bin", extra);
    FaultBehaviour lying;
    lying.body = kBody;
    // These two settings change the headers alone. The request for bytes 0-9 still receives 10
    // bytes, although the answer promises 5000.
    lying.contentLength = 5000;
    lying.contentRange = "bytes 0-4999/5000";
    lying.extraHeaders = {"X-Test: yes"};
    server.Set("/lying.bin", lying);
    FaultBehaviour noLength;
    noLength.body = kBody;
    noLength.sendContentLength = false;
    server.Set("/nolength.bin", noLength);

    Response r = Fetch(server, "GET", "/cut.bin");
    EXPECT_EQ(r.Get("content-length"), "1000");   // promised, then cut
    EXPECT_EQ(r.body, Slice(kBody, 0, 300));
    EXPECT_EQ(server.BodyBytesSent("/cut.bin"), 300);

    // The extra bytes follow the requested range and are not part of Content-Range: 100 bytes
    // asked for plus 25 extra make 125.
    r = Fetch(server, "GET", "/extra.bin", {"Range: bytes=100-199"});
    EXPECT_EQ(r.Get("content-range"), "bytes 100-199/1000");
    ASSERT_EQ(r.body.size(), 125u);
    EXPECT_EQ(r.body.substr(0, 100), Slice(kBody, 100, 100));
    EXPECT_NE(r.body.substr(100), Slice(kBody, 200, 25));   // filler, not the file's next bytes

    r = Fetch(server, "GET", "/lying.bin", {"Range: bytes=0-9"});
    EXPECT_EQ(r.Get("content-length"), "5000");
    EXPECT_EQ(r.Get("content-range"), "bytes 0-4999/5000");
    EXPECT_EQ(r.Get("x-test"), "yes");
    EXPECT_EQ(r.body, Slice(kBody, 0, 10));

    // Without a length the client can tell the end of the body by the close alone, which is what
    // ReadToEnd waits for.
    r = Fetch(server, "GET", "/nolength.bin");
    EXPECT_FALSE(r.Has("content-length"));
    EXPECT_EQ(r.body, Slice(kBody, 0, 1000));

    // Without a path the count covers the whole server, extra bytes included: 300 + 125 + 10 +
    // 1000 = 1435.
    EXPECT_EQ(server.BodyBytesSent(), 300 + 125 + 10 + 1000);
}

TEST(FaultServer, RecordsRequestsEvenWhenSplitOverSeveralWrites) {
    FaultServer server;
    FaultBehaviour file;
    file.body = kBody;
    server.Set("/f.bin", file);

    int fd = Connect(server.Port());
    std::string text = RequestText("GET", "/f.bin?x=1", {"Range: bytes=10-19", "X-Probe: one"});
    // Pieces of 9 bytes cut through the request line, the headers and their line ends at arbitrary
    // places. The short pause makes it likely that they arrive separately, so the server has to
    // collect them until the head is complete.
    for (size_t at = 0; at < text.size(); at += 9) {
        SendText(fd, text.substr(at, 9));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Response r = Parse(ReadToEnd(fd));
    close(fd);
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.body, Slice(kBody, 10, 10));   // the query does not hide the configured path

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // The record keeps the query, while RequestCount below finds the same request by the bare
    // path.
    EXPECT_EQ(requests[0].path, "/f.bin?x=1");
    // The odd capitals check that header names are looked up without regard to case.
    EXPECT_EQ(requests[0].Header("x-PROBE"), "one");
    EXPECT_EQ(requests[0].Range(), std::make_pair(int64_t{10}, int64_t{19}));
    EXPECT_EQ(server.RequestCount("/f.bin"), 1);
}

TEST(FaultServer, HandlerDecidesPerRequestCountingFromZero) {
    FaultServer server;
    std::mutex mutex;
    std::vector<int> seen;
    server.SetHandler("/part", [&](const RecordedRequest& request, int n) {
        {
            // The handler runs on the server's side and not on the test's thread, so the list is
            // locked. The inner block releases the lock before the answer is built.
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back(n);
        }
        FaultBehaviour behaviour;
        behaviour.body = kBody;
        // Only the first request is refused, so the same range succeeds when asked for again. This
        // is how tests imitate a server that is busy for a moment.
        if (n == 0 && request.Range()) behaviour.rangeStatus = 503;
        return behaviour;
    });
    EXPECT_EQ(Fetch(server, "GET", "/part", {"Range: bytes=500-"}).status, 503);
    Response again = Fetch(server, "GET", "/part", {"Range: bytes=500-"});
    EXPECT_EQ(again.status, 206);
    EXPECT_EQ(again.body, Slice(kBody, 500, 500));
    EXPECT_EQ(Fetch(server, "GET", "/part").status, 200);
    // Each Fetch reads its whole answer before the next one starts, so the numbers arrive in
    // order.
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(server.RequestCount("/part"), 3);
}

TEST(FaultServer, BasicAuthIsDemandedUntilTheRightCredentialsCome) {
    FaultServer server;
    FaultBehaviour secret;
    secret.body = kBody;
    secret.requireBasicAuth = "user:pass";
    server.Set("/secret", secret);

    Response refused = Fetch(server, "GET", "/secret", {"Authorization: Basic dXNlcjp3cm9uZw=="});
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.Get("www-authenticate"), "Basic realm=\"t\"");
    // No credentials at all are refused in the same way as wrong ones.
    EXPECT_EQ(Fetch(server, "GET", "/secret").status, 401);
    Response allowed = Fetch(server, "GET", "/secret", {"Authorization: Basic dXNlcjpwYXNz"});
    EXPECT_EQ(allowed.status, 200);
    EXPECT_EQ(allowed.body, Slice(kBody, 0, 1000));
}

TEST(FaultServer, StallKeepsTheSocketOpenWithoutDataThenCompletes) {
    FaultServer server;
    FaultBehaviour stall;
    stall.body = kBody;
    stall.stallAfterBytes = 400;
    stall.stallMs = 700;
    server.Set("/stall.bin", stall);

    // Reads the socket by hand instead of using Fetch, because the times between arrivals are
    // needed and not just the final text.
    int fd = Connect(server.Port());
    SendText(fd, RequestText("GET", "/stall.bin"));
    std::string raw;
    auto lastArrival = Clock::now();
    Clock::duration longestGap{};
    char buffer[4096];
    for (;;) {
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        auto now = Clock::now();
        // The wait for the first bytes is left out, since it measures how soon the answer began
        // and not the stall within it.
        if (!raw.empty()) longestGap = std::max(longestGap, now - lastArrival);
        lastArrival = now;
        raw.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    EXPECT_EQ(Parse(raw).body, Slice(kBody, 0, 1000));
    // The stall lasts 700 ms; the lower bound leaves 200 ms for a client that noted the bytes
    // before it late.
    EXPECT_GE(longestGap, std::chrono::milliseconds(500));
}

TEST(FaultServer, NeverRespondHoldsTheConnectionSilently) {
    FaultServer server;
    FaultBehaviour silent;
    silent.neverRespond = true;
    server.Set("/silent", silent);
    FaultBehaviour slow;
    slow.body = kBody;
    slow.headerDelayMs = 400;
    server.Set("/slow", slow);

    int silentFd = Connect(server.Port());
    SendText(silentFd, RequestText("GET", "/silent"));
    EXPECT_TRUE(StaysSilent(silentFd, 500));
    // The request was received and recorded, so the silence is the configured behaviour and not a
    // request that got lost.
    EXPECT_EQ(server.RequestCount("/silent"), 1);

    // Other connections are served meanwhile.
    int fd = Connect(server.Port());
    SendText(fd, RequestText("GET", "/slow"));
    // The headers are held back for 400 ms, so nothing may come in the first 200 ms. The full
    // answer must follow after that.
    EXPECT_TRUE(StaysSilent(fd, 200));
    EXPECT_EQ(Parse(ReadToEnd(fd)).body, Slice(kBody, 0, 1000));
    close(fd);
    // Checked again after the other connection was served: the silent one must have received
    // neither data nor a close in the meantime.
    EXPECT_TRUE(StaysSilent(silentFd, 0));
    close(silentFd);
}

TEST(FaultServer, TrickledHeadNeverEndsAndTheConnectionIsCounted) {
    FaultServer server;
    FaultBehaviour trickle;
    trickle.body = kBody;
    trickle.trickleHeaderMs = 30;
    server.Set("/trickle", trickle);
    EXPECT_EQ(server.OpenConnections(), 0);

    int fd = Connect(server.Port());
    SendText(fd, RequestText("GET", "/trickle"));
    std::string head;
    char buffer[1024];
    // The head never ends, so ReadToEnd would not return here. Reading stops after a fixed time
    // instead, and the short poll lets the loop look at the clock even when nothing arrives.
    auto until = Clock::now() + std::chrono::milliseconds(400);
    while (Clock::now() < until) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 50) <= 0) continue;
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        head.append(buffer, static_cast<size_t>(got));
    }
    EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
    // At one line every 30 ms, 400 ms leaves ample room for this line. Together with the missing
    // empty line checked next, it shows a head that keeps growing but is never complete.
    EXPECT_NE(head.find("X-Trickle-3: still coming\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("\r\n\r\n"), std::string::npos) << head;
    EXPECT_EQ(server.OpenConnections(), 1);

    // The client hanging up ends the answer; the server lets the connection go.
    close(fd);
    auto deadline = Clock::now() + std::chrono::seconds(5);
    // The server notices the hang-up in its own time, so the count is polled for up to 5 s.
    // Running out of time merely ends the loop, and the check after it reports the failure.
    while (server.OpenConnections() > 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(server.OpenConnections(), 0);
}

TEST(FaultServer, ThrottleSpreadsTheBodyOverTime) {
    FaultServer server;
    FaultBehaviour slow;
    slow.body = kBody;
    // The body takes about 500 ms at this rate, so the check below leaves 100 ms of tolerance.
    slow.throttleBytesPerSec = 2000;
    server.Set("/slow", slow);
    auto start = Clock::now();
    EXPECT_EQ(Fetch(server, "GET", "/slow").body, Slice(kBody, 0, 1000));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(400));   // 1000 bytes at 2000/s
}

TEST(FaultServer, DestructorEndsStalledAndSilentConnectionsPromptly) {
    // Held by pointer so that the destructor can be run and timed by reset while the client
    // sockets are still open.
    auto server = std::make_unique<FaultServer>();
    FaultBehaviour stall;
    stall.body = kBody;
    stall.stallAfterBytes = 10;
    stall.stallMs = 60000;
    server->Set("/stall.bin", stall);
    FaultBehaviour silent;
    silent.neverRespond = true;
    server->Set("/silent", silent);

    std::vector<int> clients;
    for (const char* path : {"/stall.bin", "/silent", "/stall.bin"}) {
        clients.push_back(Connect(server->Port()));
        SendText(clients.back(), RequestText("GET", path));
    }
    // Both stalled answers must have sent their 10 bytes, 20 in all, so that the server is
    // destroyed in the middle of the stalls. The silent connection sends nothing and adds nothing
    // to this sum.
    while (server->RequestCount("/stall.bin") < 2 || server->BodyBytesSent() < 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto start = Clock::now();
    server.reset();
    // Far below the 60 s stall, so the destructor must have interrupted the waiting connections
    // and not sat them out.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    for (int fd : clients) {
        // The bytes sent before the stall are read first, and then a proper close must follow. A
        // reset or a connection left open makes this false.
        EXPECT_TRUE(EndsWithClose(fd));
        close(fd);
    }
}

}  // namespace
}  // namespace tolvane::testing
