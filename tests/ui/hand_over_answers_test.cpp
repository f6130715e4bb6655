// What a sender hears from a real window, through tolvane-send and the native host: "taken" only
// once the URL is a row of the queue file, and every other outcome with its reason; a URL whose
// sender gave up never becomes a row; and a browser's cookies reach the server but no file.

#include <sys/inotify.h>

#include <poll.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "tests/fixtures/nginx_server.h"
#include "tests/ui/window_processes.h"

namespace tolvane {
namespace {

std::string Framed(const std::string& body) {
    const uint32_t length = static_cast<uint32_t>(body.size());
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &length, 4);
    return bytes + body;
}

// The JSON of the native host's framed answer; empty when it is not one whole frame.
std::string AnswerOf(const std::string& out) {
    uint32_t length = 0;
    if (out.size() < 4) return {};
    std::memcpy(&length, out.data(), 4);
    return length == out.size() - 4 ? out.substr(4) : std::string();
}

struct AnswerFixture : WindowProcesses {
    WindowProcesses::Run Send(const std::string& url) { return RunToEnd(TOLVANE_SEND, {url}); }
    WindowProcesses::Run Host(const std::string& json) {
        return RunToEnd(TOLVANE_NATIVE_HOST, {"chrome-extension://x/"}, Framed(json));
    }
    std::string Queue() const { return testing::ReadText(home.File("savedata.dat")); }
    bool Queued(const std::string& piece) const { return Queue().find(piece) != std::string::npos; }
    pid_t StartWindow(const std::vector<std::string>& urls) {
        pid_t window = Start(TOLVANE_WINDOW, urls);
        EXPECT_TRUE(Until([&] { return Listening(); }));
        return window;
    }
};

TEST(HandOverAnswersTest, EachAnswerReachesTolvaneSendAndTheNativeHost) {
    AnswerFixture p;
    // A first start with many URLs: each a row, in order. With the two handed over below and a
    // second start's two, the list is full.
    std::vector<std::string> urls = {"http://127.0.0.1:9/first.zip", "http://127.0.0.1:9/second.zip"};
    for (int i = 0; urls.size() < 96; ++i) {
        urls.push_back("http://127.0.0.1:9/fill" + std::to_string(i) + ".zip");
    }
    const pid_t window = p.StartWindow(urls);
    ASSERT_TRUE(p.Logged("\nAddModeString : " + urls.back()));

    // Taken: a row, in the queue file by the time the sender hears it.
    WindowProcesses::Run sent = p.Send("http://127.0.0.1:9/sent.zip");
    EXPECT_EQ(sent.code, 0) << sent.err;
    EXPECT_TRUE(p.Queued("http://127.0.0.1:9/sent.zip"));
    WindowProcesses::Run hosted = p.Host(
        R"({"url":"http://127.0.0.1:9/get?id=7","fileName":"Quarterly Report.pdf","method":"GET"})");
    EXPECT_EQ(hosted.code, 0) << hosted.err;
    EXPECT_EQ(AnswerOf(hosted.out), R"({"taken":true})");
    EXPECT_TRUE(p.Queued("http://127.0.0.1:9/get?id=7"));
    // The browser's name names the file, not the URL.
    EXPECT_TRUE(p.Queued("quarterly report.pdf")) << p.Queue();

    // Already in the list: not taken, the sender says why.
    sent = p.Send("http://127.0.0.1:9/first.zip");
    EXPECT_EQ(sent.code, 1);
    EXPECT_EQ(sent.err, "tolvane-send: already in the list\n");
    hosted = p.Host(R"({"url":"http://127.0.0.1:9/sent.zip"})");
    EXPECT_EQ(hosted.code, 1);
    EXPECT_EQ(AnswerOf(hosted.out), R"({"answer":"listed","reason":"already in the list","taken":false})");

    // Refused by the add: the reason is the window's.
    sent = p.Send("nonsense");
    EXPECT_EQ(sent.code, 1);
    EXPECT_EQ(sent.err, "tolvane-send: Invalid URL\n");

    // A ping: the window answers.
    hosted = p.Host(R"({"ping":true})");
    EXPECT_EQ(hosted.code, 0);
    EXPECT_EQ(AnswerOf(hosted.out), R"({"connected":true})");

    // A second start with two URLs: each handed over in order, each a row in the queue file.
    const std::vector<std::string> more = {"http://127.0.0.1:9/more-a.zip", "http://127.0.0.1:9/more-b.zip"};
    WindowProcesses::Run second = p.RunToEnd(TOLVANE_WINDOW, more);
    EXPECT_EQ(second.code, 0) << second.err;
    for (const std::string& url : more) EXPECT_TRUE(p.Queued(url)) << url;
    EXPECT_LT(p.Log().find("\nPassURL " + more[0]), p.Log().find("\nPassURL " + more[1]));

    // Full: refused, and the browser keeps its download.
    sent = p.Send("http://127.0.0.1:9/one-more.zip");
    EXPECT_EQ(sent.code, 1);
    EXPECT_EQ(sent.err, "tolvane-send: the list is full (100 entries)\n");
    hosted = p.Host(R"({"url":"http://127.0.0.1:9/two-more.zip"})");
    EXPECT_EQ(hosted.code, 1);
    EXPECT_EQ(AnswerOf(hosted.out),
              R"x({"answer":"full","reason":"the list is full (100 entries)","taken":false})x");
    EXPECT_FALSE(p.Queued("one-more.zip"));
    EXPECT_FALSE(p.Queued("two-more.zip"));

    kill(window, SIGTERM);
    EXPECT_EQ(WindowProcesses::Wait(window, 30s), 0);
}

// The window is held in a Save As when the native host hands a URL over: the host gives up and
// says "unavailable", and when the dialog ends the window drops the URL rather than make a row
// the browser's own download would repeat.
TEST(HandOverAnswersTest, AWindowThatCouldNotAnswerInTimeMakesNoRowAfterwards) {
    AnswerFixture p;
    const pid_t window = p.StartWindow({"http://127.0.0.1:9/nameless/%2e%2e"});
    ASSERT_TRUE(p.Logged("filePathTest"));
    WindowProcesses::Run hosted = p.Host(R"({"url":"http://127.0.0.1:9/late.zip","cookie":"c=1"})");
    EXPECT_EQ(hosted.code, 1);
    EXPECT_NE(AnswerOf(hosted.out).find(R"("answer":"unavailable")"), std::string::npos)
        << hosted.out;
    // A ping meanwhile is answered by the window's listener, dialog or not.
    EXPECT_EQ(AnswerOf(p.Host(R"({"ping":true})").out), R"({"connected":true})");
    ASSERT_TRUE(p.Logged("\nPassURL http://127.0.0.1:9/late.zip"));
    // The dialog ends with the window; what waited behind it is looked at then.
    kill(window, SIGTERM);
    EXPECT_EQ(WindowProcesses::Wait(window, 30s), 0);
    EXPECT_NE(p.Log().find("\nHand-over too late, dropped: http://127.0.0.1:9/late.zip"),
              std::string::npos);
    EXPECT_FALSE(p.Queued("late.zip"));
}

// Every file of a folder and its subfolders that holds needle.
std::vector<std::string> FilesHolding(const std::string& folder, const std::string& needle) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (!entry.is_regular_file(error)) continue;
        if (testing::ReadText(entry.path()).find(needle) != std::string::npos) {
            found.push_back(entry.path());
        }
    }
    return found;
}

// Watches folders while a hand-over runs: each file created, written or moved into them is read
// at once, and every one that held needle at that moment is noted.
class FolderWatch {
public:
    FolderWatch(const std::vector<std::string>& folders, std::string needle)
        : needle_(std::move(needle)), fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        for (const std::string& folder : folders) {
            const int watch = inotify_add_watch(fd_, folder.c_str(),
                                                IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
            EXPECT_GE(watch, 0) << folder;
            folders_[watch] = folder;
        }
        thread_ = std::thread([this] { Run(); });
    }
    ~FolderWatch() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::set<std::string> Holding() {
        std::lock_guard<std::mutex> lock(mutex_);
        return holding_;
    }
    int FilesSeen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(seen_.size());
    }

private:
    void Run() {
        alignas(inotify_event) char buffer[16 * 1024];
        while (!stop_) {
            struct pollfd ready = {fd_, POLLIN, 0};
            if (poll(&ready, 1, 20) <= 0) continue;
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->len == 0 || (event->mask & IN_ISDIR)) continue;
                const std::string path = folders_[event->wd] + "/" + event->name;
                std::error_code error;
                // The download's own bytes are only looked at whole, once written.
                if ((event->mask & IN_MODIFY) && std::filesystem::file_size(path, error) > (1u << 20)) {
                    continue;
                }
                const bool holds = testing::ReadText(path).find(needle_) != std::string::npos;
                std::lock_guard<std::mutex> lock(mutex_);
                seen_.insert(path);
                if (holds) holding_.insert(path);
            }
        }
    }

