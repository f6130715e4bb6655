#pragma once
// Redirect pages: a small HTML page fetched in place of a file, which sends the browser on by a
// meta refresh or by an iframe pointing at the file. Plain substring scans, not an HTML parser.

#include <cstddef>
#include <functional>
#include <string>

#include "engine/state/engine_state.h"
#include "intake/download_folder.h"

namespace tolvane {

// Pages of this size or more are never taken for redirect pages.
constexpr size_t kMaxRedirectPageBytes = 70000;

// Reads a downloaded file that may be a redirect page: false when it is empty, cannot be read,
// or holds kMaxRedirectPageBytes or more (then at most that many bytes are ever read).
bool ReadRedirectPage(const std::string& path, std::string& page);

// A meta refresh whose double-quoted content holds an absolute http:// address (or https://
// when https is set). On a hit, url receives the address in the page's own letter case; on a
// miss it is empty.
bool FindMetaRefreshUrl(const std::string& page, std::string& url, bool https = true);

// The first iframe whose double-quoted src is an http:// (or https://) address of a known
// download type.
bool FindIframeUrl(const std::string& page, std::string& url, bool https = true);

// After a single-connection download ended well: when the file at targetPath is a redirect
// page, the running entry gets the address found, the page is removed, and the
// scheduler is asked to fetch the entry again.
void RunRedirectStep(DownloadLane& lane, const DownloadFolder& folder, const std::string& targetPath);

// The step bound to a folder, in the form the engine's monitor calls it (EngineServices::redirectStep).
// The folder must outlive every engine the step is installed in.
std::function<void(DownloadLane&, const std::string&)> MakeRedirectStep(const DownloadFolder& folder);

}  // namespace tolvane
