#pragma once
// The process's libcurl multi handles, a small fixed set, each driven by one thread of its own.
// Every transfer runs on one of them: its thread adds, pauses, resumes, ends and frees the easy
// handle, and runs its callbacks; the threads that send and read only wait on their transfer
// until the loop has what they asked for. Other threads reach a loop by posting and waking it
// (curl_multi_wakeup).
//
// Each loop keeps its own cache of idle connections (libcurl does not hand one connection to
// transfers on different threads), and remembers which servers it holds idle connections to: a
// new transfer goes to a loop with one to its server, else to the loop with the fewest
// transfers. So a range's body is written on its loop's thread while the other loops go on
// reading their sockets, and the next request still finds the connection an earlier one left.

#include <curl/curl.h>

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvane::http {

class ConnectionShare;
class Transfer;

class TransferService {
public:
    // How many loops the process runs.
    static constexpr size_t kLoops = 2;

    // The process's service. Every transfer holds a reference for as long as it lives, so the
    // loops stop only when no transfer is left; the last reference (at exit at the latest) stops
    // and joins their threads.
    static std::shared_ptr<TransferService> ForProcess();

    TransferService();
    ~TransferService();
    TransferService(const TransferService&) = delete;
    TransferService& operator=(const TransferService&) = delete;

    // Picks the transfer's loop and hands its easy handle to it, which adds it to its multi.
    void Add(Transfer* transfer);
    // Ends the transfer on its loop: its handle leaves the multi and is freed, and the transfer
    // hears so (Released); from then on the loop never touches it again.
    void Finish(Transfer* transfer);
    // Makes the transfer's loop look at its transfers again at once (a stop, a reader that wants
    // more). Nothing to do for a transfer that was never added.
    void Wake(Transfer* transfer);

private:
    enum class Command { kAdd, kFinish };
    struct Posted {
        Command command;
        Transfer* transfer;
    };

    // One multi handle and its thread.
    class Loop {
    public:
        Loop(TransferService& service, size_t index);
        ~Loop();
        Loop(const Loop&) = delete;
        Loop& operator=(const Loop&) = delete;

        void Post(Command command, Transfer* transfer);
        void Wake();

    private:
        void Run();
        void TakePosted();
        void CollectDone();
        void Remove(Transfer* transfer);

        TransferService& service_;
        const size_t index_;
        CURLM* multi_ = nullptr;

        std::mutex postMutex_;
        std::deque<Posted> posted_;
        bool stopping_ = false;

        // Owned by the loop thread.
        std::vector<Transfer*> active_;
        size_t round_ = 0;

        std::thread thread_;
    };

    // What the service knows of a loop when it places a transfer (under placeMutex_).
    struct Placement {
        // Transfers added and not yet released.
        size_t transfers = 0;
        // Connections the loop's cache may hold idle, by server ("scheme://host:port"). A guess
        // from how transfers ended: a wrong one only costs a connection, never a request.
        std::map<std::string, size_t> idle;
    };

    // On a loop thread: the transfer ended and its connection stays in that loop's cache.
    void ConnectionLeft(size_t loop, const std::string& server);
    // On a loop thread: the transfer is gone from the loop.
    void Released(size_t loop);

    std::shared_ptr<ConnectionShare> share_;
    std::mutex placeMutex_;
    std::vector<Placement> placement_;
    std::vector<std::unique_ptr<Loop>> loops_;
};

}  // namespace tolvane::http