    const std::string needle_;
    const int fd_;
    std::map<int, std::string> folders_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::set<std::string> seen_;
    std::set<std::string> holding_;
    std::thread thread_;
};

TEST(HandOverAnswersTest, ABrowsersCookieReachesTheServerButNoFile) {
    testing::TempDir served;
    const std::vector<char> bytes = testing::MakeBytes(3 << 20, 11);
    testing::WriteFile(served.File("private.bin"), bytes);
    testing::NginxServer server(served.Path());
    const std::string cookie = "session=tolvane-cookie-7f3a9c";

    AnswerFixture p;
    const std::string downloads = p.home.File("Download");
    FolderWatch watch({p.home.Path(), downloads}, "tolvane-cookie-7f3a9c");
    const pid_t window = p.StartWindow({});
    const std::string url = server.Url("/private.bin?token=1");
    WindowProcesses::Run hosted = p.Host(R"({"url":")" + url + R"(","cookie":")" + cookie +
                                         R"(","referrer":"http://127.0.0.1/page","fileName":"private.bin"})");
    EXPECT_EQ(hosted.code, 0) << hosted.err;
    EXPECT_EQ(AnswerOf(hosted.out), R"({"taken":true})");
    EXPECT_TRUE(p.Queued(url));

    // The download completes with the cookie sent, byte for byte.
    const std::string target = downloads + "/private.bin";
    EXPECT_TRUE(p.Until([&] { return testing::ReadFile(target) == bytes; }, 60s));
    EXPECT_NE(server.HeaderLog().find("|" + cookie + "|"), std::string::npos) << server.HeaderLog();
    kill(window, SIGTERM);
    EXPECT_EQ(WindowProcesses::Wait(window, 30s), 0);

    // Neither while it ran nor after is the cookie in any file there (the trace included).
    EXPECT_GT(watch.FilesSeen(), 0);
    EXPECT_TRUE(watch.Holding().empty()) << *watch.Holding().begin();
    EXPECT_EQ(FilesHolding(p.home.Path(), "tolvane-cookie-7f3a9c"), std::vector<std::string>{});
    EXPECT_TRUE(testing::FileExists(p.home.File("log.txt")));
}

}  // namespace
}  // namespace tolvane
