#include "platform/http/transfer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "platform/digest.h"
#include "platform/speed_limit.h"
#include "platform/http/connection_share.h"
#include "platform/http/content_range.h"
#include "platform/http/request_url.h"
#include "platform/http/status_text.h"
#include "platform/http/transfer_group.h"
#include "platform/http/transfer_service.h"
#include "platform/http/url.h"

namespace tolvane::http {
namespace {

// What libcurl takes from the socket in one read: the size of the blocks the parts write.
constexpr long kCurlBufferSize = 64 * 1024;
// A headers-only transfer reads little beyond the headers.
constexpr long kSmallCurlBufferSize = 16 * 1024;
// What a headers-only transfer's socket offers the server: a small receive buffer, and segments
// of an Ethernet link's size. The server sizes its own send buffer from the segment size, so on
// a link with huge segments (loopback) it would otherwise queue megabytes of a body that is
// about to be cut off, and count them as sent.
constexpr int kSmallSocketBuffer = 16 * 1024;
constexpr int kSmallSegment = 1460;
// Beyond this much unread body the transfer pauses until the reader has caught up. Most of the
// body goes straight into the reader's buffer; this holds only what did not fit.
constexpr size_t kBufferLimit = 128 * 1024;
// An idle connection older than this is closed rather than reused: the server may be about to
// drop it on its own keep-alive time-out.
constexpr long kIdleConnectionSeconds = 30;
// A wait with a timer due sooner than this wakes the loop, whose longest sleep it is, so the
// timer is not missed by up to that long.
constexpr auto kLoopRound = std::chrono::milliseconds(1000);

// Methods that answer a challenge with the user name and password. With more than one allowed,
// libcurl waits for the server's 401 before it sends anything.
constexpr unsigned long kAuthMethods = CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM;

std::string_view NameOf(std::string_view line) {
    std::string_view name = line.substr(0, line.find(':'));
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return name;
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

int OnSmallSocket(void*, curl_socket_t socket, curlsocktype purpose) {
    if (purpose == CURLSOCKTYPE_IPCXN) {
        // Before the connect, so the window and segment size offered to the server start small.
        // A refusal leaves the system's sizes, which only costs the server more bytes.
        setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &kSmallSocketBuffer, sizeof kSmallSocketBuffer);
        setsockopt(socket, IPPROTO_TCP, TCP_MAXSEG, &kSmallSegment, sizeof kSmallSegment);
    }
    return CURL_SOCKOPT_OK;
}

// A server's reply as it may be shown: no control characters, at most a line's length.
std::string StripControls(const std::string& text) {
    constexpr size_t kMostShown = 200;
    std::string out;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) out += c;
        if (out.size() >= kMostShown) break;
    }
    return out;
}

bool IsBlankLine(std::string_view line) {
    return line == "\r\n" || line == "\n" || line.empty();
}

// Results that mean the server's certificate was not trusted, or the trust itself could not be
// set up: the same answer would come on every try.
bool IsCertificateFailure(CURLcode code) {
    switch (code) {
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return true;
        default:
            return false;
    }
}

// The whole CA file; false (with the system's reason) when it cannot be read.
bool ReadCaFile(const std::string& path, std::string& text, std::string& problem) {
    errno = 0;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (file) {
        char chunk[4096];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) text.append(chunk, n);
        if (!std::ferror(file.get())) return true;
    }
    const int error = errno != 0 ? errno : EIO;
    problem = std::string(kCaFileUnreadableText) + " (" + path + "): " +
              std::generic_category().message(error);
    return false;
}

}  // namespace

TransferSetup SetupForUrl(const ParsedUrl& parsed, ClientOptions options) {
    TransferSetup setup;
    setup.url = BuildRequestUrl(parsed.scheme, parsed.server, parsed.port, parsed.object);
    setup.userName = parsed.userName;
    setup.password = parsed.password;
    setup.options = std::move(options);
    return setup;
}

Transfer::Transfer(TransferSetup setup)
    : setup_(std::move(setup)),
      ftp_(setup_.url.rfind("ftp", 0) == 0),
      share_(ConnectionShare::ForProcess()),
      service_(TransferService::ForProcess()) {
    easy_ = curl_easy_init();
    if (!easy_) throw HttpError("cannot create a transfer");
    Configure();
}

