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

// Idle connections the shared cache keeps: every range of a few downloads at once, so the ranges
// of the next file find theirs open. Counted over the whole cache, in use or not.
constexpr long kCachedConnections = 64;
// Longest sleep while transfers run, so a lost wake-up could never hold a caller for long.
constexpr int kLongestPollMs = 1000;
// With no handle in the multi the loop sleeps until it is woken.
constexpr int kIdlePollMs = 60000;

}  // namespace

std::shared_ptr<TransferService> TransferService::ForProcess() {
    // Made after the connection share (its constructor asks for it), so it goes first at exit.
    static const std::shared_ptr<TransferService> process = std::make_shared<TransferService>();
    return process;
}

TransferService::TransferService() : share_(ConnectionShare::ForProcess()) {
    multi_ = curl_multi_init();
    if (!multi_) throw HttpError("cannot create the transfer service");
    // The cache lives in the share, but libcurl sizes it by the multi handle that returns a
    // connection to it.
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kCachedConnections);
    // One request at a time on a connection: every range keeps a connection of its own.
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
    thread_ = std::thread([this] { Run(); });
}

TransferService::~TransferService() {
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    thread_.join();
    curl_multi_cleanup(multi_);
}

void TransferService::Add(Transfer* transfer) { Post(Command::kAdd, transfer); }

void TransferService::Finish(Transfer* transfer) { Post(Command::kFinish, transfer); }

void TransferService::Wake() { curl_multi_wakeup(multi_); }

void TransferService::Post(Command command, Transfer* transfer) {
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        posted_.push_back({command, transfer});
    }
    curl_multi_wakeup(multi_);
}

void TransferService::Run() {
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

void TransferService::TakePosted() {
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
        }
    }
}

void TransferService::CollectDone() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        void* owner = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
        auto* transfer = static_cast<Transfer*>(owner);
        const CURLcode result = message->data.result;
        transfer->Completed(result);
        // Its connection is back in the cache for the next request.
        Remove(transfer);
    }
}

void TransferService::Remove(Transfer* transfer) {
    curl_multi_remove_handle(multi_, transfer->easy_);
    transfer->inMulti_ = false;
}

}  // namespace tolvane::http
