// A program that keeps the queue file killed with SIGKILL at random moments while its list is
// added to, moved and deleted from, round after round: the file catches up with the list
// unasked, and after each kill it is whole, one of the lists the program had, and no older than
// what it was seen to hold before the kill.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "control/download_controller.h"
#include "intake/queue_file.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class YesViewHost : public SilentViewHost {
public:
    bool AskYesNo(const std::string&, const std::string&) override { return true; }
};

std::string ListOf(const std::vector<DownloadItem>& rows) {
    std::string list;
    for (const DownloadItem& row : rows) list += row.url.substr(row.url.rfind('/') + 1) + " ";
    return list;
}

// The child: opens the queue file of programFolder and changes the list at random until it is
// killed, writing each list it had to out, one line each, the loaded one first.
[[noreturn]] void ChangeListUntilKilled(const std::string& programFolder, uint32_t seed, int round,
                                        int out) {
    YesViewHost host;
    ControllerOptions options;
    options.programFolder = programFolder;
    options.downloadFolder = programFolder;
    options.assumeNetwork = true;
    DownloadController controller(host, std::move(options));
    controller.Open();
    std::mt19937 random(seed);
    auto tell = [&] {
        const std::string line = ListOf(controller.Snapshot().rows) + "\n";
        if (write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(3);
    };
    tell();
    for (int n = 0;; ++n) {
        const int rows = static_cast<int>(controller.Snapshot().rows.size());
        const int row = rows > 0 ? std::uniform_int_distribution<int>(0, rows - 1)(random) : 0;
        switch (rows < 4 ? 0 : std::uniform_int_distribution<int>(0, 4)(random)) {
        case 0:
        case 1:
            if (rows < 60) {
                controller.AddUrl("http://127.0.0.1:9/r" + std::to_string(round) + "-" +
                                  std::to_string(n) + ".zip");
            }
            break;
        case 2:
            controller.DeleteEntry(controller.EntryAt(row), FileFate::Keep);
            break;
        case 3:
            controller.MoveEntryUp(controller.EntryAt(row));
            break;
        default:
            controller.MoveEntryDown(controller.EntryAt(row));
            break;
        }
        tell();
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 80)(random)));
    }
}

// The list the queue file holds: empty when there is none yet, nothing when it is not whole.
std::optional<std::string> FileList(const std::string& path) {
    DownloadQueue saved;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return std::string();
    std::string root;
    const bool whole = ReadQueue(in, saved, root) == 0;
    std::fclose(in);
    if (!whole) return std::nullopt;
    return ListOf(saved.Snapshot());
}

bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + 60s;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Lines from the child as they arrive, each with when it arrived (never before it happened).
class ListLog {
public:
    explicit ListLog(int in) : in_(in) {
        thread_ = std::thread([this] {
            std::string pending;
            char buffer[4096];
            for (;;) {
                const ssize_t n = read(in_, buffer, sizeof buffer);
                if (n <= 0) return;
                pending.append(buffer, static_cast<size_t>(n));
                for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    lists_.push_back({Clock::now(), pending.substr(0, end)});
                    pending.erase(0, end + 1);
                }
            }
        });
    }
    ~ListLog() {
        if (thread_.joinable()) thread_.join();
        close(in_);
    }
    // Ends once the writer's end is closed.
    void Finish() {
        if (thread_.joinable()) thread_.join();
    }
    std::vector<std::pair<Clock::time_point, std::string>> Lists() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lists_;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lists_.size();
    }

private:
    int in_;
    std::mutex mutex_;
    std::vector<std::pair<Clock::time_point, std::string>> lists_;
    std::thread thread_;
};

TEST(QueueKill, AKilledProgramsQueueFileIsOneOfItsLastLists) {
    testing::TempDir home;
    const std::string path = home.File("savedata.dat");
    const uint32_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::string fileList;  // what the file held after the last kill
    constexpr int kRounds = 12;
    int withinASecond = 0;

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const uint32_t childSeed = random();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeEnds[0]);
            ChangeListUntilKilled(home.Path(), childSeed, round, pipeEnds[1]);
        }
        close(pipeEnds[1]);
        ListLog log(pipeEnds[0]);

        // The file catches up with the list unasked: it comes to hold the list the program had
        // by now, or a later one.
        const auto deadline = Clock::now() + 60s;
        while (log.Count() < 3 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
        const size_t reached = log.Count();
        ASSERT_GE(reached, 3u);
        size_t seen = 0;  // the newest list the file was seen to hold
        const bool caughtUp = WaitFor([&] {
            const std::optional<std::string> file = FileList(path);
            if (!file) return false;
            const auto lists = log.Lists();
            for (size_t i = lists.size(); i-- > reached - 1;) {
                if (lists[i].second == *file) {
                    seen = i;
                    return true;
                }
            }
            return false;
        });
        ASSERT_TRUE(caughtUp) << "the queue file never held the program's list";

        // Killed at a random moment after that.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 2500)(random)));
        const auto killedAt = Clock::now();
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        log.Finish();

        const std::vector<std::pair<Clock::time_point, std::string>> lists = log.Lists();
        // The program started from what the file held.
        EXPECT_EQ(lists.front().second, fileList);

        const std::optional<std::string> file = FileList(path);
        ASSERT_TRUE(file) << "the file is not whole";
        fileList = *file;
        // One of the lists the program had, none older than what the file was seen to hold.
        auto heldFrom = [&](size_t first) {
            for (size_t i = first; i < lists.size(); ++i) {
                if (lists[i].second == fileList) return true;
            }
            return false;
        };
        EXPECT_TRUE(heldFrom(seen)) << "file: " << fileList
                                    << "\nseen before: " << lists[seen].second
                                    << "\nlast list: " << lists.back().second;
        // How often it also held the list of a second before the kill (a busy disk may take
        // longer to sync, so this is told, not required).
        size_t secondBefore = 0;
        for (size_t i = 0; i < lists.size(); ++i) {
            if (lists[i].first <= killedAt - 1s) secondBefore = i;
        }
        if (heldFrom(secondBefore)) ++withinASecond;
    }
    std::printf("kills after which the file held the list of a second before: %d of %d\n",
                withinASecond, kRounds);
}

}  // namespace
}  // namespace tolvane
