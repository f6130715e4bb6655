#pragma once

namespace tolvane::http {

// curl_global_init, once per process, before the first handle is made.
void EnsureCurlGlobal();

}  // namespace tolvane::http