Transfer::~Transfer() {
    // Leave the groups first, so a Session::Close running now cannot reach a dying transfer.
    for (const auto& group : groups_) group->Remove(this);
    Close();
}

void Transfer::Configure() {
    const ClientOptions& options = setup_.options;
    curl_easy_setopt(easy_, CURLOPT_URL, setup_.url.c_str());
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https,ftp,ftps");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, options.maxRedirects);
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, options.userAgent.c_str());
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // The stored bytes, never a decoded or compressed form of them.
    curl_easy_setopt(easy_, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Closing must not wait for a slow name look-up to finish.
    curl_easy_setopt(easy_, CURLOPT_QUICK_EXIT, 1L);
    share_->Attach(easy_);
    curl_easy_setopt(easy_, CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE,
                     setup_.headersOnly ? kSmallCurlBufferSize : kCurlBufferSize);
    if (setup_.noBody) curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    if (ftp_ && setup_.resumeFrom > 0) {
        curl_easy_setopt(easy_, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(setup_.resumeFrom));
    }
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    // Certificates are always checked: against the system's store, and the CA file when one is
    // set. The file's certificates are handed over as a blob so the system's bundle stays in use.
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    std::string caCertificates;
    if (!options.caFile.empty() && ReadCaFile(options.caFile, caCertificates, caProblem_)) {
        curl_blob blob{caCertificates.data(), caCertificates.size(), CURL_BLOB_COPY};
        curl_easy_setopt(easy_, CURLOPT_CAINFO_BLOB, &blob);
    }
    if (!ftp_ && !options.entryHeaders.Empty()) {
        curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &Transfer::OnPrerequest);
        curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
    }
    if (!setup_.userName.empty()) {
        curl_easy_setopt(easy_, CURLOPT_USERNAME, setup_.userName.c_str());
        curl_easy_setopt(easy_, CURLOPT_PASSWORD, setup_.password.c_str());
        curl_easy_setopt(easy_, CURLOPT_HTTPAUTH, kAuthMethods);
        curl_easy_setopt(easy_, CURLOPT_UNRESTRICTED_AUTH, 0L);
    }
}

void Transfer::JoinGroup(std::shared_ptr<TransferGroup> group) {
    group->Add(this);
    groups_.push_back(std::move(group));
}

void Transfer::AddHeader(const std::string& line) {
    std::lock_guard<std::mutex> drive(driveMutex_);
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_ || closed_) return;
    std::string_view name = NameOf(line);
    for (const std::string& present : extraHeaders_) {
        if (SameText(NameOf(present), name)) return;
    }
    extraHeaders_.push_back(line);
}

void Transfer::Start() {
    if (started_) return;
    // Without the CA file the user asked for, a secure server could be refused for a wrong reason.
    if (!caProblem_.empty() && setup_.url.rfind("https:", 0) == 0)
        Fail(caProblem_, HttpError::Trust::CaFileUnreadable);
    keepConnection_ = setup_.headersOnly && !ftp_ &&
                      (setup_.noBody || std::find(extraHeaders_.begin(), extraHeaders_.end(),
                                                  kFirstByteRange) != extraHeaders_.end());
    if (setup_.headersOnly && !keepConnection_) {
        // Cut off once the headers are in, on a small socket of its own: on a kept connection
        // the server could push a large window of body first, and the connection would be lost
        // to the next request anyway.
        curl_easy_setopt(easy_, CURLOPT_SOCKOPTFUNCTION, &OnSmallSocket);
        curl_easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
        reuseForbidden_ = true;
    }
    // Any answer may then state the whole file's checksum.
    if (!ftp_) extraHeaders_.push_back(kWantDigestHeader);
    auto append = [this](curl_slist*& list, const std::string& line) {
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (!grown) Fail("out of memory");
        list = grown;
    };
    for (const std::string& line : extraHeaders_) append(headerList_, line);
    if (!ftp_ && !setup_.options.entryHeaders.Empty()) {
        for (const std::string& line : extraHeaders_) append(plainList_, line);
        // libcurl drops its own User-Agent for the whole transfer once a request carried one of
        // ours, so the plain list names it itself.
        append(plainList_, "User-Agent: " + setup_.options.userAgent);
        for (const std::string& line : setup_.options.entryHeaders.lines) {
            // A line break would start a header of the sender's choosing.
            if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) continue;
            append(headerList_, line);
        }
    }
    // Until OnPrerequest has seen where the first request goes, only the plain list is set.
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER,
                     setup_.options.entryHeaders.Empty() || ftp_ ? headerList_ : plainList_);
    started_ = true;
    service_->Add(this);
}

