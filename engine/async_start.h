#pragma once
// The two blocking steps of a start run on threads of their own while the scheduler waits for
// them, watching the download's stop request.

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

// Result of PrepareData on url and targetPath, or PrepareResult::Error when a stop ended
// the wait.
PrepareResult PrepareDataAsync(DownloadLane& lane, const std::shared_ptr<const StartPlan>& plan);

// Gives up the running PrepareData start, if any: it will launch no worker afterwards, and its
// requests end at once.
void AbortPrepareData(DownloadLane& lane);

// Gives up whichever start is being made (connection test or PrepareData); its requests end.
void AbortStart(DownloadLane& lane);

}  // namespace tolvane
