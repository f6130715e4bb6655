#pragma once
// tolvane-native-host: started by a browser for its extension, reads one message, hands the URL
// with its request headers to the window (starting it when none runs), answers, and ends.

namespace tolvane::native_host {

enum ExitCode {
    kExitTaken = 0,       // the window has the URL (or a ping was answered)
    kExitNotTaken = 1,    // the message was fine, but the window could not be reached in time
    kExitBadMessage = 2,  // the message was refused; the answer says why
};

// Reads the message from input and writes the answer to output (file descriptors).
int RunNativeHost(int input, int output);

}  // namespace tolvane::native_host
