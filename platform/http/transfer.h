#pragma once
// One libcurl transfer. Its easy handle runs on one of the process's transfer loops, whose thread
// calls its callbacks and does every libcurl call on it while it is in the multi; the thread
// that sends or reads only waits until the loop has what it asked for. Abort and Close, from any
// thread, wake such a wait at once. Look-ups and TLS sessions come from the process's share,
// connections from its loop's cache, so a transfer picks up a connection an earlier one left open.

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/body_sink.h"
#include "platform/http/byte_ring.h"
#include "platform/http/client.h"
#include "platform/http/response_headers.h"

namespace tolvane {
class SharedLimit;
}

namespace tolvane::http {

class ConnectionShare;
class TransferGroup;
class TransferService;

struct TransferSetup {
    std::string url;       // escaped, without credentials
    std::string userName;  // given only to a server that asks, on the first host
    std::string password;
    ClientOptions options;
    // End the transfer as soon as the final headers are in, without taking any of the body.
    bool headersOnly = false;
    // Ask with HEAD: the server sends no body at all.
    bool noBody = false;
    // FTP only: the body begins at this byte of the file (REST).
    int64_t resumeFrom = 0;
};

struct ParsedUrl;
// A transfer of a whole URL: its credentials come out of the URL text and go to libcurl apart.
TransferSetup SetupForUrl(const ParsedUrl& parsed, ClientOptions options);

class Transfer {
public:
    explicit Transfer(TransferSetup setup);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Close of the group aborts this transfer; joins before the transfer is used.
    void JoinGroup(std::shared_ptr<TransferGroup> group);
    void AddHeader(const std::string& line);
    // Until the final response's headers are in (FTP: until the data starts). Throws HttpError;
    // SendBudgetSpent when a deadline is given and passes first.
    void Send(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    // Up to size bytes of the body; 0 at its end. Throws HttpError; SendBudgetSpent when a
    // deadline is given and passes before any byte came.
    size_t Read(void* buffer, size_t size,
                std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    // Instead of Read, for a body none of which was read yet: hands each block to sink on the loop
    // thread as it arrives and returns at the transfer's end, or once the sink wants no more.
    // Throws like Read.
    void Drain(BodySink& sink);
    // Goes on with a transfer whose sink asked to pause; from any thread.
    void Resume();
    void Abort();
    void Close();

    bool IsFtp() const { return ftp_; }
    int StatusCode() const;
    std::optional<int64_t> ContentLength() const;
    // FTP: the whole file's length as the server's SIZE answer gave it.
    std::optional<int64_t> RemoteSize() const;
    std::optional<std::string> Header(const std::string& name) const;
    std::string Version() const;
    std::string RawHeaders() const;
    // The whole answer came in and libcurl ended the transfer itself, so the connection went
    // back to the shared cache for the next request (unless the server closed it). Known for
    // sure once Close has returned.
    bool EndedWhole() const;
    // From the request's last byte sent to the answer's first byte arriving, once the final
    // response's headers are in: about a round trip to the server and its time to answer.
    std::optional<std::chrono::microseconds> AnswerTime() const;

private:
    friend class TransferService;
    using Clock = std::chrono::steady_clock;

    // Where the header block of the current response stands. Pending: complete, but libcurl may
    // still go on to another response (redirect, authentication, 1xx).
    enum class Headers { kWaiting, kReceiving, kPending, kFinal };
    // What a sending or reading thread waits for.
    enum class Awaited { kHeaders, kBody, kEnd };
    // What the loop does with the transfer after looking at it.
    struct Tended {
        bool stop = false;  // take it out of the multi: stopped, failed or timed out
        std::optional<Clock::time_point> next;  // its next timer
    };

    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnBody(char* data, size_t size, size_t count, void* self);
    // A block for the sink; lock is released while the sink has it.
    size_t ToSink(std::unique_lock<std::mutex>& lock, const char* data, size_t size);
    // Before each request of the transfer, redirects included: picks the header list for it.
    static int OnPrerequest(void* self, char* conn_primary_ip, char* conn_local_ip,
                            int conn_primary_port, int conn_local_port);
    // False ends the transfer (headers-only transfers, once the final headers are in).
    bool HeaderLine(std::string_view line);
    size_t Body(std::unique_lock<std::mutex>& lock, const char* data, size_t size);
    void MakeFinal();
    // For a headers-only transfer whose final headers just came: whether to take the rest.
    bool DrainsBody() const;
    bool MayContinue(const ResponseHeaders& response) const;

    void Configure();
    // On the calling thread, under mutex_: builds the header lists and hands the handle over.
    void Start();
    // Blocks the calling thread (holding mutex_ through lock) until the loop has what is awaited,
    // the transfer ends, or it fails. With whole set, the wait as a whole is timed as well; a
    // deadline ends it with SendBudgetSpent.
    void Await(std::unique_lock<std::mutex>& lock, Awaited awaited, bool whole,
               std::optional<Clock::time_point> deadline = std::nullopt);
    bool Ready() const;
    bool Stopped() const;
    // Wakes the waiting thread once what it waits for is there.
    void Signal();
    // Asks the loop to go on with a paused transfer, whose buffer the reader has taken.
    void AskToResume();

    // On the loop thread.
    void Added(bool ok);
    Tended Tend(Clock::time_point now);
    void Completed(CURLcode result);
    void Released();
    // FTP: the length libcurl read from the server's replies, kept once (under mutex_).
    void TakeFtpLength();

    void ThrowIfStopped();
    [[noreturn]] void Fail(const std::string& message,
                           HttpError::Trust trust = HttpError::Trust::Kept);
    // Fails with libcurl's reason for result_.
    [[noreturn]] void FailWithCurlResult();
    std::string CurlFailure() const;
    size_t Buffered() const { return buffer_.Size(); }

    TransferSetup setup_;
    const bool ftp_;
    std::vector<std::shared_ptr<TransferGroup>> groups_;
    std::vector<std::string> extraHeaders_;

    // Held by the thread sending or reading, and by Close while it hands the handle back.
    std::mutex driveMutex_;
    // Held until the easy handle is gone: libcurl must not outlive the share it points at.
    std::shared_ptr<ConnectionShare> share_;
    std::shared_ptr<TransferService> service_;
    CURL* easy_ = nullptr;
    curl_slist* headerList_ = nullptr;
    // The list without the entry's headers, and whether a hop of this transfer has left their
    // site; from then on they stay off (the loop's alone once started).
    curl_slist* plainList_ = nullptr;
    bool entryHeadersOff_ = false;
    std::atomic<bool> aborted_{false};
    // Why the CA file could not be read; an https transfer then fails.
    std::string caProblem_;
    char errorText_[CURL_ERROR_SIZE] = {};
    // The service's loop that runs the transfer, -1 until it is added; set once, before the loop
    // sees the transfer.
    std::atomic<int> loop_{-1};
    // Its connection is closed at its end rather than kept (set before it is added).
    bool reuseForbidden_ = false;
    // The server its first request goes to, as the service tells connections apart (set as it
    // is added).
    std::string server_;
    // The loop's own: whether the handle is in its multi.
    bool inMulti_ = false;
    uint64_t seenActivity_ = 0;
    Clock::time_point lastActivity_{};

    // Shared by the waiting thread and the loop.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    bool started_ = false;
    bool released_ = false;
    bool done_ = false;
    bool opened_ = false;
    // Paused because the reader is behind (the buffer is full), or because the speed limit the
    // transfer is under is spent; libcurl goes on only when neither holds.
    bool paused_ = false;
    bool limitHeld_ = false;
    bool resumeAsked_ = false;
    // The first Read has come, and with it the speed limit of the thread that reads the body
    // (none outside a SpeedLimit::Reading).
    bool readerStarted_ = false;
    std::shared_ptr<SharedLimit> limit_;
    // The sink of a Drain, while it runs; busy while the loop has handed it a block.
    BodySink* sink_ = nullptr;
    bool sinkBusy_ = false;
    // The sink said kEnd: the transfer's end is not a failure, whatever libcurl says of it.
    bool sinkEnded_ = false;
    // A Drain has returned: a block that still comes ends the transfer.
    bool sinkGone_ = false;
    // Resume came while the sink was still deciding to pause.
    bool sinkResumeEarly_ = false;
    int64_t sunk_ = 0;
    // FTP: the length libcurl learned has been taken (after the data connection opened).
    bool ftpLengthTaken_ = false;
    // A headers-only transfer whose answer is small by request (the first byte, HEAD): its body is
    // taken and dropped, so the transfer ends cleanly and its connection stays for the next one.
    bool keepConnection_ = false;
    // The final headers are in and such a small body is still on its way.
    bool draining_ = false;
    CURLcode result_ = CURLE_OK;
    std::string failure_;
    HttpError::Trust failureTrust_ = HttpError::Trust::Kept;
    ByteRing buffer_;
    // The reader's own buffer while a Read waits; null at any other time.
    char* direct_ = nullptr;
    size_t directRoom_ = 0;
    size_t directUsed_ = 0;
    uint64_t activity_ = 0;
    Headers headerState_ = Headers::kWaiting;
    ResponseHeaders receiving_;
    // The wait of the sending or reading thread, which the loop times.
    struct Wait {
        bool active = false;
        Awaited awaited = Awaited::kBody;
        bool whole = false;
        Clock::time_point began{};
        std::optional<Clock::time_point> deadline;
        bool signalled = false;
        bool budgetSpent = false;
    } wait_;

    // What callers may query while the loop runs the transfer.
    mutable std::mutex infoMutex_;
    ResponseHeaders final_;
    std::optional<int64_t> ftpLength_;
    // The FTP server's last refusing reply ("550 No such file"), its own words for a failure.
    std::string ftpRefusal_;
    std::optional<int64_t> ftpSize_;
    std::optional<std::chrono::microseconds> answerTime_;
};

}  // namespace tolvane::http
