/*
 * Runs libcurl's global set-up once and keeps its result, so after a failure each later call
 * throws as well.
 */
#include "platform/http/curl_global.h"

#include <curl/curl.h>

#include <mutex>

#include "platform/http/client.h"

namespace tolvane::http {

void EnsureCurlGlobal() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (result != CURLE_OK) throw HttpError("libcurl could not start");
}

}  // namespace tolvane::http