void Transfer::Send(std::optional<Clock::time_point> deadline) {
    std::lock_guard<std::mutex> drive(driveMutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    ThrowIfStopped();
    if (opened_) return;
    Start();
    // The whole answer head counts against the receive time-out, so a server that trickles
    // header lines cannot hold the caller for ever.
    Await(lock, Awaited::kHeaders, true, deadline);
    if (!opened_) FailWithCurlResult();
}

size_t Transfer::Read(void* buffer, size_t size, std::optional<Clock::time_point> deadline) {
    std::lock_guard<std::mutex> drive(driveMutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    ThrowIfStopped();
    if (size == 0) return 0;
    if (!readerStarted_) {
        readerStarted_ = true;
        limit_ = SpeedLimit::Reading::Current();
    }
    if (Buffered() == 0) {
        if (!done_) {
            // The body goes straight into the caller's buffer; only what does not fit is kept.
            direct_ = static_cast<char*>(buffer);
            directRoom_ = size;
            directUsed_ = 0;
            try {
                Start();
                AskToResume();
                Await(lock, Awaited::kBody, false, deadline);
            } catch (...) {
                direct_ = nullptr;
                throw;
            }
            direct_ = nullptr;
            if (directUsed_ > 0) return directUsed_;
        }
        if (Buffered() == 0) {
            if (result_ != CURLE_OK) FailWithCurlResult();
            return 0;
        }
    }
    const size_t count = buffer_.Take(static_cast<char*>(buffer), size);
    // The loop fills the buffer again while the caller writes what it took.
    if (Buffered() == 0) AskToResume();
    return count;
}

void Transfer::Drain(BodySink& sink) {
    std::lock_guard<std::mutex> drive(driveMutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    ThrowIfStopped();
    // Nothing is buffered before the first Read; after one, the sink would miss what was.
    if (readerStarted_) throw HttpError("the body is being read already");
    readerStarted_ = true;
    limit_ = SpeedLimit::Reading::Current();
    sink_ = &sink;
    // The loop may be in the sink right now; the sink's owner may go once this returns.
    auto detach = [&] {
        sink_ = nullptr;
        sinkGone_ = true;
        changed_.wait(lock, [this] { return !sinkBusy_; });
    };
    try {
        Start();
        AskToResume();
        Await(lock, Awaited::kEnd, false);
    } catch (...) {
        detach();
        if (sinkEnded_) return;
        throw;
    }
    detach();
    if (!sinkEnded_ && result_ != CURLE_OK) FailWithCurlResult();
}

void Transfer::Resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sinkBusy_ && !paused_) {
        sinkResumeEarly_ = true;
        return;
    }
    AskToResume();
}

void Transfer::Abort() {
    aborted_.store(true, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        changed_.notify_all();
    }
    // The loop takes the handle out of the multi, which ends its connection.
    service_->Wake(this);
}

void Transfer::Close() {
    Abort();
    std::lock_guard<std::mutex> drive(driveMutex_);
    bool started = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return;
        closed_ = true;
        started = started_;
    }
    if (started) {
        // The loop removes and frees the handle; from then on it never touches this transfer.
        service_->Finish(this);
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return released_; });
    } else {
        curl_easy_cleanup(easy_);
    }
    easy_ = nullptr;
    curl_slist_free_all(headerList_);
    curl_slist_free_all(plainList_);
    headerList_ = nullptr;
    plainList_ = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    buffer_.Release();
}

