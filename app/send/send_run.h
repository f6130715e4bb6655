#pragma once
// tolvane-send: hands a URL to the running window, or starts the window with it.

#include <string>
#include <vector>

namespace tolvane::send {

enum ExitCode {
    kExitDone = 0,    // handed over, or the window started with the URL
    kExitFailed = 1,  // neither
    kExitUsage = 2,   // not one URL, or one too long to hand over
};

// args: the command-line arguments after the program's name.
int RunSend(const std::vector<std::string>& args);

}  // namespace tolvane::send
