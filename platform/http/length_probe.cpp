#include <optional>

#include "platform/http/client.h"
#include "platform/http/client_options.h"
#include "platform/http/transfer.h"
#include "platform/http/url.h"

namespace tolvane::http {

std::optional<int64_t> ProbeBodyLength(const std::string& url, const ClientOptions& options) {
    ParsedUrl parsed;
    if (!ParseUrl(url, parsed)) return std::nullopt;
    if (parsed.serviceType != kServiceHttp && parsed.serviceType != kServiceHttps &&
        parsed.serviceType != kServiceFtp)
        return std::nullopt;
    try {
        TransferSetup setup = SetupForUrl(parsed, EffectiveOptions(options));
        setup.headersOnly = true;
        Transfer transfer(std::move(setup));
        transfer.Send();
        if (!transfer.IsFtp()) {
            int status = transfer.StatusCode();
            if (status < 200 || status > 299) return std::nullopt;
        }
        std::optional<int64_t> length = transfer.ContentLength();
        if (!length || *length <= 0) return std::nullopt;
        return length;
    } catch (const HttpError&) {
        return std::nullopt;
    }
}

}  // namespace tolvane::http
