#include <optional>

#include "platform/http/client.h"
#include "platform/http/client_options.h"
#include "platform/http/content_range.h"
#include "platform/http/transfer.h"
#include "platform/http/transfer_group.h"
#include "platform/http/url.h"

namespace tolvane::http {

std::optional<int64_t> ProbeBodyLength(const std::string& url, const ClientOptions& options) {
    Session session(options);
    return session.ProbeBodyLength(url);
}

std::optional<int64_t> Session::ProbeBodyLength(const std::string& url) {
    ParsedUrl parsed;
    if (!group_->Closed() && !ParseUrl(url, parsed)) throw HttpError("cannot parse " + url);
    return ProbeBodyLength(parsed);
}

std::optional<int64_t> Session::ProbeBodyLength(const ParsedUrl& parsed) {
    if (group_->Closed()) throw HttpError("session closed");
    if (parsed.serviceType != kServiceHttp && parsed.serviceType != kServiceHttps &&
        parsed.serviceType != kServiceFtp)
        throw HttpError("no client for " + parsed.scheme);
    // A failure to reach the server propagates: the caller tells it apart from an answer
    // without a usable length.
    const auto ask = [&](bool firstByteOnly, int& status) {
        TransferSetup setup = SetupForUrl(parsed, options_);
        setup.headersOnly = true;
        Transfer transfer(std::move(setup));
        transfer.JoinGroup(group_);
        if (firstByteOnly) transfer.AddHeader(kFirstByteRange);
        transfer.Send();
        status = transfer.IsFtp() ? 200 : transfer.StatusCode();
        std::optional<int64_t> length = transfer.ContentLength();
        if (firstByteOnly && status >= 200 && status <= 299)
            length = LengthFromFirstByte(status, length, transfer.Header("Content-Range"));
        return length;
    };
    // Only the first byte is asked for: the answer still tells the length, and a server that
    // pushes its body until the connection closes has one byte to push. A server that refuses
    // the range is asked once more without it, as it would have been without the saving.
    int status = 0;
    const bool http = parsed.serviceType != kServiceFtp;
    std::optional<int64_t> length = ask(http, status);
    if (http && (status < 200 || status > 299)) length = ask(false, status);
    if (status < 200 || status > 299) return std::nullopt;
    if (!length || *length <= 0) return std::nullopt;
    return length;
}

}  // namespace tolvane::http
