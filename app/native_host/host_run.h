#pragma once
// tolvane-native-host: started by a browser for its extension, reads one message, hands the URL
// with its request headers to the window (starting it when none runs), answers, and ends.

namespace tolvane::native_host {

enum ExitCode {
    kExitTaken = 0,       // the URL is a row of the window's list (or a window answered a ping)
    kExitNotTaken = 1,    // the message was fine, but the URL is not a new row; the answer says why
    kExitBadMessage = 2,  // the message was refused; the answer says why
};

// Reads the message from input and writes the answer to output (file descriptors).
int RunNativeHost(int input, int output);

}  // namespace tolvane::native_host
