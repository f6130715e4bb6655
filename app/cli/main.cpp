// tolvane-cli: downloads the URLs given, in order (with -j several at a time), with the same
// engine, queue and naming as the window, into one folder. Ctrl+C stops like Stop Download; running the command again resumes.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/cli/cli_options.h"
#include "app/cli/cli_view_host.h"
#include "app/cli/entry_news.h"
#include "app/cli/interrupt.h"
#include "app/cli/limit_file.h"
#include "app/cli/loop_wakes.h"
#include "app/cli/progress_report.h"
#include "control/download_controller.h"
#include "intake/url_adding.h"
#include "platform/http/client.h"
#include "platform/settings.h"
#include "platform/trace.h"
#include "platform/wake_signal.h"

namespace {

using namespace tolvane;

// Seconds the first Ctrl+C gives the clean stop before the process ends regardless.
constexpr unsigned kCleanStopSeconds = 4;

bool Waiting(DownloadState state) {
    return state == DownloadState::Pending || state == DownloadState::PartiallyCompleted ||
           state == DownloadState::InProgress;
}

// The folder as an absolute path, made (with its parents) when missing; empty when that fails or
// the path names something that is not a folder.
std::string MakeFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    char resolved[PATH_MAX];
    if (!realpath(folder.c_str(), resolved)) return std::string();
    struct stat st;
    if (stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
    return resolved;
}

// The host's messages, then the lines of the entries' events.
void PrintMessages(cli::CliViewHost& host, cli::EntryNews& news) {
    for (const std::string& message : host.TakeMessages()) {
        fprintf(stderr, "tolvane-cli: %s\n", message.c_str());
    }
    for (const std::string& line : news.TakeLines()) {
        fprintf(stderr, "tolvane-cli: %s\n", line.c_str());
    }
}

bool AllCompleted(const ViewSnapshot& snapshot) {
    if (snapshot.downloadBusy) return false;
    for (const DownloadItem& row : snapshot.rows) {
        if (row.state != DownloadState::Completed) return false;
    }
    return true;
}

bool AnyWaiting(const ViewSnapshot& snapshot) {
    for (const DownloadItem& row : snapshot.rows) {
        if (Waiting(row.state)) return true;
    }
    return false;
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
    if (options->help) {
        fputs(cli::kHelp, stdout);
        return 0;
    }
    const std::string folderPath = MakeFolder(options->folder.empty() ? "." : options->folder);
    if (folderPath.empty()) {
        fprintf(stderr, "tolvane-cli: %s is not a folder and cannot be made one\n%s",
                options->folder.c_str(), cli::kUsage);
        return 2;
    }
    if (!options->debugLog.empty() && !SetTraceDestination(options->debugLog)) {
        fprintf(stderr, "tolvane-cli: --debug-log %s: %s\n", options->debugLog.c_str(),
                strerror(errno));
        return 2;
    }
    // A CA file that cannot be read would otherwise surface as a refused certificate.
    if (const std::string caFile = CaFileSetting(); !caFile.empty()) {
        std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(caFile.c_str(), "rb"), fclose);
        if (!file) {
            fprintf(stderr, "tolvane-cli: %s (%s): %s\n", http::kCaFileUnreadableText,
                    caFile.c_str(), strerror(errno));
            return 2;
        }
    }

    cli::CliViewHost host;
    // Declared before the controller, whose threads raise them until they are joined.
    WakeSignal changes;
    cli::EntryNews news;
    ControllerOptions setup;
    setup.downloadFolder = folderPath;
    // No queue file is kept, so the user's data folder is left alone.
    setup.programFolder = folderPath;
    setup.keepQueueFile = false;
    // A command given by hand is meant to run now; transfers that cannot reach their server end
    // as errors of their own.
    setup.assumeNetwork = true;
    // Failures are told from the entry events, in the client's own lines.
    setup.failuresToHost = false;
    DownloadController controller(host, setup);
    controller.Open();
    if (options->limitRate) controller.SetSpeedLimit(*options->limitRate);
    controller.SetDownloadsAtOnce(options->downloadsAtOnce);
    cli::LimitFile limitFile(options->limitFile);
    auto followLimitFile = [&] {
        if (options->limitFile.empty()) return;
        std::string problem;
        if (std::optional<int64_t> rate = limitFile.Changed(problem)) {
            controller.SetSpeedLimit(*rate);
        } else if (!problem.empty()) {
            fprintf(stderr, "tolvane-cli: %s\n", problem.c_str());
        }
    };
    followLimitFile();
    controller.SetChangeListener([&changes] { changes.Notify(); });
    // The hub goes with the controller, before news and changes.
    controller.Subscribe([&news, &changes](const EntryEvent& event) {
        news.Take(event);
        changes.Notify();
    });

