#pragma once
// What wakes the client's loop besides the engine: Ctrl+C or SIGTERM, and a change of the
// --limit-file. One thread waits on both and raises the loop's wake, so the loop sleeps until
// something happened instead of looking on a period.

#include <string>
#include <thread>

#include "platform/descriptor.h"
#include "platform/wake_signal.h"

namespace tolvane::cli {

class LoopWakes {
public:
    // limitFile may be empty (no file to follow). The wake must outlive this object; the
    // interrupt handler is installed before.
    LoopWakes(WakeSignal& wake, const std::string& limitFile);
    ~LoopWakes();
    LoopWakes(const LoopWakes&) = delete;
    LoopWakes& operator=(const LoopWakes&) = delete;

private:
    void Run();

    WakeSignal& wake_;
    std::string limitName_;
    Descriptor changes_;  // inotify on the limit file's folder; -1 when none
    Descriptor quit_;     // eventfd that ends the thread
    std::thread thread_;
};

}  // namespace tolvane::cli
