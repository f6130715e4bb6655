#pragma once
// A small pull-style HTTP/FTP client on libcurl: session, connection, request and URL stream.
// Every transfer runs on the process's transfer service; the thread that sends or reads it waits
// until the service has what it asked for. Abort may come from any thread.
// Operations that the engine guards with a try/catch throw HttpError.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/http/body_sink.h"
#include "platform/http/entry_headers.h"
#include "platform/http/url.h"

namespace tolvane::http {

class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    HttpError(const std::string& message, bool certificate)
        : std::runtime_error(message), certificate_(certificate) {}
    HttpError(const std::string& message, int status)
        : std::runtime_error(message), status_(status) {}
    // Which trust failure it was, with libcurl's code of the failure (0: none).
    enum class Trust { Kept, CertificateRefused, CaFileUnreadable };
    HttpError(const std::string& message, Trust trust, int curlCode)
        : std::runtime_error(message),
          certificate_(trust != Trust::Kept),
          caFile_(trust == Trust::CaFileUnreadable),
          curlCode_(curlCode) {}
    // The server's certificate was refused (or the CA certificates could not be loaded); the
    // message is libcurl's reason. Trying again cannot help.
    bool Certificate() const { return certificate_; }
    // Of those, the CA file the user set could not be read: the message says so whole.
    bool CaFileUnreadable() const { return caFile_; }
    // The HTTP status of an answer that refused the request; 0 when the failure was another.
    int Status() const { return status_; }
    // libcurl's code of a failed transfer; 0 when libcurl had none.
    int CurlCode() const { return curlCode_; }

private:
    bool certificate_ = false;
    bool caFile_ = false;
    int status_ = 0;
    int curlCode_ = 0;
};

// Start of the failure text when the CA file (TOLVANE_CA_FILE) cannot be read.
constexpr const char* kCaFileUnreadableText = "TOLVANE_CA_FILE cannot be read";
// The head of an answer did not arrive within the caller's send budget.
class SendBudgetSpent : public HttpError {
  public:
    using HttpError::HttpError;
};

struct ClientOptions {
    // Empty: TOLVANE_USER_AGENT, else "Tolvane/<version>".
    std::string userAgent;
    long connectTimeoutMs = 30000;
    // A transfer that receives nothing for this long fails.
    long receiveTimeoutMs = 60000;
    long maxRedirects = 10;
    // CA certificates trusted in addition to the system's store; empty for none. A session takes
    // TOLVANE_CA_FILE when none is given.
    std::string caFile;
    // Sent with every HTTP request whose address HeadersAllowed lets them go to.
    EntryHeaders entryHeaders;
};

// Overrides the receive time-out of every session created afterwards (tests only).
void SetReceiveTimeoutForTesting(std::optional<long> timeoutMs);

// Whether the caller reads the body of the answer. With kSkip the connection is dropped as soon as
// the final headers are in, and its socket asks for little receive buffer, so a check of a large
// file costs the server tens of KiB rather than whatever it can push before the close.
// With kNone the request is a HEAD: the server sends the headers a GET would get and no body.
enum class Body { kRead, kSkip, kNone };

class Transfer;       // libcurl-backed state of one request or stream
class TransferGroup;  // the transfers a session or connection closes together

// A request for one object on one connection. Send and Read are called from one thread at a
// time; Abort and Close may be called from any thread at any moment (Close makes a blocked Send
// or Read return first). Held by shared_ptr so a sending thread can outlive its owner's Close.
class Request {
public:
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // "Name: value"; added only when no header of that name is present yet.
    void AddHeader(const std::string& line);
    // Returns when the response headers have arrived; throws on failure or abort.
    void Send();
    // The same, given up with SendBudgetSpent when the headers are not in within budget.
    void Send(std::chrono::milliseconds budget);
    int StatusCode() const;
    // Content-Length of the final response; nullopt when absent.
    std::optional<int64_t> ContentLength() const;
    // Header value (case-insensitive name) of the final response; nullopt when absent.
    std::optional<std::string> Header(const std::string& name) const;
    // "HTTP/1.1" and the like.
    std::string Version() const;
    // The final response's header block, lines separated by "\r\n".
    std::string RawHeaders() const;
    // Up to size bytes of the body; 0 at its end. Throws on failure or abort.
    size_t Read(void* buffer, size_t size);
    // The same, given up with SendBudgetSpent when no byte comes within quiet.
    size_t Read(void* buffer, size_t size, std::chrono::milliseconds quiet);
    // Instead of Read: hands the body to sink as it arrives, on the transfer service's thread,
    // and returns at its end or once the sink wants no more. Throws on failure or abort.
    void Drain(BodySink& sink);
    // Goes on after the sink asked to pause; from any thread.
    void Resume();
    // Makes a Send or Read blocked in another thread return promptly (it throws).
    void Abort();
    void Close();
    // After Close: the answer was taken to its end, so its connection is free for the next
    // request; a request closed early (or failed) took its connection with it.
    bool LeftConnection() const;
    // Once the headers are in: how long the server took to answer, from the request's last byte
    // sent to the answer's first byte (about a round trip when the server answers at once).
    std::optional<std::chrono::microseconds> AnswerTime() const;

private:
    friend class Connection;
    explicit Request(std::unique_ptr<Transfer> transfer);
    std::unique_ptr<Transfer> transfer_;
};

