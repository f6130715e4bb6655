#include "platform/http/connection_share.h"

#include "platform/http/client.h"
#include "platform/http/curl_global.h"

namespace tolvane::http {

std::shared_ptr<ConnectionShare> ConnectionShare::ForProcess() {
    // Made on first use, after curl_global_init (and so after the TLS library registered its
    // own clean-up at exit), so this reference is dropped before that clean-up runs.
    static const std::shared_ptr<ConnectionShare> process = std::make_shared<ConnectionShare>();
    return process;
}

ConnectionShare::ConnectionShare() {
    EnsureCurlGlobal();
    share_ = curl_share_init();
    if (!share_) throw HttpError("cannot create the connection share");
    bool ok = curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &ConnectionShare::Lock) == CURLSHE_OK &&
              curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &ConnectionShare::Unlock) ==
                  CURLSHE_OK &&
              curl_share_setopt(share_, CURLSHOPT_USERDATA, this) == CURLSHE_OK;
    // Idle connections stay in the cache of the loop whose transfer left them: libcurl does not
    // share one cache between threads.
    for (curl_lock_data data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
        ok = ok && curl_share_setopt(share_, CURLSHOPT_SHARE, data) == CURLSHE_OK;
    }
    if (!ok) {
        curl_share_cleanup(share_);
        throw HttpError("cannot set up the connection share");
    }
}

ConnectionShare::~ConnectionShare() {
    // No easy handle is left (each held a reference); this closes the idle connections.
    curl_share_cleanup(share_);
}

void ConnectionShare::Attach(CURL* easy) const { curl_easy_setopt(easy, CURLOPT_SHARE, share_); }

std::mutex& ConnectionShare::MutexFor(curl_lock_data data) {
    const auto index = static_cast<size_t>(data);
    // Kinds beyond what this build knows share the first lock.
    return mutexes_[index < mutexes_.size() ? index : 0];
}

void ConnectionShare::Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<ConnectionShare*>(self)->MutexFor(data).lock();
}

void ConnectionShare::Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<ConnectionShare*>(self)->MutexFor(data).unlock();
}

}  // namespace tolvane::http
