#pragma once
// What a start's two asynchronous steps (the connection test and the probe with its planning)
// report back, and the request a stop must be able to abort. A step given up keeps its record,
// abandoned, until its worker ends.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/state/first_answer.h"
#include "engine/state/guarded_string.h"
#include "platform/http/client.h"

namespace tolvane {

// The session every request of one start goes through. Closing it, from any thread, ends those
// requests at once, even one that is still being opened or is opened afterwards.
class StartSession {
  public:
    // A fresh session for the next start; set before its worker begins.
    void Renew(http::ClientOptions options = {});
    // The current session (a fresh one when none was set).
    std::shared_ptr<http::Session> Get();
    void Close();

  private:
    std::mutex mutex_;
    std::shared_ptr<http::Session> session_;
    http::ClientOptions options_;
};

// What a start's probe and planning decided; traces print the numbers.
enum class PrepareResult : int {
    Launched = 0,  // parts launched or flagged done
    AlreadyCompleted = 1,
    Single = 2,  // use a single connection
    Error = 3,
};

struct TestConnectContext {
    std::atomic<bool> done{false};
    std::atomic<bool> opened{false};
    // What the server (or the client) said instead of opening the URL.
    GuardedString answer;
    StartSession session;
};

struct PrepareDataContext {
    std::atomic<bool> done{false};
    std::atomic<PrepareResult> result{PrepareResult::Error};
    std::atomic<bool> abort{false};
    // The file's length once the probe's answers agreed on it; -1 until then.
    std::atomic<int64_t> probedSize{-1};
    // When the probe found the file too small to split: the validator the single connection's
    // answer must carry (empty: none to check), and whether the server could have resumed it.
    GuardedString probedValidator;
    std::atomic<bool> wholeBySize{false};
    // The probe's answer, for the single connection to read the file from.
    FirstAnswerSlot firstAnswer;
    // A server too busy to answer the probe (503, 429): its status, and the wait it asked for in
    // seconds (-1: none said). 0 when the probe was not refused so.
    std::atomic<int> busyStatus{0};
    std::atomic<int64_t> busyWait{-1};
    StartSession session;
    // Set under launchMutex once part workers were launched for this start.
    bool launched = false;
    // Taken by whoever sets abort and by the launch of part workers, so a start that was given
    // up never launches workers afterwards.
    std::mutex launchMutex;
};

class StartContexts {
  public:
    StartContexts() = default;
    StartContexts(const StartContexts&) = delete;
    StartContexts& operator=(const StartContexts&) = delete;
    // The workers that use the records must have been joined.
    ~StartContexts();

    // A record for the next step of its kind: the current one when its worker ended, else a
    // new one (the old one is abandoned to its worker). Only on the thread that starts downloads.
    TestConnectContext* TakeTestConnect();
    PrepareDataContext* TakePrepareData();
    // The current records, for a stop on any thread; null before the first start.
    TestConnectContext* CurrentTestConnect() const { return testConnect_.load(); }
    PrepareDataContext* CurrentPrepareData() const { return prepareData_.load(); }
    // Ends the requests of both current steps.
    void CloseSessions();

    // The request the probe is working with, so a stop or the end of the program can abort it.
    void SetProbeRequest(std::shared_ptr<http::Request> request);
    void AbortProbeRequest();

  private:
    std::atomic<TestConnectContext*> testConnect_{nullptr};
    std::atomic<PrepareDataContext*> prepareData_{nullptr};
    std::vector<std::unique_ptr<TestConnectContext>> abandonedTests_;
    std::vector<std::unique_ptr<PrepareDataContext>> abandonedPrepares_;
    std::mutex probeMutex_;
    std::shared_ptr<http::Request> probeRequest_;
};

}  // namespace tolvane
