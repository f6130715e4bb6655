#pragma once
// One part of a multipart download: a ranged request read into the part's data file, with the
// tracking line rewritten after every chunk.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/state/engine_state.h"

namespace tolvane {

namespace http {
class Request;
}

// Thread body for one part record.
void DownloadPart(PartRecord* record);

// First byte of a "bytes a-b/c" Content-Range value; nullopt when it is not of that shape.
std::optional<int64_t> ContentRangeStart(const std::string& value);

}  // namespace tolvane
