#pragma once
// The running copy's end of the hand-over: a local stream socket in the runtime folder, served by
// one thread of its own. Only processes of our own user are heard; each connection must bring
// its 12 bytes within two seconds or is dropped, so a silent or slow client holds nothing up for
// long. Messages other than kAddUrlMessage are ignored.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/ipc/hand_over_message.h"
#include "platform/ipc/instance_lock.h"

namespace tolvane::ipc {

enum class ListenResult {
    Listening,
    NotLockHolder,  // only the copy holding the instance lock may take over the socket name
    Failed,         // the socket could not be made, or something that is no socket has its name
};

class HandOverListener {
public:
    // Called on the listener's own thread, once per kAddUrlMessage, one after the other in the
    // order the connections arrived. A window must pass the numbers on to its GUI thread (a
    // queued call) and return; while it runs, further messages wait. It must not throw and must
    // not call Stop.
    using Handler = std::function<void(int32_t fileNumber, int32_t length)>;

    // How long a connection may take to bring its 12 bytes.
    static constexpr std::chrono::milliseconds kReadLimit{2000};

    HandOverListener() = default;
    ~HandOverListener();  // stops
    HandOverListener(const HandOverListener&) = delete;
    HandOverListener& operator=(const HandOverListener&) = delete;

    // Binds the socket (a stale one from a crashed copy is removed first) and starts the thread.
    ListenResult Start(const std::string& runtimeFolder, const InstanceLock& lock, Handler handler);
    // Wakes the thread at once, also while it waits for a connection or for a slow client, joins
    // it and removes the socket. Idempotent; from any thread but the handler's.
    void Stop();
    bool Running() const { return thread_.joinable(); }

private:
    void Run();
    void Serve(int client);
    // True when all 12 bytes came in time; false on time-out, stop, hang-up or error.
    bool ReadMessage(int client, unsigned char* bytes);
    // A short, stoppable pause after an error that would otherwise repeat at once.
    void PauseAfterError();
    void CloseAll();

    Handler handler_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    int listenFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::string socketPath_;
    dev_t socketDevice_ = 0;
    ino_t socketInode_ = 0;
};

}  // namespace tolvane::ipc
