#pragma once
// One part of a multipart download: a ranged request read into the part's data file, with the
// tracking line rewritten after every chunk.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/part_answer.h"
#include "engine/state/engine_state.h"

namespace tolvane {

namespace http {
class Request;
}

// Thread body for one part record.
void DownloadPart(PartRecord* record);

}  // namespace tolvane
