#pragma once
// The running copy's end of the hand-over: a local stream socket in the runtime folder, served by
// one thread of its own. Only processes of our own user are heard (the socket's peer
// credentials); each connection must bring its 12 bytes and its payload within two seconds or is
// dropped, so a silent or slow client holds nothing up for long. Every whole message goes to the
// handler with a responder, which answers it whenever its fate is settled, from any thread.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/ipc/hand_over_message.h"
#include "platform/ipc/instance_lock.h"

namespace tolvane::ipc {

enum class ListenResult {
    Listening,
    NotLockHolder,  // only the copy holding the instance lock may take over the socket name
    Failed,         // the socket could not be made, or something that is no socket has its name
};

// One connection's answer: written once, by whoever settles the message; a responder dropped
// unanswered closes the connection without one (the sender sees no answer).
class HandOverResponder {
public:
    explicit HandOverResponder(int client) : client_(client) {}
    ~HandOverResponder();
    HandOverResponder(const HandOverResponder&) = delete;
    HandOverResponder& operator=(const HandOverResponder&) = delete;

    // Writes the answer and closes the connection; later calls do nothing. Never blocks for
    // long: the answer fits a fresh socket's buffer, and a sender that is gone loses nothing.
    void Answer(const HandOverAnswer& answer);

private:
    std::mutex mutex_;
    int client_;
};

class HandOverListener {
public:
    // Called on the listener's own thread, once per whole message of any id, one after the other
    // in the order the connections arrived, with the payload read in full. It must return soon
    // (a window queues the message and answers later through the responder), must not throw and
    // must not call Stop.
    using Handler = std::function<void(const HandOverMessage& message, std::string payload,
                                       std::shared_ptr<HandOverResponder> responder)>;

    // How long a connection may take to bring its 12 bytes and its payload.
    static constexpr std::chrono::milliseconds kReadLimit{2000};

    HandOverListener() = default;
    ~HandOverListener();  // stops
    HandOverListener(const HandOverListener&) = delete;
    HandOverListener& operator=(const HandOverListener&) = delete;

    // Binds the socket (a stale one from a crashed copy is removed first) and starts the thread.
    ListenResult Start(const std::string& runtimeFolder, const InstanceLock& lock, Handler handler);
    // Wakes the thread at once, also while it waits for a connection or for a slow client, joins
    // it and removes the socket. Once it returns, the handler is never called again, and a
    // connection not yet answered sees its socket closed unanswered (its sender tries again).
    // Responders handed out before stay valid. Idempotent; from any thread but the handler's.
    void Stop();
    bool Running() const { return thread_.joinable(); }

private:
    void Run();
    void Serve(int client);
    // True when all size bytes came by deadline; false on time-out, stop, hang-up or error.
    bool ReadBytes(int client, unsigned char* bytes, size_t size,
                   std::chrono::steady_clock::time_point deadline);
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
