#include "engine/async_start.h"

#include <chrono>

#include "engine/force_close.h"
#include "engine/server_probe.h"
#include "platform/http/client.h"
#include "platform/trace.h"

namespace tolvane {
namespace {

// Asleep until the start's worker ends or the download is asked to stop (both wake
// workerEnded). A stop wins over a result that came at the same moment: the start is given up
// either way.
template <typename Context>
bool WaitForDone(DownloadLane& lane, const Download& download, Context* context) {
    for (;;) {
        const uint64_t seen = lane.workerEnded.Generation();
        if (download.StopRequested()) return false;
        if (context->done.load()) return true;
        lane.workerEnded.Wait(seen);
    }
}

}  // namespace

ConnectionResult TestConnection(const StartPlan& plan, http::Session& session,
                                std::string* answer) {
    Trace("\nTesting Connection");
    try {
        if (!plan.parsed) throw http::HttpError("not a URL");
        std::unique_ptr<http::UrlStream> stream = session.OpenUrl(plan.request, http::Body::kSkip);
        if (stream) {
            Trace("\nPass");
            stream->Close();
            return ConnectionResult::Opened;
        }
    } catch (const http::HttpError& error) {
        if (answer) *answer = error.what();
    } catch (const std::exception&) {
    }
    Trace("\nNot Pass");
    return ConnectionResult::Failed;
}

ConnectionResult TestConnectAsync(DownloadLane& lane, const std::shared_ptr<const StartPlan>& plan) {
    TestConnectContext* context = lane.starts.TakeTestConnect();
    context->done.store(false);
    context->opened.store(false);
    context->answer.Set(std::string());
    context->session.Renew(lane.SessionOptions());
    // Not read through the context: once done is set, the next start may reuse the context.
    const std::shared_ptr<Download> download = lane.Current();
    DownloadLane* owner = &lane;
    lane.threads.Launch([context, owner, plan] {
        std::shared_ptr<http::Session> session = context->session.Get();
        std::string answer;
        context->opened.store(TestConnection(*plan, *session, &answer) == ConnectionResult::Opened);
        context->answer.Set(answer);
        context->done.store(true);
        owner->workerEnded.Notify();
    });
    if (!WaitForDone(lane, *download, context)) {
        Trace("\nTimeOut or Abort on TestConnectAsync");
        // The test is given up: its request must not keep the worker (or the program) waiting.
        context->session.Close();
        return ConnectionResult::Failed;
    }
    if (context->opened.load()) return ConnectionResult::Opened;
    // The server's words (an FTP reply, an HTTP status) are the reason the entry ends with.
    if (const std::string answer = context->answer.Get(); !answer.empty()) {
        Trace("\nServer answer : %s", answer.c_str());
        lane.failure.OnServerAnswer(answer);
    }
    return ConnectionResult::Failed;
}

PrepareResult PrepareDataAsync(DownloadLane& lane, const std::shared_ptr<const StartPlan>& plan) {
    PrepareDataContext* context = lane.starts.TakePrepareData();
    context->done.store(false);
    context->result.store(PrepareResult::Error);
    context->abort.store(false);
    context->probedSize.store(-1);
    context->probedValidator.Set(std::string());
    context->wholeBySize.store(false);
    context->firstAnswer.Drop();
    context->busyStatus.store(0);
    context->busyWait.store(-1);
    context->launched = false;
    context->session.Renew(lane.SessionOptions());
    const std::shared_ptr<Download> download = lane.Current();
    // The probe runs on the start's own thread: a stop reaches it by closing the session renewed
    // above, or, when it came before the renewal, is seen here.
    PrepareResult result = PrepareResult::Error;
    if (!download->StopRequested()) result = PrepareData(lane, plan, context);
    context->result.store(result);
    context->done.store(true);
    lane.workerEnded.Notify();
    if (download->StopRequested()) {
        Trace("\nTimeOut or Abort on PrepareDataAsync");
        // The start is given up: make sure it launches nothing later, and stop what it did
        // launch just before the stop, since no monitor will watch those parts.
        bool launched;
        {
            std::lock_guard<std::mutex> lock(context->launchMutex);
            context->abort.store(true);
            launched = context->launched;
        }
        context->session.Close();
        lane.starts.AbortProbeRequest();
        if (launched) ForceCloseParts(lane);
        return PrepareResult::Error;
    }
    return result;
}

void AbortPrepareData(DownloadLane& lane) {
    PrepareDataContext* context = lane.starts.CurrentPrepareData();
    if (!context) return;
    {
        std::lock_guard<std::mutex> lock(context->launchMutex);
        context->abort.store(true);
    }
    context->session.Close();
    lane.starts.AbortProbeRequest();
}

void AbortStart(DownloadLane& lane) {
    AbortPrepareData(lane);
    if (TestConnectContext* context = lane.starts.CurrentTestConnect()) context->session.Close();
}

}  // namespace tolvane
