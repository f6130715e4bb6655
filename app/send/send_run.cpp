#include "app/send/send_run.h"

#include <cstdio>
#include <cstdlib>

#include "app/send/hand_over_url.h"
#include "app/send/window_program.h"
#include "intake/hand_over.h"
#include "platform/ipc/runtime_folder.h"
#include "platform/settings.h"

namespace tolvane::send {
namespace {

// Starts the window program with args; false (after saying why) when it could not.
bool StartWindow(const std::vector<std::string>& args) {
    const std::string program = FindWindowProgram(ExecutableFolder(), std::getenv("PATH"));
    if (program.empty()) {
        fprintf(stderr, "tolvane-send: no window is running and the program %s was not found\n",
                kWindowProgram);
        return false;
    }
    if (!StartDetached(program, args)) {
        fprintf(stderr, "tolvane-send: could not start %s\n", program.c_str());
        return false;
    }
    return true;
}

}  // namespace

int RunSend(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].empty()) {
        fprintf(stderr, "usage: tolvane-send URL\n");
        return kExitUsage;
    }
    const std::string& url = args[0];
    if (url.size() >= static_cast<size_t>(kHandOverUrlLimit)) {
        fprintf(stderr, "tolvane-send: the URL is %d bytes or longer\n", kHandOverUrlLimit);
        return kExitUsage;
    }

    std::string why;
    const std::optional<std::string> runtime = ipc::RuntimeFolder(&why);
    if (!runtime) {
        fprintf(stderr, "tolvane-send: no safe folder to reach the window in: %s\n", why.c_str());
        return kExitFailed;
    }

    // When no window runs, one is started without the URL, and the URL goes to it (or to
    // whichever copy won the start) once it listens: only its answer counts.
    bool started = false;
    const NoWindowStep startOnce = [&] {
        if (started) return true;
        started = true;
        return StartWindow({});
    };
    std::string reason;
    switch (HandOverUrl(*runtime, url, startOnce, reason)) {
    case HandOverEnd::Taken:
        return kExitDone;
    case HandOverEnd::NoWindow:
        return kExitFailed;  // StartWindow said why
    case HandOverEnd::Listed:
    case HandOverEnd::Full:
    case HandOverEnd::NotTaken:
        break;
    }
    fprintf(stderr, "tolvane-send: %s\n", reason.c_str());
    return kExitFailed;
}

}  // namespace tolvane::send