// A readable body opened straight from a URL (HTTP, HTTPS or FTP).
class UrlStream {
public:
    ~UrlStream();
    UrlStream(const UrlStream&) = delete;
    UrlStream& operator=(const UrlStream&) = delete;

    size_t Read(void* buffer, size_t size);  // throws on failure or abort
    void Abort();
    void Close();
    int StatusCode() const;  // 0 for FTP
    std::optional<int64_t> ContentLength() const;
    // FTP: the whole file's length as the server's SIZE answer gave it; nullopt otherwise.
    std::optional<int64_t> RemoteSize() const;
    // Header value (case-insensitive name) of the final response; nullopt when absent.
    std::optional<std::string> Header(const std::string& name) const;

private:
    friend class Session;
    explicit UrlStream(std::unique_ptr<Transfer> transfer);
    std::unique_ptr<Transfer> transfer_;
};

class Connection {
public:
    // GET request for object (path and query), HEAD with Body::kNone. Never served from a cache.
    // nullptr once the connection or its session is closed.
    std::shared_ptr<Request> OpenRequest(const std::string& object, Body body = Body::kRead);
    // Ends every request opened through this connection.
    void Close();

private:
    friend class Session;
    Connection(ClientOptions options, std::string scheme, std::string server, uint16_t port,
               std::string userName, std::string password,
               std::shared_ptr<TransferGroup> sessionGroup);
    ClientOptions options_;
    std::string scheme_;
    std::string server_;
    uint16_t port_;
    std::string userName_;
    std::string password_;
    std::shared_ptr<TransferGroup> sessionGroup_;
    std::shared_ptr<TransferGroup> group_;
};

class Session {
public:
    explicit Session(ClientOptions options = {});
    // Credentials are sent only when the server asks, and never to another host after a redirect.
    std::unique_ptr<Connection> Connect(const std::string& server, uint16_t port,
                                        const std::string& userName, const std::string& password,
                                        bool https = false);
    // Opens the URL and waits for the response headers. Throws when the URL cannot be opened,
    // including an HTTP status of 400 or more.
    std::unique_ptr<UrlStream> OpenUrl(const std::string& url, Body body = Body::kRead);
    // The same for a URL parsed already; its userName and password are the credentials offered.
    // For FTP, resumeFrom > 0 asks for the file from that byte on (REST); other schemes ignore it.
    std::unique_ptr<UrlStream> OpenUrl(const ParsedUrl& url, Body body = Body::kRead,
                                       int64_t resumeFrom = 0);
    // ProbeBodyLength (below) through this session, so that closing the session ends it.
    std::optional<int64_t> ProbeBodyLength(const std::string& url);
    std::optional<int64_t> ProbeBodyLength(const ParsedUrl& url);
    // Ends every connection, request and stream opened through this session, including those
    // still being opened; may be called from any thread, and anything opened later fails at once.
    void Close();

private:
    ClientOptions options_;
    std::shared_ptr<TransferGroup> group_;
};

// Total length of the body a plain GET of url delivers (the final 2xx response's
// Content-Length after redirects), without downloading the body. nullopt when the server
// answered but the length is unknown or 0, or the answer is not 2xx; throws HttpError when the
// URL cannot be opened at all (not a URL, no client for its scheme, server unreachable).
std::optional<int64_t> ProbeBodyLength(const std::string& url, const ClientOptions& options = {});

}  // namespace tolvane::http
