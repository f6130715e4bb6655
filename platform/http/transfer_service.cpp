#include "platform/http/transfer_service.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "platform/http/client.h"
#include "platform/http/connection_share.h"
#include "platform/http/transfer.h"

namespace tolvane::http {
namespace {

using Clock = std::chrono::steady_clock;

// Idle connections a loop's cache keeps: every range of a few downloads at once, so the ranges
// of the next file find theirs open. Counted over the whole cache, in use or not.
constexpr long kCachedConnections = 64;
// Longest sleep while transfers run, so a lost wake-up could never hold a caller for long.
constexpr int kLongestPollMs = 1000;
// With no handle in the multi the loop sleeps until it is woken.
constexpr int kIdlePollMs = 60000;

// The server a connection to url goes to, as the cache tells them apart; empty when url does not
// parse.
std::string ServerOf(const char* url) {
    std::string server;
    CURLU* parsed = curl_url();
    if (!parsed) return server;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        server = std::string(scheme) + "://" + host + ":" + port;
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    return server;
}

}  // namespace

std::shared_ptr<TransferService> TransferService::ForProcess() {
    // Made after the connection share (its constructor asks for it), so it goes first at exit.
    static const std::shared_ptr<TransferService> process = std::make_shared<TransferService>();
    return process;
}

TransferService::TransferService() : share_(ConnectionShare::ForProcess()), placement_(kLoops) {
    for (size_t i = 0; i < kLoops; ++i) loops_.push_back(std::make_unique<Loop>(*this, i));
}

// Each loop stops once its last transfer is gone, and its multi closes the connections it kept.
TransferService::~TransferService() { loops_.clear(); }

void TransferService::Add(Transfer* transfer) {
    transfer->server_ = ServerOf(transfer->setup_.url.c_str());
    const std::string& server = transfer->server_;
    size_t chosen = 0;
    {
        std::lock_guard<std::mutex> lock(placeMutex_);
        bool found = false;
        for (size_t i = 0; i < placement_.size() && !found; ++i) {
            auto idle = placement_[i].idle.find(server);
            if (idle == placement_[i].idle.end()) continue;
            if (--idle->second == 0) placement_[i].idle.erase(idle);
            chosen = i;
            found = true;
        }
        for (size_t i = 1; i < placement_.size() && !found; ++i) {
            if (placement_[i].transfers < placement_[chosen].transfers) chosen = i;
        }
        ++placement_[chosen].transfers;
    }
    transfer->loop_.store(static_cast<int>(chosen), std::memory_order_release);
    loops_[chosen]->Post(Command::kAdd, transfer);
}

void TransferService::Finish(Transfer* transfer) {
    loops_[static_cast<size_t>(transfer->loop_.load(std::memory_order_acquire))]->Post(
        Command::kFinish, transfer);
}

void TransferService::Wake(Transfer* transfer) {
    const int loop = transfer->loop_.load(std::memory_order_acquire);
    if (loop >= 0) loops_[static_cast<size_t>(loop)]->Wake();
}

void TransferService::ConnectionLeft(size_t loop, const std::string& server) {
    if (server.empty()) return;
    std::lock_guard<std::mutex> lock(placeMutex_);
    size_t& idle = placement_[loop].idle[server];
    idle = std::min<size_t>(idle + 1, kCachedConnections);
}

void TransferService::Released(size_t loop) {
    std::lock_guard<std::mutex> lock(placeMutex_);
    --placement_[loop].transfers;
}

TransferService::Loop::Loop(TransferService& service, size_t index)
    : service_(service), index_(index) {
    multi_ = curl_multi_init();
    if (!multi_) throw HttpError("cannot create the transfer service");
    // libcurl sizes the loop's cache of idle connections by its multi handle.
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kCachedConnections);
    // One request at a time on a connection: every range keeps a connection of its own.
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
    thread_ = std::thread([this] { Run(); });
}

TransferService::Loop::~Loop() {
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    thread_.join();
    curl_multi_cleanup(multi_);
}

void TransferService::Loop::Wake() { curl_multi_wakeup(multi_); }

void TransferService::Loop::Post(Command command, Transfer* transfer) {
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        posted_.push_back({command, transfer});
    }
    curl_multi_wakeup(multi_);
}

void TransferService::Loop::Run() {
    for (;;) {
        // libcurl runs first: a transfer whose last bytes a resume just handed over (and whose
        // reader may be closing it already) ends cleanly, and its connection stays for the next.
        int handles = 0;
        curl_multi_perform(multi_, &handles);
        CollectDone();
        TakePosted();
        {
            // Only the last reference stops the loop, when no transfer is left to run.
            std::lock_guard<std::mutex> lock(postMutex_);
            if (stopping_ && posted_.empty() && active_.empty()) return;
        }

        // Stops, readers that want more, and the timers of waiting callers.
        const Clock::time_point now = Clock::now();
        std::optional<Clock::time_point> next;
        bool running = false;
        // Each round begins at another transfer: the first one a spent speed limit lets go
        // takes the turn, and the turns go round.
        const size_t count = active_.size();
        const size_t first = count == 0 ? 0 : ++round_ % count;
        for (size_t i = 0; i < count; ++i) {
            Transfer* transfer = active_[(first + i) % count];
            if (!transfer->inMulti_) continue;
            running = true;
            const Transfer::Tended tended = transfer->Tend(now);
            if (tended.stop) {
                Remove(transfer);
            } else if (tended.next) {
                next = next ? std::min(*next, *tended.next) : *tended.next;
            }
        }
        int waitMs = running ? kLongestPollMs : kIdlePollMs;
        if (next) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
            waitMs = static_cast<int>(std::clamp<int64_t>(left.count(), 0, waitMs));
        }
        curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
    }
}

void TransferService::Loop::TakePosted() {
    std::deque<Posted> posted;
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        posted.swap(posted_);
    }
    for (const Posted& item : posted) {
        Transfer* transfer = item.transfer;
        if (item.command == Command::kAdd) {
            active_.push_back(transfer);
            transfer->inMulti_ = curl_multi_add_handle(multi_, transfer->easy_) == CURLM_OK;
            transfer->Added(transfer->inMulti_);
        } else {
            if (transfer->inMulti_) Remove(transfer);
            active_.erase(std::remove(active_.begin(), active_.end(), transfer), active_.end());
            transfer->Released();
            service_.Released(index_);
        }
    }
}

void TransferService::Loop::CollectDone() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        void* owner = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
        auto* transfer = static_cast<Transfer*>(owner);
        const CURLcode result = message->data.result;
        // Told before the transfer hears of its end, so the request that follows it finds the
        // connection it left.
        if (result == CURLE_OK && !transfer->reuseForbidden_) {
            // A redirect leaves the connection to the first server as well as to the last.
            const std::string& asked = transfer->server_;
            service_.ConnectionLeft(index_, asked);
            char* url = nullptr;
            curl_easy_getinfo(transfer->easy_, CURLINFO_EFFECTIVE_URL, &url);
            const std::string answered = url ? ServerOf(url) : asked;
            if (answered != asked) service_.ConnectionLeft(index_, answered);
        }
        transfer->Completed(result);
        // Its connection is back in the cache for the next request.
        Remove(transfer);
    }
}

void TransferService::Loop::Remove(Transfer* transfer) {
    curl_multi_remove_handle(multi_, transfer->easy_);
    transfer->inMulti_ = false;
}

}  // namespace tolvane::http
