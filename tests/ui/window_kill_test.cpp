// The window killed with SIGKILL at random moments, round after round, while URLs are handed to
// it and a download runs: each URL handed over reaches the queue file unasked, and after each
// kill the file is whole, holds every row it held a second before with the state it had, and
// the download resumes to the server's bytes.

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "intake/browser_hosts.h"
#include "intake/queue_file.h"
#include "platform/ipc/hand_over_sender.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/temp_dir.h"

extern char** environ;

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct SavedQueue {
    bool whole = false;
    std::map<std::string, DownloadState> states;  // by URL
    std::vector<DownloadItem> rows;
};

SavedQueue ReadBack(const std::string& path) {
    SavedQueue saved;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return saved;
    DownloadQueue queue;
    std::string root;
    saved.whole = ReadQueue(in, queue, root) == 0;
    std::fclose(in);
    saved.rows = queue.Snapshot();
    for (const DownloadItem& row : saved.rows) saved.states[row.url] = row.state;
    return saved;
}

class KilledWindow {
public:
    KilledWindow() {
        chmod(runtime.Path().c_str(), 0700);
        mkdir(home.File("Download").c_str(), 0700);
    }

    pid_t Start(const char* program, const std::vector<std::string>& args) {
        std::vector<std::string> env = {"TOLVANE_HOME=" + home.Path(),
                                        "XDG_RUNTIME_DIR=" + runtime.Path(),
                                        "QT_QPA_PLATFORM=offscreen", "HOME=" + user.Path(),
                                        "TOLVANE_DEBUG_LOG=" + home.File("log.txt")};
        for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = getenv(keep)) env.push_back(std::string(keep) + "=" + value);
        }
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv.data(), envp.data()), 0);
        return pid;
    }

    // The exit code, 128 + signal, or -1 when still running after limit (then killed).
    static int Wait(pid_t pid, std::chrono::seconds limit = 60s) {
        const auto deadline = Clock::now() + limit;
        int status = 0;
        while (Clock::now() < deadline) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }

    static bool Until(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    bool Listening() const { return ipc::ReceiverListening(runtime.Path()); }
    std::string QueueFile() const { return home.File("savedata.dat"); }

    testing::TempDir home;
    testing::TempDir runtime;
    testing::TempDir user;
};

// What the file showed, and when, while a window ran.
class FileWatch {
public:
    explicit FileWatch(std::string path) : path_(std::move(path)) {
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                SavedQueue seen = ReadBack(path_);
                const auto at = Clock::now();
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (seen.whole) seen_.push_back({at, std::move(seen)});
                }
                std::this_thread::sleep_for(20ms);
            }
        });
    }
    ~FileWatch() { Stop(); }
    void Stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    // The last whole file read at or before moment; empty when none was.
    SavedQueue SeenBy(Clock::time_point moment) {
        std::lock_guard<std::mutex> lock(mutex_);
        SavedQueue last;
        for (const auto& [at, seen] : seen_) {
            if (at <= moment) last = seen;
        }
        return last;
    }

private:
    std::string path_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::pair<Clock::time_point, SavedQueue>> seen_;
    std::thread thread_;
};

