#pragma once
// A download over one connection, straight into the target, always from the first byte.

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/state/engine_state.h"

namespace tolvane {

namespace http {
class UrlStream;
}

// 0 = worker launched; 1 = the URL could not be parsed, or a file that is not this URL's own
// holds the target (it is left untouched).
int PrepareSingleDownload(Engine& engine, const std::string& url, const std::string& targetPath);

// Thread body for slot 0.
void DownloadSingle(THREADDATA* record);

// 0 = the loop ended; 1 = a write failed.
int ReadSingleData(http::UrlStream& stream, THREADDATA* record);

}  // namespace tolvane
