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
    Refused,    // no name can be made in the folder; reason says why
};

struct TargetName {
    NamingOutcome outcome = NamingOutcome::NoName;
    std::string path;
    std::string reason;
};

// The URL's name (file_name.h: last segment, no fragment, escapes decoded, ? : * " < > | made
// "_"), or suppliedName when not empty, placed in the download folder with its letters
// lower-cased, and cut so that every companion name fits beside it (name_fit.h). The default
// download folder is made first when missing. A folder nothing may be written to, or one where
// not even a cut name fits, refuses with the reason. A name that still could
// not be a plain file name (separators, "." / "..") goes to the
// save dialog with only its type proposed; a plain name the folder cannot take goes there as the
// proposed name.
// traceProbe writes the probe's trace line (adding does, re-targeting does not). The path is
// where the name would go; AddUrl and ReplaceUrl move it to a free name (free_target.h).
TargetName DeriveTargetPath(const std::string& url, const DownloadFolder& folder, ViewHost& host,
                            bool traceProbe, const std::string& suppliedName = {});

// A file name a URL may give a target: not empty, not "." or "..", and free of control
// characters and of < > : " | ? * \ and /. Its length is not judged here: naming cuts it.
bool IsAcceptableFileName(const std::string& name);

// Whether a target can be written at path (0) or the system's error: an existing non-folder is
// taken as it is (untouched); otherwise a file is created there and removed again.
int ProbeTargetPath(const std::string& path);

// Lower-cases the part after the last separator; the folder keeps its letters.
std::string LowerCaseFileName(const std::string& path);

}  // namespace tolvane