// Only silence while a caller waits here counts towards the receive time-out: a reader that stops
// reading for a while leaves the transfer paused, which is not the server's fault. The loop keeps
// the timers and ends the wait when one runs out.
void Transfer::Await(std::unique_lock<std::mutex>& lock, Awaited awaited, bool whole,
                     std::optional<Clock::time_point> deadline) {
    const auto now = Clock::now();
    wait_ = Wait{};
    wait_.active = true;
    wait_.awaited = awaited;
    wait_.whole = whole;
    wait_.began = now;
    wait_.deadline = deadline;
    if (!Ready() && !Stopped()) {
        auto due = now + std::chrono::milliseconds(setup_.options.receiveTimeoutMs);
        if (deadline) due = std::min(due, *deadline);
        if (due < now + kLoopRound) service_->Wake(this);
        changed_.wait(lock, [this] { return Ready() || Stopped() || wait_.budgetSpent; });
    }
    wait_.active = false;
    ThrowIfStopped();
    if (wait_.budgetSpent && !Ready()) throw SendBudgetSpent("no answer within the send budget");
}

bool Transfer::Ready() const {
    if (done_) return true;
    if (wait_.awaited == Awaited::kEnd) return false;
    if (wait_.awaited == Awaited::kBody) return directUsed_ > 0 || Buffered() > 0;
    return opened_ && !draining_ && (!ftp_ || ftpLengthTaken_);
}

bool Transfer::Stopped() const {
    return closed_ || aborted_.load(std::memory_order_acquire) || !failure_.empty();
}

void Transfer::Signal() {
    if (!wait_.active || wait_.signalled) return;
    if (!Ready() && !Stopped() && !wait_.budgetSpent) return;
    wait_.signalled = true;
    changed_.notify_all();
}

void Transfer::AskToResume() {
    if (!paused_ || resumeAsked_) return;
    resumeAsked_ = true;
    service_->Wake(this);
}

void Transfer::Added(bool ok) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastActivity_ = Clock::now();
    seenActivity_ = activity_;
    if (!ok) {
        failure_ = "cannot start the transfer";
        changed_.notify_all();
    }
}

Transfer::Tended Transfer::Tend(Clock::time_point now) {
    if (aborted_.load(std::memory_order_acquire)) return {true, std::nullopt};
    std::unique_lock<std::mutex> lock(mutex_);
    if (!failure_.empty()) return {true, std::nullopt};
    if (ftp_ && opened_ && !ftpLengthTaken_) {
        // libcurl has read the length from the server's replies by the time the data flows.
        TakeFtpLength();
        Signal();
    }
    bool resume = false;
    if (resumeAsked_) {
        resumeAsked_ = false;
        resume = paused_;
        paused_ = false;
    }
    // The speed limit's turn, or when the sink wants to be looked at again.
    std::optional<Clock::time_point> timer;
    if (limitHeld_) {
        const int64_t waitNs = limit_->WaitNs();
        if (waitNs == 0) {
            limitHeld_ = false;
            resume = true;
        } else {
            timer = now + std::chrono::nanoseconds(waitNs);
        }
    }
    if (resume && !paused_ && !limitHeld_) {
        // May hand held-back data to OnBody right away, which takes the lock itself.
        lock.unlock();
        const bool resumed = curl_easy_pause(easy_, CURLPAUSE_CONT) == CURLE_OK;
        lock.lock();
        if (!resumed) {
            failure_ = "cannot resume the transfer";
            changed_.notify_all();
            return {true, std::nullopt};
        }
    }
    // A transfer that waits for its turn under the speed limit is not silent.
    // Nor is one its sink holds back.
    if (activity_ != seenActivity_ || limitHeld_ || (sink_ && paused_)) {
        seenActivity_ = activity_;
        lastActivity_ = now;
    }
    // What a sink holds back is its own to write, also when no more comes.
    if (sink_ && !sinkEnded_) {
        BodySink* sink = sink_;
        sinkBusy_ = true;
        lock.unlock();
        const SinkHeld held = sink->Held(now);
        lock.lock();
        sinkBusy_ = false;
        if (sinkGone_) changed_.notify_all();
        if (held.answer == SinkAnswer::kEnd) {
            // Ends the drain, which returns as for any other end the sink chose.
            sinkEnded_ = true;
            failure_ = "the sink wants no more";
            changed_.notify_all();
            return {true, std::nullopt};
        }
        if (held.next) timer = timer ? std::min(*timer, *held.next) : *held.next;
    }
    if (!wait_.active) return {false, timer};
    const auto timeout = std::chrono::milliseconds(setup_.options.receiveTimeoutMs);
    auto fail = [this](const std::string& message) {
        failure_ = message;
        changed_.notify_all();
        return Tended{true, std::nullopt};
    };
    const auto quietEnd = std::max(wait_.began, lastActivity_) + timeout;
    if (now >= quietEnd) {
        return fail("nothing received for " + std::to_string(timeout.count()) + " ms");
    }
    Tended tended{false, timer ? std::min(*timer, quietEnd) : quietEnd};
    if (wait_.whole) {
        const auto wholeEnd = wait_.began + timeout;
        if (now >= wholeEnd) {
            return fail("no complete answer within " + std::to_string(timeout.count()) + " ms");
        }
        tended.next = std::min(*tended.next, wholeEnd);
    }
    if (wait_.deadline && !wait_.budgetSpent) {
        // The caller's budget ends the wait; the transfer itself goes on until it is closed.
        if (now >= *wait_.deadline) {
            wait_.budgetSpent = true;
            Signal();
        } else {
            tended.next = std::min(*tended.next, *wait_.deadline);
        }
    }
    return tended;
}

