/*
 * Puts sessions, connections, requests and URL streams in front of Transfer, which does the
 * network work. A session makes connections, a connection makes requests that wait for their Send,
 * while OpenUrl sends at once and returns a stream whose headers are in. Closing travels through
 * groups: each transfer joins its session's group, and one made by a connection joins that
 * connection's group too, so closing either owner ends it.
 */
#include "platform/http/client.h"

#include "platform/http/client_options.h"
#include "platform/http/request_url.h"
#include "platform/http/status_text.h"
#include "platform/http/transfer.h"
#include "platform/http/transfer_group.h"
#include "platform/http/url.h"

namespace tolvane::http {

Request::Request(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
// Defined here and not in the header, where Transfer is only declared: unique_ptr needs the
// complete type to delete it.
Request::~Request() = default;

void Request::AddHeader(const std::string& line) { transfer_->AddHeader(line); }
void Request::Send() { transfer_->Send(); }
void Request::Send(std::chrono::milliseconds budget) {
    // The budget becomes a fixed point on the steady clock, so changes to the system time neither
    // stretch nor shorten it.
    transfer_->Send(std::chrono::steady_clock::now() + budget);
}
int Request::StatusCode() const { return transfer_->StatusCode(); }
std::optional<int64_t> Request::ContentLength() const { return transfer_->ContentLength(); }
std::optional<std::string> Request::Header(const std::string& name) const {
    return transfer_->Header(name);
}
std::string Request::Version() const { return transfer_->Version(); }
std::string Request::RawHeaders() const { return transfer_->RawHeaders(); }
size_t Request::Read(void* buffer, size_t size) { return transfer_->Read(buffer, size); }
size_t Request::Read(void* buffer, size_t size, std::chrono::milliseconds quiet) {
    // The deadline is counted afresh in each call, so quiet limits the wait of one Read and not
    // the time for the whole body.
    return transfer_->Read(buffer, size, std::chrono::steady_clock::now() + quiet);
}
void Request::Drain(BodySink& sink) { transfer_->Drain(sink); }
void Request::Resume() { transfer_->Resume(); }
void Request::Abort() { transfer_->Abort(); }
void Request::Close() { transfer_->Close(); }
bool Request::LeftConnection() const { return transfer_->EndedWhole(); }
std::optional<std::chrono::microseconds> Request::AnswerTime() const {
    return transfer_->AnswerTime();
}

UrlStream::UrlStream(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
UrlStream::~UrlStream() = default;

size_t UrlStream::Read(void* buffer, size_t size) { return transfer_->Read(buffer, size); }
void UrlStream::Abort() { transfer_->Abort(); }
void UrlStream::Close() { transfer_->Close(); }
int UrlStream::StatusCode() const { return transfer_->StatusCode(); }
std::optional<int64_t> UrlStream::ContentLength() const { return transfer_->ContentLength(); }
std::optional<int64_t> UrlStream::RemoteSize() const { return transfer_->RemoteSize(); }
std::optional<std::string> UrlStream::Header(const std::string& name) const {
    return transfer_->Header(name);
}

// The session's group is shared, which keeps it alive even if the Session object goes first;
// group_ is new for each connection, so closing one leaves its siblings running.
Connection::Connection(ClientOptions options, std::string scheme, std::string server,
                       uint16_t port, std::string userName, std::string password,
                       std::shared_ptr<TransferGroup> sessionGroup)
    : options_(std::move(options)),
      scheme_(std::move(scheme)),
      server_(std::move(server)),
      port_(port),
      userName_(std::move(userName)),
      password_(std::move(password)),
      sessionGroup_(std::move(sessionGroup)),
      group_(std::make_shared<TransferGroup>()) {}

std::shared_ptr<Request> Connection::OpenRequest(const std::string& object, Body body) {
    // A closed owner gives nullptr here, where the Session methods throw, so callers must test the
    // result.
    if (group_->Closed() || sessionGroup_->Closed()) return nullptr;
    TransferSetup setup;
    setup.url = BuildRequestUrl(scheme_, server_, port_, object);
    setup.userName = userName_;
    setup.password = password_;
    setup.options = options_;
    // kRead sets neither flag, kSkip only headersOnly, and kNone both.
    setup.headersOnly = body != Body::kRead;
    setup.noBody = body == Body::kNone;
    auto transfer = std::make_unique<Transfer>(std::move(setup));
    // Joined to both groups before the caller gets the request, so a close reaches it even when it
    // has not been sent.
    transfer->JoinGroup(sessionGroup_);
    transfer->JoinGroup(group_);
    // The constructor is private, open to Connection as a friend but not to make_shared.
    return std::shared_ptr<Request>(new Request(std::move(transfer)));
}

void Connection::Close() { group_->Close(); }

// The options are settled once here and copied into each connection, so a later time-out override
// does not touch this session.
Session::Session(ClientOptions options)
    : options_(EffectiveOptions(std::move(options))), group_(std::make_shared<TransferGroup>()) {}

// Only stores the address and credentials; a server that cannot be reached shows when a request is
// sent.
std::unique_ptr<Connection> Session::Connect(const std::string& server, uint16_t port,
                                             const std::string& userName,
                                             const std::string& password, bool https) {
    if (group_->Closed()) throw HttpError("session closed");
    if (server.empty()) throw HttpError("no server to connect to");
    return std::unique_ptr<Connection>(new Connection(options_, https ? "https" : "http", server,
                                                      port, userName, password, group_));
}

std::unique_ptr<UrlStream> Session::OpenUrl(const std::string& url, Body body) {
    ParsedUrl parsed;
    // On a closed session parsing is skipped and parsed stays empty; the overload below then
    // throws "session closed" before it looks at it, so that reason wins over "not a URL".
    if (!group_->Closed() && !ParseUrl(url, parsed)) throw HttpError("not a URL");
    return OpenUrl(parsed, body);
}

std::unique_ptr<UrlStream> Session::OpenUrl(const ParsedUrl& parsed, Body body, int64_t resumeFrom) {
    if (group_->Closed()) throw HttpError("session closed");
    if (parsed.serviceType != kServiceHttp && parsed.serviceType != kServiceHttps &&
        parsed.serviceType != kServiceFtp)
        throw HttpError("unsupported scheme " + parsed.scheme);
    TransferSetup setup = SetupForUrl(parsed, options_);
    setup.headersOnly = body != Body::kRead;
    setup.noBody = body == Body::kNone;
    setup.resumeFrom = resumeFrom;
    auto transfer = std::make_unique<Transfer>(std::move(setup));
    // Must come before Send, which blocks until the headers are in: membership is what lets Close
    // from another thread end that wait.
    transfer->JoinGroup(group_);
    std::unique_ptr<UrlStream> stream(new UrlStream(std::move(transfer)));
    stream->transfer_->Send();
    int status = stream->StatusCode();
    // Throwing destroys the stream and its transfer, so the caller gets only the error, with the
    // status in it. FTP reports 0 and passes.
    if (status >= 400) throw HttpError(StatusText(status), status);
    return stream;
}

void Session::Close() { group_->Close(); }

}  // namespace tolvane::http
