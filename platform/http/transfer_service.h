#pragma once
// The one libcurl multi handle of the process, driven by one thread of its own. Every transfer
// runs on it: the thread adds, pauses, resumes, ends and frees the easy handles, and runs their
// callbacks; the threads that send and read only wait on their transfer until the loop has what
// they asked for. Other threads reach the loop by posting and waking it (curl_multi_wakeup).

#include <curl/curl.h>

#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvane::http {

class ConnectionShare;
class Transfer;

class TransferService {
public:
    // The process's service. Every transfer holds a reference for as long as it lives, so the
    // loop stops only when no transfer is left; the last reference (at exit at the latest) stops
    // and joins the thread.
    static std::shared_ptr<TransferService> ForProcess();

    TransferService();
    ~TransferService();
    TransferService(const TransferService&) = delete;
    TransferService& operator=(const TransferService&) = delete;

    // Hands the transfer's easy handle to the loop, which adds it to the multi.
    void Add(Transfer* transfer);
    // Ends the transfer on the loop: its handle leaves the multi and is freed, and the transfer
    // hears so (Released); from then on the loop never touches it again.
    void Finish(Transfer* transfer);
    // Makes the loop look at its transfers again at once (a stop, a reader that wants more).
    void Wake();

private:
    enum class Command { kAdd, kFinish };
    struct Posted {
        Command command;
        Transfer* transfer;
    };

    void Post(Command command, Transfer* transfer);
    void Run();
    void TakePosted();
    void CollectDone();
    void Remove(Transfer* transfer);

    std::shared_ptr<ConnectionShare> share_;
    CURLM* multi_ = nullptr;

    std::mutex postMutex_;
    std::deque<Posted> posted_;
    bool stopping_ = false;

    // Owned by the loop thread.
    std::vector<Transfer*> active_;
    size_t round_ = 0;

    std::thread thread_;
};

}  // namespace tolvane::http