void Transfer::TakeFtpLength() {
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0) {
        std::lock_guard<std::mutex> info(infoMutex_);
        ftpLength_ = length;
    }
    ftpLengthTaken_ = true;
}

void Transfer::Completed(CURLcode result) {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    result_ = result;
    if (ftp_ && !ftpLengthTaken_) TakeFtpLength();
    if (result_ == CURLE_OK) {
        // No further response follows: what was pending is the answer.
        if (!ftp_ && headerState_ == Headers::kPending) MakeFinal();
        opened_ = true;
    }
    Signal();
}

void Transfer::Released() {
    curl_easy_cleanup(easy_);
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
}

void Transfer::ThrowIfStopped() {
    if (closed_) throw HttpError("request closed");
    if (aborted_.load(std::memory_order_acquire)) throw HttpError("request aborted");
    if (!failure_.empty()) throw HttpError(failure_, failureTrust_, static_cast<int>(result_));
}

void Transfer::Fail(const std::string& message, HttpError::Trust trust) {
    failure_ = message.empty() ? std::string("transfer failed") : message;
    failureTrust_ = trust;
    throw HttpError(failure_, trust, static_cast<int>(result_));
}

void Transfer::FailWithCurlResult() {
    Fail(CurlFailure(), IsCertificateFailure(result_) ? HttpError::Trust::CertificateRefused
                                                      : HttpError::Trust::Kept);
}

std::string Transfer::CurlFailure() const {
    if (result_ == CURLE_TOO_MANY_REDIRECTS) return kRedirectLoopText;
    // The FTP server's own reply says more than libcurl's summary of it.
    if (ftp_ && !ftpRefusal_.empty()) return ftpRefusal_;
    std::string text = curl_easy_strerror(result_);
    if (errorText_[0] != '\0') text += std::string(": ") + errorText_;
    return text;
}

int Transfer::OnPrerequest(void* self, char*, char*, int, int) {
    auto* transfer = static_cast<Transfer*>(self);
    char* address = nullptr;
    curl_easy_getinfo(transfer->easy_, CURLINFO_EFFECTIVE_URL, &address);
    const bool allowed = !transfer->entryHeadersOff_ && address != nullptr &&
                         HeadersAllowed(transfer->setup_.options.entryHeaders.originUrl, address);
    if (!allowed) transfer->entryHeadersOff_ = true;
    // Only a pointer is stored; libcurl builds this request's header block from it next.
    curl_easy_setopt(transfer->easy_, CURLOPT_HTTPHEADER,
                     allowed ? transfer->headerList_ : transfer->plainList_);
    return CURL_PREREQFUNC_OK;
}

