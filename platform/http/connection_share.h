#pragma once
// What every transfer of the process shares through libcurl: name look-ups and TLS sessions, so
// a new connection to a server resumes the session an earlier one made. Idle connections stay in
// the cache of the transfer loop that used them (see transfer_service.h).

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>

namespace tolvane::http {

class ConnectionShare {
public:
    // The process's share. Every transfer holds a reference for as long as its easy handle
    // lives, so the share is never cleaned while a handle still points at it; the last
    // reference may go at exit, after libcurl's own global state was set up (and is still there).
    static std::shared_ptr<ConnectionShare> ForProcess();

    ConnectionShare();
    ~ConnectionShare();
    ConnectionShare(const ConnectionShare&) = delete;
    ConnectionShare& operator=(const ConnectionShare&) = delete;

    // Points the easy handle at the share (CURLOPT_SHARE).
    void Attach(CURL* easy) const;

private:
    static void Lock(CURL* easy, curl_lock_data data, curl_lock_access access, void* self);
    static void Unlock(CURL* easy, curl_lock_data data, void* self);
    std::mutex& MutexFor(curl_lock_data data);

    CURLSH* share_ = nullptr;
    // One per kind of data, as libcurl asks; it never takes the same kind twice at once.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

}  // namespace tolvane::http
