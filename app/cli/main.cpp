// tolvane-cli: downloads the URLs given, in order, with the same engine, queue and naming as the
// window, into one folder. Ctrl+C stops like Stop Download; running the command again resumes.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/cli/cli_options.h"
#include "app/cli/cli_view_host.h"
#include "app/cli/interrupt.h"
#include "app/cli/progress_report.h"
#include "engine/scheduler.h"
#include "intake/download_folder.h"
#include "intake/redirect_page.h"
#include "intake/url_adding.h"
#include "platform/trace.h"

namespace {

using namespace tolvane;

// Seconds the first Ctrl+C gives the clean stop before the process ends regardless.
constexpr unsigned kCleanStopSeconds = 4;

// A persistently failing server would otherwise be retried for ever (with ever longer waits);
// the window leaves that to the user, a command must end. Counted by the engine: starts in a
// row that brought no new byte.
constexpr int kMaxFruitlessStarts = 6;

bool Waiting(int32_t state) {
    return state == Pending || state == PartiallyCompleted || state == InProgress;
}

std::string AbsoluteFolder(const std::string& folder) {
    char resolved[PATH_MAX];
    if (!realpath(folder.c_str(), resolved)) return std::string();
    struct stat st;
    if (stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
    return resolved;
}

}  // namespace

int main(int argc, char** argv) {
    // A file that reaches the size limit must fail its write (EFBIG) and end that download as an
    // error, not kill the process with every download in it.
    signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string problem;
    std::optional<cli::CliOptions> options = cli::ParseCliOptions(args, problem);
    if (!options) {
        fprintf(stderr, "tolvane-cli: %s\n%s", problem.c_str(), cli::kUsage);
        return 2;
    }
    const std::string folderPath = AbsoluteFolder(options->folder.empty() ? "." : options->folder);
    if (folderPath.empty()) {
        fprintf(stderr, "tolvane-cli: %s is not a folder\n%s", options->folder.c_str(), cli::kUsage);
        return 2;
    }
    if (!options->debugLog.empty()) SetTraceDestination(options->debugLog);

    DownloadFolder folder;
    folder.SetRoot(folderPath);
    DownloadQueue queue;
    cli::CliViewHost host;
    Engine engine(queue, host, LoadSettings());
    // A command given by hand is meant to run now; transfers that cannot reach their server end
    // as errors of their own.
    engine.checkNetwork = [] { return true; };
    engine.networkAvailable.store(1);
    engine.redirectStep = MakeRedirectStep(folder);

    // Entries go in at the top while nothing runs, so the last URL is added first.
    const size_t count = options->urls.size();
    std::vector<bool> refused(count, false);
    std::vector<std::vector<std::string>> messages(count);
    for (size_t k = count; k-- > 0;) {
        const std::string& url = options->urls[k];
        const bool known = queue.FindUrl(url) >= 0;
        const int result = AddUrl(engine, folder, url);
        messages[k] = host.TakeMessages();
        refused[k] = known || result != kUrlTaken || queue.FindUrl(url) < 0;
        if (known) messages[k].push_back("given more than once");
    }
    bool anyRefused = false;
    for (size_t k = 0; k < count; ++k) {
        if (!refused[k]) continue;
        anyRefused = true;
        if (messages[k].empty()) messages[k].push_back("not added");
        for (const std::string& message : messages[k]) {
            fprintf(stderr, "tolvane-cli: error: %s: %s\n", options->urls[k].c_str(), message.c_str());
        }
    }
    if (queue.Count() == 0) return 1;

    cli::InstallInterruptHandler(kCleanStopSeconds);
    cli::ProgressReport report(stdout, isatty(fileno(stdout)) != 0);
    bool gaveUp = false;
    report.Update(engine);
    LaunchScheduler(engine);

    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        report.Update(engine);
        for (const std::string& message : host.TakeMessages()) {
            fprintf(stderr, "tolvane-cli: %s\n", message.c_str());
        }
        if (cli::Interrupted()) {
            StopDownloads(engine);
            for (int i = 0; i < 10 * static_cast<int>(kCleanStopSeconds) && engine.downloadBusy.load(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            report.Update(engine);
            report.Finish();
            fprintf(stderr, "tolvane-cli: stopped; run the same command again to resume\n");
            return cli::kInterruptedExitCode;
        }
        const std::vector<DownloadItem> rows = queue.Snapshot();
        bool waiting = false;
        for (const DownloadItem& row : rows) {
            if (Waiting(row.state)) waiting = true;
            if (Waiting(row.state) && !gaveUp &&
                engine.backoff.FruitlessStarts(row.url) >= kMaxFruitlessStarts) {
                fprintf(stderr, "tolvane-cli: error: %s: still failing after %d attempts\n",
                        row.url.c_str(), kMaxFruitlessStarts);
                gaveUp = true;
            }
        }
        if (gaveUp) {
            StopDownloads(engine);
            for (int i = 0; i < 300 && engine.downloadBusy.load(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            break;
        }
        if (!waiting && !engine.downloadBusy.load() && !engine.restartRequest.load()) break;
    }
    report.Update(engine);
    report.Finish();

    bool allCompleted = !anyRefused && !gaveUp;
    for (const DownloadItem& row : queue.Snapshot()) {
        if (row.state != Completed) allCompleted = false;
    }
    return allCompleted ? 0 : 1;
}