size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    std::lock_guard<std::mutex> lock(transfer->mutex_);
    const bool more = transfer->HeaderLine(std::string_view(data, size * count));
    transfer->Signal();
    return more ? size * count : 0;
}

size_t Transfer::OnBody(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    std::unique_lock<std::mutex> lock(transfer->mutex_);
    const size_t taken = transfer->Body(lock, data, size * count);
    transfer->Signal();
    return taken;
}

bool Transfer::HeaderLine(std::string_view line) {
    ++activity_;
    if (ftp_) {
        // "150 Opening BINARY mode data connection" (or 125): the file is on its way.
        if (line.rfind("150", 0) == 0 || line.rfind("125", 0) == 0) opened_ = true;
        // "213 <bytes>": the answer to SIZE, which libcurl asks before RETR.
        if (line.rfind("213 ", 0) == 0) {
            long long size = -1;
            int used = 0;
            const std::string text(line.substr(4));
            if (sscanf(text.c_str(), "%lld%n", &size, &used) == 1 && size >= 0) {
                std::lock_guard<std::mutex> info(infoMutex_);
                ftpSize_ = size;
            }
        }
        // The last line of a reply ("550 No such file"; "550-" lines go before it): a refusal
        // is kept until a later reply shows the server went on.
        // "221 Goodbye" answers the QUIT libcurl sends when it closes the connection, after
        // the transfer's own replies: it says nothing about the file.
        if (line.size() >= 4 && line.rfind("221", 0) != 0 &&
            std::isdigit(static_cast<unsigned char>(line[0])) &&
            std::isdigit(static_cast<unsigned char>(line[1])) &&
            std::isdigit(static_cast<unsigned char>(line[2])) && line[3] == ' ') {
            ftpRefusal_ = line[0] == '4' || line[0] == '5' ? StripControls(std::string(line))
                                                           : std::string();
        }
        return !(opened_ && setup_.headersOnly);
    }
    if (headerState_ == Headers::kFinal) return true;  // trailers of a chunked body
    if (line.rfind("HTTP/", 0) == 0) {
        receiving_.Clear();
        receiving_.AddLine(line);
        headerState_ = Headers::kReceiving;
        return true;
    }
    if (headerState_ != Headers::kReceiving) return true;
    receiving_.AddLine(line);
    if (!IsBlankLine(line)) return true;
    if (MayContinue(receiving_)) {
        headerState_ = Headers::kPending;
        return true;
    }
    MakeFinal();
    if (!setup_.headersOnly) return true;
    draining_ = DrainsBody();
    return draining_;
}

bool Transfer::DrainsBody() const {
    // More than this is cut off rather than read to the end.
    constexpr int64_t kMostDrained = 16 * 1024;
    if (!keepConnection_) return false;
    if (setup_.noBody) return true;
    const std::optional<int64_t> length = final_.ContentLength();
    return length && *length <= kMostDrained;
}

// Whether libcurl may answer this response with another request of its own: a 1xx, a redirect,
// or a challenge it can meet with our credentials. Such a block becomes final only when body
// data or the end of the transfer shows that no other response follows.
bool Transfer::MayContinue(const ResponseHeaders& response) const {
    int status = response.StatusCode();
    if (status < 200) return true;
    if (status >= 300 && status < 400) {
        std::optional<std::string> location = response.Get("Location");
        return location && !location->empty();
    }
    if (status == 401) return !setup_.userName.empty();
    return status == 407;
}

void Transfer::MakeFinal() {
    headerState_ = Headers::kFinal;
    opened_ = true;
    // On the loop thread, inside libcurl's callbacks or just after its end: both times are set.
    curl_off_t sent = 0;
    curl_off_t answered = 0;
    const bool timed = curl_easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &sent) == CURLE_OK &&
                       curl_easy_getinfo(easy_, CURLINFO_STARTTRANSFER_TIME_T, &answered) ==
                           CURLE_OK &&
                       answered >= sent;
    std::lock_guard<std::mutex> lock(infoMutex_);
    final_ = receiving_;
    if (timed) answerTime_ = std::chrono::microseconds(answered - sent);
}

