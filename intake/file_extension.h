#pragma once
// The two extension recognisers: a permissive one for proposing names in save dialogs, and a
// strict one that only knows archive and executable types (used to judge iframe targets).

#include <string>

namespace tolvane {

// On a hit, extension receives the lower-cased tail (".zip") and the result is true; on a miss
// extension is cleared.
bool FindFileExtension(std::string text, std::string& extension);

// Same tests restricted to the known download types; on a miss extension is left as it was.
bool FindKnownExtension(std::string text, std::string& extension);

// ASCII lower-casing; other bytes (UTF-8 sequences) pass unchanged.
std::string LowerCase(std::string text);

}  // namespace tolvane
