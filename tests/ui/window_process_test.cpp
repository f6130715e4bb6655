// The window program as separate processes: one copy per user, hand-overs from tolvane-send and
// the command line, a crashed copy that blocks nothing, and SIGTERM closing like Exit.

#include "tests/ui/window_processes.h"

namespace tolvane {
namespace {

TEST(WindowProcessTest, OneCopyPerUserTakesHandOversAndSavesOnSigterm) {
    WindowProcesses p;
    // Each word of the command line is a URL of its own, as the desktop entry passes them.
    pid_t first = p.Start(TOLVANE_WINDOW, {"http://127.0.0.1:9/a.zip", "http://127.0.0.1:9/b.zip"});
    ASSERT_TRUE(p.Logged("\nAddModeString : http://127.0.0.1:9/a.zip"));
    ASSERT_TRUE(p.Logged("\nAddModeString : http://127.0.0.1:9/b.zip"));
    ASSERT_TRUE(p.Until([&] { return p.Listening(); }));

    // A second start hands each of its URLs over, as tolvane-send does, and ends 0 once both
    // are rows; without one it ends at once.
    pid_t second = p.Start(TOLVANE_WINDOW,
                           {"http://127.0.0.1:9/second.zip", "http://127.0.0.1:9/third.zip"});
    EXPECT_EQ(WindowProcesses::Wait(second, 20s), 0);
    ASSERT_TRUE(p.Logged("\nPassURL http://127.0.0.1:9/second.zip"));
    ASSERT_TRUE(p.Logged("\nPassURL http://127.0.0.1:9/third.zip"));
    // Taken means a row in the queue file, before the window ever closed.
    const std::string early = testing::ReadText(p.home.File("savedata.dat"));
    EXPECT_NE(early.find("http://127.0.0.1:9/second.zip"), std::string::npos);
    EXPECT_NE(early.find("http://127.0.0.1:9/third.zip"), std::string::npos);
    pid_t bare = p.Start(TOLVANE_WINDOW, {});
    EXPECT_EQ(WindowProcesses::Wait(bare, 20s), 0);

    pid_t send = p.Start(TOLVANE_SEND, {"http://127.0.0.1:9/sent.zip"});
    EXPECT_EQ(WindowProcesses::Wait(send, 20s), 0);
    ASSERT_TRUE(p.Logged("\nPassURL http://127.0.0.1:9/sent.zip"));

    kill(first, SIGTERM);
    EXPECT_EQ(WindowProcesses::Wait(first, 30s), 0);
    std::string saved = testing::ReadText(p.home.File("savedata.dat"));
    for (const char* name : {"a.zip", "b.zip", "sent.zip", "second.zip", "third.zip"}) {
        EXPECT_NE(saved.find(std::string("http://127.0.0.1:9/") + name), std::string::npos) << name;
    }
}

// SIGTERM, SIGINT or SIGHUP while a Save As is open (the command line's URL names no file: its
// last segment decodes to "..") and a hand-over waits behind it: the dialog ends as cancelled,
// the hand-over goes into the queue (and only then is its sender told "taken"), the queue is
// saved and the program ends with 0.
TEST(WindowProcessTest, ASignalWhileASaveAsIsOpenSavesTheQueueAndEndsWithZero) {
    const std::string nameless = "nameless/%2e%2e";
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        WindowProcesses p;
        pid_t window = p.Start(TOLVANE_WINDOW, {"http://127.0.0.1:9/" + nameless});
        ASSERT_TRUE(p.Logged("filePathTest")) << signal;
        ASSERT_TRUE(p.Until([&] { return p.Listening(); })) << signal;
        pid_t send = p.Start(TOLVANE_SEND, {"http://127.0.0.1:9/held.zip"});
        ASSERT_TRUE(p.Logged("\nPassURL http://127.0.0.1:9/held.zip")) << signal;
        std::this_thread::sleep_for(300ms);  // the dialog is up by now, whatever the machine
        kill(window, signal);
        EXPECT_EQ(WindowProcesses::Wait(window, 30s), 0) << signal;
        EXPECT_EQ(WindowProcesses::Wait(send, 20s), 0) << signal;
        const std::string saved = testing::ReadText(p.home.File("savedata.dat"));
        EXPECT_NE(saved.find("http://127.0.0.1:9/held.zip"), std::string::npos) << signal;
        EXPECT_EQ(saved.find(nameless), std::string::npos) << signal;
    }
}

// Senders race a window that is starting (two cold starts at once among them) and one that is
// closing. Every sender that ended with 0 has its URL in the queue the windows saved, every
// other one said why.
TEST(WindowProcessTest, NoHandedOverUrlIsLostToAStartingOrClosingWindow) {
    WindowProcesses p;
    std::vector<std::string> taken;
    int url = 0;
    auto next = [&] { return "http://127.0.0.1:9/race" + std::to_string(++url) + ".zip"; };
    for (int round = 0; round < 3; ++round) {
        // Cold: a window program with a URL and two senders at once, no window running.
        std::vector<std::pair<pid_t, std::string>> started;
        std::string first = next();
        started.emplace_back(p.Start(TOLVANE_WINDOW, {first}), first);
        for (int i = 0; i < 2; ++i) {
            std::string u = next();
            started.emplace_back(p.Start(TOLVANE_SEND, {u}), u);
        }
        std::string second = next();
        started.emplace_back(p.Start(TOLVANE_WINDOW, {second}), second);
        // The window that won keeps running; every other process ends.
        for (auto& [pid, u] : started) {
            if (u == first || u == second) continue;
            EXPECT_EQ(WindowProcesses::Wait(pid, 30s), 0) << u;
            taken.push_back(u);
        }
        ASSERT_TRUE(p.Until([&] { return p.Listening(); }));
        // Closing: senders while it goes.
        std::vector<pid_t> holders = p.LockHolders();
        ASSERT_EQ(holders.size(), 1u) << "one window";
        std::vector<std::pair<pid_t, std::string>> late;
        for (int i = 0; i < 3; ++i) {
            std::string u = next();
            late.emplace_back(p.Start(TOLVANE_SEND, {u}), u);
            if (i == 0) kill(holders[0], SIGTERM);
        }
        for (auto& [pid, u] : late) {
            EXPECT_EQ(WindowProcesses::Wait(pid, 30s), 0) << u;
            taken.push_back(u);
        }
        for (auto& [pid, u] : started) {
            if (u == first || u == second) {
                EXPECT_EQ(p.EndWindow(pid), 0) << u;
                taken.push_back(u);
            }
        }
        ASSERT_TRUE(p.EndWindows());
    }
    const std::string saved = testing::ReadText(p.home.File("savedata.dat"));
    for (const std::string& u : taken) EXPECT_NE(saved.find(u), std::string::npos) << u;
}

TEST(WindowProcessTest, AKilledCopyBlocksNothing) {
    WindowProcesses p;
    pid_t crashed = p.Start(TOLVANE_WINDOW, {});
    ASSERT_TRUE(p.Until([&] { return p.Listening(); }));
    kill(crashed, SIGKILL);
    EXPECT_EQ(WindowProcesses::Wait(crashed, 10s), 128 + SIGKILL);

    pid_t next = p.Start(TOLVANE_WINDOW, {});
    ASSERT_TRUE(p.Until([&] { return p.Listening(); }));
    pid_t send = p.Start(TOLVANE_SEND, {"http://127.0.0.1:9/after.zip"});
    EXPECT_EQ(WindowProcesses::Wait(send, 20s), 0);
    EXPECT_TRUE(p.Logged("\nPassURL http://127.0.0.1:9/after.zip"));
    kill(next, SIGTERM);
    EXPECT_EQ(WindowProcesses::Wait(next, 30s), 0);
}

}  // namespace
}  // namespace tolvane
