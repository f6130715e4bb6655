#pragma once
// Turning a URL into the path of its target file in the download folder.

#include <string>

#include "intake/download_folder.h"
#include "platform/view_host.h"

namespace tolvane {

enum class NamingOutcome {
    Named,      // path holds the target
    Cancelled,  // the user dismissed the save dialog
    NoName,     // the URL has no segment to name a file after
};

struct TargetName {
    NamingOutcome outcome = NamingOutcome::NoName;
    std::string path;
};

// The URL's last segment, taken verbatim, placed in the download folder with its letters
// lower-cased. A name this file system would take but that could not come from a plain file
// name (separators, shell-hostile characters, "." / "..", too long) goes to the save dialog.
// traceProbe writes the probe's trace line (adding does, re-targeting does not). The path is
// where the name would go; AddUrl and ReplaceUrl move it to a free name (free_target.h).
TargetName DeriveTargetPath(const std::string& url, const DownloadFolder& folder, ViewHost& host,
                            bool traceProbe);

// A file name a URL may give a target: not empty, not "." or "..", at most 255 bytes, and free
// of control characters and of < > : " | ? * \ and /.
bool IsAcceptableFileName(const std::string& name);

// Whether a target can be written at path: an existing non-folder is taken as it is (untouched);
// otherwise a file is created there and removed again.
bool ProbeTargetPath(const std::string& path);

// Lower-cases the part after the last separator; the folder keeps its letters.
std::string LowerCaseFileName(const std::string& path);

}  // namespace tolvane
