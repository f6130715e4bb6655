// tolvane-native-host: the browser extension's native-messaging host. The browser starts it with
// the message on standard input and reads the answer from standard output.

#include <fcntl.h>
#include <unistd.h>

#include "app/native_host/host_run.h"

int main() {
    // The answer keeps its own descriptor; standard output becomes /dev/null, so nothing else
    // (a window started from here, which inherits it) can write into the browser's channel.
    const int answer = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (answer < 0) return tolvane::native_host::kExitNotTaken;
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (quiet >= 0) {
        dup2(quiet, STDOUT_FILENO);
        close(quiet);
    }
    const int result = tolvane::native_host::RunNativeHost(STDIN_FILENO, answer);
    close(answer);
    return result;
}
