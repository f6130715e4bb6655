#pragma once
// The engine record and the process-wide engine flags, held in one object. The list view owns
// one per process; tests make as many as they like. Thread entry points get a pointer to it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/state/entry_header_store.h"
#include "engine/state/error_reasons.h"
#include "engine/state/expected_digests.h"
#include "engine/state/guarded_string.h"
#include "engine/state/part_record.h"
#include "engine/state/part_snapshot.h"
#include "engine/state/start_backoff.h"
#include "platform/change_signal.h"
#include "platform/http/client.h"
#include "platform/settings.h"
#include "platform/speed_limit.h"
#include "platform/thread_set.h"
#include "platform/view_host.h"
#include "platform/wake_signal.h"
#include "queue/download_queue.h"
#include "tracking/download_lock.h"

namespace tolvane {

// How the running download fetches its file.
enum class TransferMode { Single, Parts };

// Texts of a local file failure, followed by the folder and the system's reason.
constexpr const char* kWriteFailedText = "Unable to write to";
constexpr const char* kCreateFailedText = "Unable to create a file in";
constexpr const char* kReadFailedText = "Unable to read from";
// Start of the text of a refused server certificate, followed by the client's reason.
constexpr const char* kCertificateRefusedText = "The server's certificate was refused";
// What follows the answer ("401 Unauthorized") of a refusing server when no browser headers are
// held for the URL.
constexpr const char* kSendAgainText =
    "If it came from a browser, its cookies are gone since Tolvane restarted: send the download "
    "again from the browser.";
// Another run (this process or another) is downloading the same file; followed by the target.
constexpr const char* kAlreadyRunningText = "Already being downloaded by another run";
// A file of someone else's sits at the download's lock name; followed by that name.
constexpr const char* kLockForeignText = "Left alone, not this download's";
// "<what> <folder of path>: <reason of error>".
std::string LocalFailureText(const std::string& what, const std::string& path, int error);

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

// Result records of the two asynchronous waits of a start.
struct TestConnectContext {
    std::atomic<bool> done{false};
    std::atomic<bool> opened{false};
    StartSession session;
};

struct PrepareDataContext {
    std::atomic<bool> done{false};
    std::atomic<PrepareResult> result{PrepareResult::Error};
    std::atomic<bool> abort{false};
    // The file's length once the probe's answers agreed on it; -1 until then.
    std::atomic<int64_t> probedSize{-1};
    StartSession session;
    // Set under launchMutex once part workers were launched for this start.
    bool launched = false;
    // Taken by whoever sets abort and by the launch of part workers, so a start that was given
    // up never launches workers afterwards.
    std::mutex launchMutex;
};

struct Engine {
    Engine(DownloadQueue& queue, ViewHost& host, const Settings& settings);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    DownloadQueue& queue;
    ViewHost& host;

    // Engine record.
    std::string userName;
    std::string password;
    // https addresses are fetched like http ones; off, they are refused as before.
    bool httpsEnabled = true;
    std::atomic<bool> failCondition{false};
    GuardedString targetPath{"~temp.tmp"};
    std::atomic<bool> userBreak{false};
    std::atomic<double> rate{0.0};
    std::atomic<int32_t> reloadBudget{0};
    std::atomic<bool> restartRequest{false};
    std::atomic<bool> schedulerRunning{true};
    std::atomic<bool> schedulerStarted{false};
    std::atomic<TransferMode> downloadMode{TransferMode::Parts};
    // Milliseconds a part request may take to be sent.
    std::atomic<int32_t> sendTimeout{60000};
    std::atomic<bool> networkAvailable{false};
    GuardedString statusText{"Ready"};
    // Why failCondition was raised, in words for the user (what failed, the folder, the system's
    // reason); empty when the cause has no such text. Cleared with failCondition by each start.
    GuardedString failReason;
    // failReason of each entry that ended in Error, kept past the next start.
    ErrorReasons errorReasons;

    // Process-wide state.
    std::atomic<int32_t> currentIndex{-1};
    std::atomic<bool> downloadBusy{false};
    std::atomic<RunPhase> downloadPhase{RunPhase::Transferring};
    // Held by the user's Start and Stop, so one never runs into the middle of the other.
    std::mutex listLock;
    std::atomic<bool> stopAll{false};
    std::atomic<bool> abortStart{false};
    std::atomic<bool> monitorRunning{false};
    std::atomic<bool> closing{false};
    std::atomic<bool> rateUpdated{false};
    std::vector<PartRecord*> retiredRecords;  // touched only by the thread that starts downloads
    // Replaced by the scheduler thread, read by Stop; an abandoned record stays allocated.
    std::atomic<TestConnectContext*> testConnectContext{nullptr};
    std::atomic<PrepareDataContext*> prepareDataContext{nullptr};
    std::vector<std::unique_ptr<TestConnectContext>> abandonedTestContexts;
    std::vector<std::unique_ptr<PrepareDataContext>> abandonedPrepareContexts;

