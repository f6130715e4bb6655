#pragma once
// The two blocking steps of a start run on threads of their own while the scheduler waits for
// them, watching abortStart.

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

ConnectionResult TestConnection(const std::string& url);
// The same through the given session, so that closing it ends the test.
ConnectionResult TestConnection(const std::string& url, http::Session& session);

// Result of TestConnection on requestUrl, or ConnectionResult::Failed when abortStart ended the wait.
ConnectionResult TestConnectAsync(Engine& engine);

// Result of PrepareData on url and targetPath, or PrepareResult::Error when abortStart ended
// the wait.
PrepareResult PrepareDataAsync(Engine& engine);

// Gives up the running PrepareData start, if any: it will launch no worker afterwards, and its
// requests end at once.
void AbortPrepareData(Engine& engine);

// Gives up whichever start is being made (connection test or PrepareData); its requests end.
void AbortStart(Engine& engine);

}  // namespace tolvane
