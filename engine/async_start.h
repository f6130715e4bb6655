#pragma once
// The two blocking steps of a start run on threads of their own while the scheduler waits for
// them, watching abortStart.

#include <string>

#include "engine/state/engine_state.h"

namespace tolvane {

namespace http {
class Session;
}

// 1 = the URL could be opened (or the client cannot be set up at all); 0 = not.
int TestConnection(const std::string& url);
// The same through the given session, so that closing it ends the test.
int TestConnection(const std::string& url, http::Session& session);

// Result of TestConnection on requestUrl, or 0 when abortStart ended the wait.
int TestConnectAsync(Engine& engine);

// Result of PrepareData on url and targetPath, or 3 when abortStart ended the wait.
int PrepareDataAsync(Engine& engine);

// Gives up the running PrepareData start, if any: it will launch no worker afterwards, and its
// requests end at once.
void AbortPrepareData(Engine& engine);

// Gives up whichever start is being made (connection test or PrepareData); its requests end.
void AbortStart(Engine& engine);

}  // namespace tolvane
