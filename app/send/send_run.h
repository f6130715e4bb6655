#pragma once
// tolvane-send: hands a URL to the running window, or starts the window with it.

#include <string>
#include <vector>

namespace tolvane::send {

enum ExitCode {
    kExitDone = 0,    // the URL is a row of the window's list
    kExitFailed = 1,  // it is not: already in the list, the list full, refused, no window
    kExitUsage = 2,   // not one URL, or one too long to hand over
};

// args: the command-line arguments after the program's name.
int RunSend(const std::vector<std::string>& args);

}  // namespace tolvane::send
