#pragma once
// The file name a server gives in Content-Disposition, and the re-targeting it leads to when the
// probe sees one.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "intake/download_folder.h"

namespace tolvane {

class DownloadLane;
struct StartPlan;

// The name in a Content-Disposition value, as the server wrote it: filename* (RFC 5987, UTF-8 or
// ISO-8859-1, percent-decoded) before filename (quoted or a token). Nothing when neither is there.
// Not yet made safe: SuppliedFileName does that.
std::optional<std::string> DispositionFileName(const std::string& header);

// The probe's naming step, installed as the engine's nameStep: when the server names the file and
// the entry's name came from its URL (not from the user or a browser), and nothing was fetched
// yet under the old name, the entry is re-targeted to the server's name in the same folder (made
// safe, kept off other names by the free-name rule) and the plan for the new target is returned.
// Null keeps the plan.
std::function<std::shared_ptr<const StartPlan>(DownloadLane&, const StartPlan&, const std::string&)>
MakeNameStep();

}  // namespace tolvane
