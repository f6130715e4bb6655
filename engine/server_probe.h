#pragma once
// Before a URL is fetched in parts: is its length known and stable, does the server honour a range
// in the middle, and is the file big enough to split?

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/state/engine_state.h"

namespace tolvane {

// PrepareData results.
constexpr int kPrepareLaunched = 0;
constexpr int kPrepareAlreadyCompleted = 1;
constexpr int kPrepareSingle = 2;
constexpr int kPrepareError = 3;

namespace http {
class Session;
}

// 0 = the body's end could be reached and size holds it; 1 = not.
int ProbeResumeSupport(const std::string& url, int64_t& size);
// The same through the given session, so that closing it ends the probe. When the server's
// certificate was refused, certificateFailure (if given) receives the client's reason.
int ProbeResumeSupport(const std::string& url, int64_t& size, http::Session& session,
                       std::string* certificateFailure = nullptr);

// 0 parts launched or flagged, 1 already completed, 2 use a single connection, 3 error.
// context may be null (no start to be given up); when given, its abort flag is the one checked.
int PrepareData(Engine& engine, const std::string& url, const std::string& targetPath,
                PrepareDataContext* context);

}  // namespace tolvane