size_t Transfer::Body(std::unique_lock<std::mutex>& lock, const char* data, size_t size) {
    ++activity_;
    // Body data shows that no other response follows, whether it is taken now or later.
    if (!ftp_ && headerState_ == Headers::kPending) {
        MakeFinal();
        if (setup_.headersOnly) draining_ = DrainsBody();
    }
    opened_ = true;
    if (setup_.headersOnly) return draining_ ? size : 0;
    // Nothing is taken before the first Read, which tells under what speed limit the body is
    // read; and at most the buffer's worth is taken ahead of the reader.
    if (!readerStarted_ || Buffered() >= kBufferLimit) {
        paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (limit_ && limit_->WaitNs() > 0) {
        // Held back whole until the limit's turn; the loop lets it go by its timer.
        limitHeld_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (sink_ || sinkGone_) return ToSink(lock, data, size);
    size_t taken = 0;
    if (direct_ && Buffered() == 0) {
        // The reader is waiting and gets the data in its own buffer, as much as fits.
        taken = std::min(size, directRoom_ - directUsed_);
        std::memcpy(direct_ + directUsed_, data, taken);
        directUsed_ += taken;
    }
    buffer_.Append(data + taken, size - taken);
    if (limit_) limit_->Spend(static_cast<int64_t>(size));
    return size;
}

size_t Transfer::ToSink(std::unique_lock<std::mutex>& lock, const char* data, size_t size) {
    // Anything but the block's size ends the transfer.
    if (!sink_) return 0;
    BodySink* sink = sink_;
    sinkBusy_ = true;
    lock.unlock();
    const SinkAnswer answer = sink->Take(data, size);
    lock.lock();
    sinkBusy_ = false;
    // Only a Drain that is leaving waits for the sink to be free; the one still waiting for the
    // end is not woken for every block.
    if (sinkGone_) changed_.notify_all();
    if (answer == SinkAnswer::kPause) {
        paused_ = true;
        if (std::exchange(sinkResumeEarly_, false)) {
            resumeAsked_ = true;
            service_->Wake(this);
        }
        return CURL_WRITEFUNC_PAUSE;
    }
    sinkResumeEarly_ = false;
    if (limit_) limit_->Spend(static_cast<int64_t>(size));
    sunk_ += static_cast<int64_t>(size);
    if (answer == SinkAnswer::kTaken) return size;
    sinkEnded_ = true;
    // A body that is whole with this block ends cleanly, and its connection stays for the next
    // request; any other is cut off here. The final headers are the loop's own to read.
    const std::optional<int64_t> length = final_.ContentLength();
    return !ftp_ && length && *length == sunk_ ? size : 0;
}

int Transfer::StatusCode() const {
    if (ftp_) return 0;
    std::lock_guard<std::mutex> lock(infoMutex_);
    return final_.StatusCode();
}

std::optional<int64_t> Transfer::ContentLength() const {
    std::lock_guard<std::mutex> lock(infoMutex_);
    if (ftp_) return ftpLength_;
    return final_.ContentLength();
}

std::optional<int64_t> Transfer::RemoteSize() const {
    std::lock_guard<std::mutex> lock(infoMutex_);
    return ftpSize_;
}

std::optional<std::string> Transfer::Header(const std::string& name) const {
    std::lock_guard<std::mutex> lock(infoMutex_);
    if (final_.Empty()) return std::nullopt;
    return final_.Get(name);
}

std::string Transfer::Version() const {
    std::lock_guard<std::mutex> lock(infoMutex_);
    return final_.Version();
}

std::string Transfer::RawHeaders() const {
    std::lock_guard<std::mutex> lock(infoMutex_);
    return final_.Raw();
}

std::optional<std::chrono::microseconds> Transfer::AnswerTime() const {
    std::lock_guard<std::mutex> lock(infoMutex_);
    return answerTime_;
}

bool Transfer::EndedWhole() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_ && result_ == CURLE_OK;
}

}  // namespace tolvane::http
