#pragma once
// A download over one connection into the target's unfinished file, renamed onto the target once
// whole. FTP goes on from the bytes an earlier start left (REST) when the server's SIZE is the
// length recorded with them; anything else begins at the first byte.

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/state/engine_state.h"

namespace tolvane {

namespace http {
class UrlStream;
}

// True when the worker was launched; false when the URL could not be parsed, or a file that is
// not this URL's own holds the target (it is left untouched).
// probedSize: the length the probe's answers agreed on, which the body must have; -1 unknown.
bool PrepareSingleDownload(Engine& engine, const std::shared_ptr<const StartPlan>& plan,
                           int64_t probedSize = -1);

// Thread body for slot 0.
void DownloadSingle(PartRecord* record);

}  // namespace tolvane
