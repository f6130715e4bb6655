// A 1 GiB file from a local nginx through the probe and the eight part workers (no merge), beside
// the curl tool writing the same file: wall time, CPU seconds and peak memory of each.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/server_probe.h"
#include "engine/state/engine_state.h"
#include "bench/big_file.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/temp_dir.h"

namespace {

using namespace tolvane;
using Clock = std::chrono::steady_clock;

// A whole number of the 1 MiB blocks WriteBigFile writes (1024 of them), so the served file is
// exactly this long and main can compare the parts' total with it.
constexpr int64_t kFileSize = int64_t{1} << 30;

// User and system time together. Microseconds past a second need no carry: 1.7 s and 0.6 s give 1
// + 1.3 = 2.3.
double CpuSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Figures {
    double wall = 0;
    double cpu = 0;
    long peakKiB = 0;
};

// Runs in a child process so its CPU time and peak memory are its own.
Figures EngineRun(const std::string& url, const std::string& target) {
    // The clock starts before the fork, so process start counts towards the wall time here as in
    // CurlRun.
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        DownloadQueue queue;
        SilentViewHost host;
        Engine engine(queue, host, LoadSettings());
        // No scheduler is launched here, so the child does by hand what a start needs: an entry,
        // that entry as the current one, and a plan set before PrepareData.
        queue.Insert(0, url, target);
        engine.progress.currentEntry.store(queue.IdAt(0));
        const auto plan = engine.MakePlan(url, target);
        engine.SetPlan(plan);
        if (PrepareData(engine, plan, nullptr) != PrepareResult::Launched) _exit(3);
        while (!testing::AllPartsDone(engine)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Done does not mean fetched: a part may have ended in another state than Ok, and such a
        // run must not be timed as a success.
        for (int i = 0; i < kPartCount; ++i) {
            if (engine.Current()->ranges.Slot(i)->status.load() != PartState::Ok) _exit(4);
        }
        // _exit skips the destructors of objects copied from the parent, such as its server and
        // folders, and does not print a second time what the parent had buffered.
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this child alone, where getrusage(RUSAGE_CHILDREN) would add up the
    // children of both rounds.
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("engine run failed");
    Figures figures;
    figures.wall = std::chrono::duration<double>(Clock::now() - start).count();
    figures.cpu = CpuSeconds(usage);
    figures.peakKiB = usage.ru_maxrss;
    return figures;
}

Figures CurlRun(const std::string& url, const std::string& target) {
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // execlp returns only on failure; the non-zero exit code then makes the parent throw.
        execlp("curl", "curl", "-s", "-o", target.c_str(), url.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("curl failed");
    Figures figures;
    figures.wall = std::chrono::duration<double>(Clock::now() - start).count();
    figures.cpu = CpuSeconds(usage);
    figures.peakKiB = usage.ru_maxrss;
    return figures;
}

// Adds up the sizes of the files named target plus part number (big1.bin0 and on). A missing one
// adds nothing, so main sees a short total.
int64_t PartBytes(const std::string& target) {
    int64_t total = 0;
    for (int i = 0; i < kPartCount; ++i) {
        FILE* file = fopen((target + std::to_string(i)).c_str(), "rb");
        if (!file) continue;
        fseeko(file, 0, SEEK_END);
        total += ftello(file);
        fclose(file);
    }
    return total;
}

void Print(const char* name, const Figures& f) {
    // Decimal megabytes: 2 s for the 1 GiB file prints 536.9 MB/s.
    printf("%-10s wall %6.2f s  %7.1f MB/s  cpu %6.2f s  peak %6ld KiB\n", name, f.wall,
           static_cast<double>(kFileSize) / f.wall / 1e6, f.cpu, f.peakKiB);
}

}  // namespace

int main() {
    try {
        testing::TempDir served;
        testing::TempDir downloads;
        tolvane::bench::WriteBigFile(served.File("big.bin"), kFileSize, 13);
        testing::NginxServer nginx(served.Path());
        const std::string url = nginx.Url("/big.bin");
        for (int round = 1; round <= 2; ++round) {
            const std::string target = downloads.File("big" + std::to_string(round) + ".bin");
            Figures engine = EngineRun(url, target);
            if (PartBytes(target) != kFileSize) throw std::runtime_error("parts are short");
            for (int i = 0; i < kPartCount; ++i) {
                // The parts go before curl runs, so the two copies do not take up disk space
                // together.
                unlink((target + std::to_string(i)).c_str());
                unlink((target + std::to_string(i) + ".ini").c_str());
            }
            unlink((target + ".main.ini").c_str());
            Figures curl = CurlRun(url, target + ".curl");
            unlink((target + ".curl").c_str());
            printf("round %d\n", round);
            Print("eight parts", engine);
            Print("curl -o", curl);
        }
    } catch (const std::exception& e) {
        fprintf(stderr, "bench_multipart: %s\n", e.what());
        return 1;
    }
    return 0;
}
