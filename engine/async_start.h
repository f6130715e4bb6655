#pragma once
// The two blocking steps of a start: the connection test on a thread of its own while the start
// waits for it, watching the download's stop request; the probe on the start's own thread, which
// a stop reaches by closing the start's session.

#include <string>

#include "engine/server_probe.h"
#include "engine/state/engine_state.h"

namespace tolvane {

namespace http {
class Session;
}

enum class ConnectionResult {
    Failed,
    Opened,  // the URL could be opened
};

// Whether the plan's URL opens, through the given session so that closing it ends the test.
// answer, when given, gets what the server or the client said instead.
ConnectionResult TestConnection(const StartPlan& plan, http::Session& session,
                                std::string* answer = nullptr);

// Result of TestConnection, or ConnectionResult::Failed when a stop ended the wait.
ConnectionResult TestConnectAsync(DownloadLane& lane, const std::shared_ptr<const StartPlan>& plan);

// Result of PrepareData on url and targetPath, run on the calling thread, or PrepareResult::Error
// when a stop came before or during it.
PrepareResult PrepareDataAsync(DownloadLane& lane, const std::shared_ptr<const StartPlan>& plan);

// Gives up the running PrepareData start, if any: it will launch no worker afterwards, and its
// requests end at once.
void AbortPrepareData(DownloadLane& lane);

// Gives up whichever start is being made (connection test or PrepareData); its requests end.
void AbortStart(DownloadLane& lane);

}  // namespace tolvane
