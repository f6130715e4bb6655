#pragma once

#include "platform/http/client.h"

namespace tolvane::http {

// The options as given, with a test's receive time-out override applied.
ClientOptions EffectiveOptions(ClientOptions options);

}  // namespace tolvane::http