    // Entries go in at the top while nothing runs, so the last URL is added first.
    const size_t count = options->urls.size();
    std::vector<bool> refused(count, false);
    std::vector<std::vector<std::string>> messages(count);
    auto known = [&](const std::string& url) {
        for (const DownloadItem& row : controller.Snapshot().rows) {
            if (row.url == url) return true;
        }
        return false;
    };
    for (size_t k = count; k-- > 0;) {
        const std::string& url = options->urls[k];
        const bool given = known(url);
        const bool full = controller.Snapshot().rows.size() >= kMaxQueueEntries;
        if (options->checksums[k]) controller.ExpectChecksum(url, *options->checksums[k]);
        const AddResult result = controller.AddUrl(url, options->names[k]);
        messages[k] = host.TakeMessages();
        refused[k] = given || result != AddResult::Added || !known(url);
        if (given) messages[k].push_back("given more than once");
        if (!given && full) {
            messages[k].push_back("the queue holds at most " + std::to_string(kMaxQueueEntries) +
                                  " entries");
        }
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
    if (controller.Snapshot().rows.empty()) return 1;

    cli::InstallInterruptHandler(kCleanStopSeconds);
    cli::ProgressReport report(stdout, isatty(fileno(stdout)) != 0);
    bool gaveUp = false;
    report.Update(controller.Snapshot());
    controller.LaunchScheduler();

    // Ctrl+C and the limit file wake the loop as the engine's changes do.
    cli::LoopWakes wakes(changes, options->limitFile);
    // Until the download has stopped, or seconds have passed.
    auto waitForStop = [&](int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            const uint64_t seen = changes.Generation();
            if (!controller.Snapshot().downloadBusy) return;
            if (std::chrono::steady_clock::now() >= deadline) return;
            changes.WaitUntil(seen, deadline);
        }
    };
    for (;;) {
        // Woken by the engine's changes, Ctrl+C and the limit file.
        const uint64_t seen = changes.Generation();
        ViewSnapshot snapshot = controller.Snapshot();
        report.Update(snapshot);
        PrintMessages(host, news);
        followLimitFile();
        if (cli::Interrupted()) {
            controller.StopDownloads();
            waitForStop(static_cast<int>(kCleanStopSeconds));
            const ViewSnapshot stopped = controller.Snapshot();
            report.Update(stopped);
            report.Finish();
            PrintMessages(host, news);
            // A stop that came after the last join finished stopped nothing.
            if (!anyRefused && AllCompleted(stopped)) return 0;
            // Bytes of a download whose server cannot resume, or of a small file fetched whole,
            // are fetched again by the next run.
            bool serverCannot = false;
            bool smallAgain = false;
            for (size_t i = 0; i < stopped.rows.size(); ++i) {
                const DownloadItem& row = stopped.rows[i];
                if (row.state == DownloadState::Completed || row.resumable != 0 || row.done == 0)
                    continue;
                if (controller.FetchedWhole(row.id)) {
                    smallAgain = true;
                } else {
                    serverCannot = true;
                }
            }
            if (serverCannot) {
                fprintf(stderr, "tolvane-cli: stopped; %s\n", kCannotResumeText);
            } else if (smallAgain) {
                fprintf(stderr, "tolvane-cli: stopped; %s\n", kWholeAgainText);
            } else {
                fprintf(stderr, "tolvane-cli: stopped; run the same command again to resume\n");
            }
            return cli::kInterruptedExitCode;
        }
        // Each wait the engine puts between starts was told as it began, and the give-up with it.
        gaveUp = news.GaveUp();
        if (gaveUp) {
            controller.StopDownloads();
            waitForStop(30);
            break;
        }
        if (!AnyWaiting(snapshot) && !snapshot.downloadBusy && !snapshot.startPending) break;
        changes.Wait(seen);
    }
    const ViewSnapshot last = controller.Snapshot();
    report.Update(last);
    report.Finish();
    PrintMessages(host, news);

    return !anyRefused && !gaveUp && AllCompleted(last) ? 0 : 1;
}
