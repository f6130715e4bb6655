#pragma once
// What the window's start needs to know before any window exists.

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::ui {

// The command line after the program's name: each argument one URL, in order, as the desktop
// entry passes several; empty arguments are passed over.
std::vector<std::string> CommandLineUrls(int argc, const char* const* argv);

// Whether a display can be reached (or a platform was chosen explicitly).
bool HaveDisplay();

// Installed read-only data: <prefix>/share/tolvane beside bin/, which is also where the build
// tree puts it beside app/.
QString DataFolder();

// Where downloads go while the user chose no folder: the desktop's download folder, or empty
// (the program folder's Download) when TOLVANE_HOME is set.
std::string DefaultDownloadFolder();

}  // namespace tolvane::ui
