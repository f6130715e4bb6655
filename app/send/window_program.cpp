#include "app/send/window_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace tolvane::send {
namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string Join(const std::string& folder, const char* name) {
    if (folder.empty()) return std::string("./") + name;  // an empty entry means the current folder
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

std::string FindWindowProgram(const std::string& ownFolder, const char* pathVariable) {
    const std::string beside = Join(ownFolder, kWindowProgram);
    if (!ownFolder.empty() && IsExecutableFile(beside)) return beside;
    if (!pathVariable) return std::string();
    const std::string path = pathVariable;
    size_t start = 0;
    while (start <= path.size()) {
        size_t colon = path.find(':', start);
        if (colon == std::string::npos) colon = path.size();
        const std::string candidate = Join(path.substr(start, colon - start), kWindowProgram);
        if (IsExecutableFile(candidate)) return candidate;
        start = colon + 1;
    }
    return std::string();
}

bool StartDetached(const std::string& program, const std::vector<std::string>& args) {
    // Made before the fork: the child may only make async-signal-safe calls.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // The exec's outcome comes back through this pipe: it closes on a successful exec (close on
    // exec), or carries the errno of a failed one.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;

    const pid_t middle = fork();
    if (middle < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (middle == 0) {
        // Only async-signal-safe calls from here on. The middle process ends at once, so the
        // window is nobody's child and outlives this program.
        close(report[0]);
        setsid();
        const pid_t window = fork();
        if (window != 0) _exit(window < 0 ? 1 : 0);
        int nullInput = open("/dev/null", O_RDONLY);
        if (nullInput >= 0) {
            dup2(nullInput, 0);
            if (nullInput != 0) close(nullInput);
        }
        execv(program.c_str(), argv.data());
        const int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }

    close(report[1]);
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(middle, &status, 0);
    } while (waited < 0 && errno == EINTR);
    const bool forked = waited == middle && WIFEXITED(status) && WEXITSTATUS(status) == 0;

    int error = 0;
    ssize_t got;
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    return forked && got == 0;
}

}  // namespace tolvane::send