TEST(WindowKill, NothingThatWasARowASecondBeforeAKillIsLost) {
    KilledWindow w;
    testing::TempDir site;
    const std::vector<char> big = testing::MakeBytes(24 * 1024 * 1024, 301);
    testing::WriteFile(site.File("big.bin"), big);
    constexpr int kRounds = 14;
    constexpr int kSmallFiles = 3 * kRounds;
    for (int i = 0; i < kSmallFiles; ++i) {
        testing::WriteFile(site.File("s" + std::to_string(i) + ".bin"),
                           testing::MakeBytes(24 * 1024, 400 + static_cast<uint32_t>(i)));
    }
    // Eight connections at 256 KiB/s each: the big file takes several rounds.
    testing::NginxServer server(site.Path(), "256k");

    const uint32_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::set<std::string> taken;  // tolvane-send said so
    std::set<std::string> rows;   // seen in the queue file
    Clock::duration slowest{};
    size_t kept = 0;              // rows in the file after the last kill
    int nextSmall = 0;
    int killsMidWay = 0;  // kills that found the big file part way

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t window = w.Start(TOLVANE_WINDOW, {});
        ASSERT_TRUE(KilledWindow::Until([&] { return w.Listening(); }));
        FileWatch watch(w.QueueFile());

        std::vector<std::string> urls;
        if (round == 0) urls.push_back(server.Url("/big.bin"));
        const int more = std::uniform_int_distribution<int>(1, 3)(random);
        for (int i = 0; i < more && nextSmall < kSmallFiles; ++i) {
            urls.push_back(server.Url("/s" + std::to_string(nextSmall++) + ".bin"));
        }
        for (size_t i = 0; i < urls.size(); ++i) {
            const std::string& url = urls[i];
            const pid_t send = w.Start(TOLVANE_SEND, {url});
            ASSERT_EQ(KilledWindow::Wait(send), 0) << url;
            taken.insert(url);
            // Mostly the row is seen in the file before going on (no one asks for a save); the
            // last URL of a round is sometimes left to the kill.
            const bool last = i + 1 == urls.size();
            if (!last || std::uniform_int_distribution<int>(0, 1)(random) == 0) {
                const auto sent = Clock::now();
                ASSERT_TRUE(KilledWindow::Until(
                    [&] { return ReadBack(w.QueueFile()).states.count(url) > 0; }))
                    << url << " never reached the queue file";
                slowest = std::max(slowest, Clock::now() - sent);
                rows.insert(url);
            }
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 300)(random)));
        }
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 2500)(random)));

        const auto killedAt = Clock::now();
        ASSERT_EQ(kill(window, SIGKILL), 0);
        ASSERT_EQ(KilledWindow::Wait(window), 128 + SIGKILL);
        watch.Stop();

        const SavedQueue after = ReadBack(w.QueueFile());
        ASSERT_TRUE(after.whole);
        for (const std::string& url : rows) {
            EXPECT_TRUE(after.states.count(url)) << url << " was lost";
        }
        for (const auto& [url, state] : after.states) {
            EXPECT_TRUE(taken.count(url)) << url << " was never handed over";
        }
        // What the file held a second before the kill is all there; a download that had ended
        // stays ended, one that ran is kept to be resumed.
        const SavedQueue before = watch.SeenBy(killedAt - 1s);
        for (const auto& [url, state] : before.states) {
            ASSERT_TRUE(after.states.count(url)) << url << " was lost";
            if (state == DownloadState::Completed) {
                EXPECT_EQ(after.states.at(url), DownloadState::Completed) << url;
            }
        }
        for (const DownloadItem& row : after.rows) {
            if (row.url == server.Url("/big.bin") && row.done > 0 &&
                row.state != DownloadState::Completed) {
                ++killsMidWay;
            }
            EXPECT_NE(row.state, DownloadState::Error) << row.url;
            EXPECT_LE(row.done, row.size == 0 ? row.done : row.size) << row.url;
        }
        kept = after.states.size();
    }
    std::printf("slowest hand-over to the queue file: %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()));

    // The server holds each connection to its rate, so the big file takes several rounds.
    EXPECT_GT(killsMidWay, 0);

    // One more start finishes what was left, each file as the server has it.
    const pid_t window = w.Start(TOLVANE_WINDOW, {});
    ASSERT_TRUE(KilledWindow::Until([&] { return w.Listening(); }));
    const bool finished = KilledWindow::Until(
        [&] {
            const SavedQueue saved = ReadBack(w.QueueFile());
            if (!saved.whole || saved.rows.size() != kept) return false;
            for (const DownloadItem& row : saved.rows) {
                if (row.state != DownloadState::Completed) return false;
            }
            return true;
        },
        180s);
    kill(window, SIGTERM);
    EXPECT_EQ(KilledWindow::Wait(window), 0);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(testing::ReadFile(w.home.File("Download/big.bin")) == big);
    for (const auto& [url, state] : ReadBack(w.QueueFile()).states) {
        const std::string name = url.substr(url.rfind('/') + 1);
        EXPECT_TRUE(testing::ReadFile(w.home.File("Download/" + name)) ==
                    testing::ReadFile(site.File(name)))
            << name;
    }
    // The big file's tracking files went with its completion.
    for (const std::string& name : testing::ListFolder(w.home.File("Download"))) {
        EXPECT_TRUE(name == "big.bin" || name.rfind("big.bin", 0) != 0) << name;
    }
    // The first start also put the browsers' host manifests in place.
    EXPECT_TRUE(testing::FileExists(
        w.user.File(".mozilla/native-messaging-hosts/" + std::string(kNativeHostName) + ".json")));
}

}  // namespace
}  // namespace tolvane
