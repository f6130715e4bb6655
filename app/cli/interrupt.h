#pragma once
// Ctrl+C and SIGTERM for the command-line client. The first signal asks for a clean stop (the
// main loop reads Interrupted when woken); a second signal, or a clean stop that has not ended
// the process within the given time, ends it at once with 130. Files stay resumable either way: a part's
// bytes reach its file before the tracking line that counts them.

namespace tolvane::cli {

constexpr int kInterruptedExitCode = 130;

void InstallInterruptHandler(unsigned cleanStopSeconds);
bool Interrupted();
// An eventfd the first signal writes to, so a thread polling it wakes; -1 before the handler
// is installed.
int InterruptWake();

}  // namespace tolvane::cli