    // A file of the current download could not be created or written: the download ends as an
    // error (never a finish, never an automatic retry) and the user is told why.
    void FailOnLocalFile(const std::string& what, const std::string& path, int error);
    // The server's certificate was refused: an error as above, with the client's reason.
    void FailOnCertificate(const std::string& reason);
    // The server refused the entry (401 or 403). Without headers from a browser for it (they
    // never survive a restart), the text says to send the download again from the browser.
    void FailOnRefusal(int status);
    // The server answered with an error ("404 Not Found", "redirect loop"): an error as above.
    void FailOnServerAnswer(const std::string& reason);
    // The entry at index goes to Error; its reason (failReason) is kept for the front ends.
    void SetErrorState(int index);
    void ClearFailure();

    // Whether a URL of this service type goes through the probe and the parts.
    bool FetchesInParts(int32_t serviceType) const;

    // The request PrepareData is working with, so a stop or the end of the program can abort it.
    void SetProbeRequest(std::shared_ptr<http::Request> request);
    void AbortProbeRequest();

    // Answers whether the network is there; installed by the intake layer. None counts as there.
    std::function<bool()> checkNetwork;

    // Run by the monitor after a single-connection download ends well: looks for a redirect page
    // at the target and re-targets the entry. Installed by the intake layer; none means no step.
    std::function<void(Engine&, const std::string& targetPath)> redirectStep;

    // The one limit every part and single connection reads under.
    SpeedLimit speedLimit;
    // Checksums the finished file of a URL must match before it counts as completed.
    ExpectedDigests digests;
    // Headers handed over with URLs, and the options every session of the current entry's start
    // is made with (its headers among them).
    EntryHeaderStore entryHeaders;
    http::ClientOptions SessionOptions() const;

    // The lock on the files of the download being started or run, held from its start to its
    // end; letting go of it removes the lock file.
    void HoldDownloadLock(std::unique_ptr<DownloadLock> lock);
    void ReleaseDownloadLock();

    // Fruitless starts per entry and the wait they impose on the scheduler's own starts.
    StartBackoff backoff;

    // Speed graph of the painting, reset by each start.
    std::atomic<double> graphScale{120.0};
    std::atomic<int32_t> graphSamples{0};

    // Held by a start while it plans parts and launches workers, so a start that was given up
    // and one that followed it never fill the part records at the same time.
    std::mutex planMutex;

    // Every thread the engine starts; joined before the records it may touch are freed.
    ThreadSet threads;

    // The plan of the start being made or of the download running; each start sets its own.
    std::shared_ptr<const StartPlan> Plan() const;
    void SetPlan(std::shared_ptr<const StartPlan> plan);
    // A plan for url into target with the settings' credentials.
    std::shared_ptr<const StartPlan> MakePlan(const std::string& url,
                                              const std::string& target) const;

    // Slots change only on the thread that starts downloads; readers elsewhere go through this.
    PartRecord* Slot(int i) const;
    void SetSlot(int i, PartRecord* record);
    // The first count slots' parts as values, copied under the lock that SetSlot takes; a record
    // is freed only after it was taken out of its slot, so the copy never reads a freed one.
    std::vector<PartSnapshot> CopyParts(int count) const;

    // "Something changed" for the front end: raised by every engine thread, heard by the
    // controller's listener.
    ChangeSignal changed;

    // Asks the scheduler for a start (Start, Add, a reload) and wakes it.
    void RequestStart();
    // Tells the front end and the scheduler that something changed.
    void NotifyChange();
    // Ends the scheduler's run; it leaves its wait at once.
    void StopScheduler();
    // What the scheduler sleeps on between looks at the queue: raised by every request for a
    // start, every change and the end of its run.
    WakeSignal scheduleWake;

    // Raised when a part worker or a start's worker ends, so the thread waiting for it (the
    // monitor, the scheduler) goes on at once rather than at its next poll.
    WakeSignal workerEnded;

private:
    mutable std::mutex slotMutex_;
    PartRecord* slots_[kPartCount] = {};
    std::mutex probeMutex_;
    mutable std::mutex planMutex_;
    std::shared_ptr<const StartPlan> plan_;
    std::shared_ptr<http::Request> probeRequest_;
    std::mutex lockMutex_;
    std::unique_ptr<DownloadLock> downloadLock_;
};

// Record lifecycle. A slot's record is reused in place unless it was force-closed or its data
// file is still open; then it is freed when its thread has exited, or retired otherwise.
PartRecord* PrepareMultipartSlot(Engine& engine, int slot);
// Slot 0 of a single-connection start: a displaced record is retired, never freed under a
// thread that may still run.
PartRecord* PrepareSingleSlot(Engine& engine);
// At view destruction: frees every record whose thread has finished.
void FreeFinishedRecords(Engine& engine);
// Frees the retired records whose thread has finished; called by each start.
void FreeRetiredRecords(Engine& engine);

}  // namespace tolvane
