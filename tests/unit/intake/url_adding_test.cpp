/*
 * Checks how URLs get into the download queue and how an entry there is pointed at a new one.
 * AddUrl turns a full queue away first, then checks and names the URL, and only then tests for a
 * duplicate and inserts. ReplaceUrl refuses bad and duplicate URLs too, but rewrites an entry
 * found by its id. AddUrlAndStart also asks the scheduler for a start, while AddHandedOverUrl
 * leaves that to a later StartHandedOver and gives its refusals in words. IntakeSetup supplies the
 * engine, queue, folder and recording host.
 */
#include "intake/url_adding.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "intake/intake_texts.h"
#include "platform/trace.h"
#include "tests/fixtures/intake_setup.h"

namespace tolvane {
namespace {

using testing::IntakeSetup;

// Copies the URLs in row order from one snapshot, so an index here is also a row number; the test
// on insert positions relies on that.
std::vector<std::string> Urls(const DownloadQueue& queue) {
    std::vector<std::string> urls;
    for (const DownloadItem& row : queue.Snapshot()) urls.push_back(row.url);
    return urls;
}

// An empty host makes the URL invalid, with or without a port, while gopher and file URLs that do
// name a host get the text about HTTP and FTP.
TEST(AddUrl, RefusesUrlsItCannotFetchWithTheRightTip) {
    struct Case {
        const char* url;
        const char* tip;
    } cases[] = {
        {"plainword", texts::kInvalidUrl},
        {"http://", texts::kInvalidUrl},
        {"http://:80/a.zip", texts::kInvalidUrl},
        {"gopher://h/a.zip", texts::kNotHttpOrFtp},
        {"file://h/a.zip", texts::kNotHttpOrFtp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // A new setup for each URL, so the single tip and the empty queue are about this URL
        // alone.
        IntakeSetup s;
        EXPECT_EQ(AddUrl(s.engine, s.folder, c.url), AddResult::Refused);
        EXPECT_EQ(s.queue.Count(), 0);
        auto tips = s.host.Tips();
        ASSERT_EQ(tips.size(), 1u);
        EXPECT_EQ(tips[0].html, c.tip);
        EXPECT_EQ(tips[0].title, "Error");
        EXPECT_FALSE(tips[0].at.has_value());  // at the mouse
    }
}

// https is taken like http; switched off, it is refused with the old text, and so is a
// redirect to it.
TEST(AddUrl, HttpsIsTakenUnlessSwitchedOff) {
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        IntakeSetup s;
        s.engine.access.httpsEnabled = enabled;
        EXPECT_EQ(AddUrl(s.engine, s.folder, "https://Host/Files/Pack.ZIP"),
                  enabled ? AddResult::Added : AddResult::Refused);
        // With nothing running, a new entry goes to the top. With https on, Pack.ZIP is pushed
        // down to row 1 and IdAt(0) means other.zip, which third.zip then replaces; with https
        // off, other.zip is the only entry and both https calls leave a tip.
        EXPECT_EQ(AddUrl(s.engine, s.folder, "http://host/other.zip"), AddResult::Added);
        EXPECT_EQ(ReplaceUrl(s.engine, s.folder, "https://host/third.zip", s.queue.IdAt(0)),
                  enabled ? AddResult::Added : AddResult::Refused);
        auto tips = s.host.Tips();
        if (enabled) {
            EXPECT_EQ(Urls(s.queue), (std::vector<std::string>{"https://host/third.zip",
                                                               "https://Host/Files/Pack.ZIP"}));
            EXPECT_EQ(s.queue.Row(1)->target, s.InDownload("pack.zip"));
            EXPECT_TRUE(tips.empty());
        } else {
            EXPECT_EQ(Urls(s.queue), (std::vector<std::string>{"http://host/other.zip"}));
            ASSERT_EQ(tips.size(), 2u);
            for (const auto& tip : tips) {
                EXPECT_EQ(tip.html, "This URL cannot be accessed with HTTP or FTP protocol");
                EXPECT_EQ(tip.title, "Error");
            }
        }
    }
}

TEST(AddUrl, NewEntryIsPendingWithTheUrlAsGivenAndALowerCaseName) {
    IntakeSetup s;
    TraceCapture trace;
    EXPECT_EQ(AddUrl(s.engine, s.folder, "ftp://Host/Pub/Setup.EXE"), AddResult::Added);
    auto row = s.queue.Row(0);
    ASSERT_TRUE(row);
    // The URL keeps its letters, since a server may tell Pub from pub; only the local file name is
    // lower-cased.
    EXPECT_EQ(row->url, "ftp://Host/Pub/Setup.EXE");
    EXPECT_EQ(row->target, s.InDownload("setup.exe"));
    EXPECT_EQ(row->state, DownloadState::Pending);
    EXPECT_EQ(row->size, 0u);
    EXPECT_EQ(row->done, 0u);
    EXPECT_EQ(row->resumable, 0);
    EXPECT_TRUE(trace.Contains("\nfilePathTest " + s.InDownload("setup.exe")));
    EXPECT_TRUE(trace.Contains("\nInsertNum = 0"));
    EXPECT_TRUE(s.host.Tips().empty());
}

TEST(AddUrl, DuplicatesAreRefusedSilentlyAndCompareExactly) {
    IntakeSetup s;
    EXPECT_EQ(AddUrl(s.engine, s.folder, "http://h/a.zip"), AddResult::Added);
    EXPECT_EQ(AddUrl(s.engine, s.folder, "http://h/a.zip"), AddResult::Refused);
    EXPECT_EQ(AddUrl(s.engine, s.folder, "http://h/A.zip"), AddResult::Added);  // other letter case
    EXPECT_EQ(Urls(s.queue), (std::vector<std::string>{"http://h/A.zip", "http://h/a.zip"}));
    EXPECT_TRUE(s.host.Tips().empty());
}

// The URL is named before the queue is searched for it, so the user answers a Save As and the add
// is refused all the same. The row's target, /elsewhere/x, differs from the chosen path, so it is
// the URL that makes the duplicate.
TEST(AddUrl, DuplicateNeedingTheDialogShowsItFirst) {
    IntakeSetup s;
    s.AddRow("http://h/download/..", "/elsewhere/x");
    s.host.QueueSavePath(s.InDownload("x.bin"));
    EXPECT_EQ(AddUrl(s.engine, s.folder, "http://h/download/.."), AddResult::Refused);
    EXPECT_EQ(s.host.SaveRequests().size(), 1u);
    EXPECT_EQ(s.queue.Count(), 1);
}

TEST(AddUrl, CancelledDialogAddsNothing) {
    IntakeSetup s;
    // No path is queued on the host yet, so the dialog counts as cancelled; that is no error and
    // gives no tip.
    EXPECT_EQ(AddUrl(s.engine, s.folder, "http://h/get/.."), AddResult::Refused);
    EXPECT_EQ(s.queue.Count(), 0);
    s.host.QueueSavePath(s.InDownload("Pack.ZIP"));
    EXPECT_EQ(AddUrl(s.engine, s.folder, "http://h/get/.."), AddResult::Added);
    EXPECT_EQ(s.queue.Target(0), s.InDownload("pack.zip"));
    EXPECT_TRUE(s.host.Tips().empty());
}

TEST(AddUrl, InsertPositionFollowsTheRunningDownload) {
    // With rows 0 to 4, a running row 3 puts the new one at 4, directly below it; row 4 running
    // gives 5, the end. A row's InProgress state counts only while busy is set, so the last case
    // goes to the top despite row 3.
    struct Case {
        const char* name;
        int busy;
        int inProgressRow;  // -1: none
        int expected;
    } cases[] = {
        {"no download: top", 0, -1, 0},
        {"entry 3 running: below it", 1, 3, 4},
        {"busy, none running: end", 1, -1, 5},
        {"running entry is the last: end", 1, 4, 5},
        {"not busy, stale running state: top", 0, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntakeSetup s;
        for (int i = 0; i < 5; ++i) {
            s.AddRow("http://h/" + std::to_string(i), "/t/" + std::to_string(i),
                     i == c.inProgressRow ? DownloadState::InProgress : DownloadState::Pending);
        }
        s.engine.progress.busy.store(c.busy);
        TraceCapture trace;
        ASSERT_EQ(AddUrl(s.engine, s.folder, "http://h/new.zip"), AddResult::Added);
        EXPECT_EQ(s.queue.Count(), 6);
        EXPECT_EQ(s.queue.FindUrl("http://h/new.zip"), c.expected);
        EXPECT_TRUE(trace.Contains("\nInsertNum = " + std::to_string(c.expected)));
        // The other rows keep their order.
        std::vector<std::string> others = Urls(s.queue);
        others.erase(others.begin() + c.expected);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(others[i], "http://h/" + std::to_string(i));
    }
}

TEST(AddUrl, FullQueueIgnoresFurtherUrlsSilently) {
    IntakeSetup s;
    for (int i = 0; i < kMaxQueueEntries - 1; ++i) s.AddRow("http://h/" + std::to_string(i), "/t");
    EXPECT_EQ(AddUrl(s.engine, s.folder, "http://h/last.zip"), AddResult::Added);
    EXPECT_EQ(s.queue.Count(), kMaxQueueEntries);
    EXPECT_EQ(AddUrl(s.engine, s.folder, "http://h/more.zip"), AddResult::QueueFull);
    EXPECT_EQ(AddUrl(s.engine, s.folder, "plainword"), AddResult::QueueFull);  // not even checked
    EXPECT_EQ(s.queue.Count(), kMaxQueueEntries);
    EXPECT_EQ(s.queue.FindUrl("http://h/more.zip"), -1);
    EXPECT_TRUE(s.host.Tips().empty());
    EXPECT_TRUE(s.host.SaveRequests().empty());
}

TEST(AddUrlAndStart, AsksForAStartOnlyWhenTakenOnlineAndNotStopped) {
    // The last two fields are what the engine should hold afterwards. A URL taken offline stores 0
    // and asks for no start; one taken after StopAll stores 1, yet the user's stop still holds the
    // start back.
    struct Case {
        const char* name;
        const char* url;
        bool network;
        int stopAll;
        bool result;
        int networkAvailable;
        int restart;
    } cases[] = {
        {"taken, online", "http://h/a.zip", true, 0, true, 1, 1},
        {"taken, offline", "http://h/a.zip", false, 0, true, 0, 0},
        {"taken, user stopped", "http://h/a.zip", true, 1, true, 1, 0},
        {"refused", "gopher://h/a.zip", true, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntakeSetup s;
        s.engine.scheduler.ClearStop();
        if (c.stopAll) s.engine.scheduler.StopAll();
        int checks = 0;
        bool result = AddUrlAndStart(s.engine, s.folder, c.url, [&] {
            ++checks;
            return c.network;
        });
        EXPECT_EQ(result, c.result);
        // The network is looked at once for a URL that was taken and not at all for a refused one,
        // which leaves networkAvailable at 0.
        EXPECT_EQ(checks, c.result ? 1 : 0);
        EXPECT_EQ(s.engine.networkAvailable.load(), c.networkAvailable);
        EXPECT_EQ(s.engine.scheduler.StartRequested(), c.restart);
        EXPECT_EQ(s.changes.load(), 1);  // repainted whatever the outcome
    }
}

TEST(ReplaceUrl, RetargetsTheEntryInPlace) {
    IntakeSetup s;
    s.AddRow("http://h/0", "/t/0");
    s.AddRow("http://h/page", "/t/page", DownloadState::Completed);
    s.AddRow("http://h/2", "/t/2");
    // Values left over from the page that was fetched first. If they survived the replacement, the
    // new address would seem complete at 500 of 500, so all three have to return to zero.
    s.queue.SetSize(1, 500);
    s.queue.SetDone(1, 500);
    s.queue.SetResumable(1, 1);
    TraceCapture trace;
    bool retargeted = false;
    EXPECT_EQ(ReplaceUrl(s.engine, s.folder, "http://mirror/Real.ZIP", s.queue.IdAt(1), &retargeted),
              AddResult::Added);
    EXPECT_TRUE(retargeted);
    auto row = s.queue.Row(1);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->url, "http://mirror/Real.ZIP");
    EXPECT_EQ(row->target, s.InDownload("real.zip"));
    EXPECT_EQ(row->state, DownloadState::Pending);
    EXPECT_EQ(row->size, 0u);
    EXPECT_EQ(row->done, 0u);
    EXPECT_EQ(row->resumable, 0);
    EXPECT_EQ(s.queue.Count(), 3);
    // Unlike AddUrl, replacing leaves no filePathTest line in the trace.
    EXPECT_FALSE(trace.Contains("filePathTest"));
}

TEST(ReplaceUrl, RefusesDuplicatesIncludingTheEntryItselfAndBadUrls) {
    IntakeSetup s;
    s.AddRow("http://h/page", "/t/page", DownloadState::Completed);
    s.AddRow("http://h/other.zip", "/t/other.zip");
    // Set to true beforehand, so that a refusal has to clear it.
    bool retargeted = true;
    // The entry's own URL counts as a duplicate too: a page that redirects to itself is not queued
    // afresh and stays Completed.
    EXPECT_EQ(ReplaceUrl(s.engine, s.folder, "http://h/page", s.queue.IdAt(0), &retargeted), AddResult::Refused);
    EXPECT_FALSE(retargeted);
    EXPECT_EQ(ReplaceUrl(s.engine, s.folder, "http://h/other.zip", s.queue.IdAt(0)), AddResult::Refused);
    EXPECT_EQ(ReplaceUrl(s.engine, s.folder, "gopher://h/x.zip", s.queue.IdAt(0)), AddResult::Refused);
    EXPECT_EQ(ReplaceUrl(s.engine, s.folder, "http://h/x.zip", s.queue.IdAt(7)),
              AddResult::Refused);  // no such entry
    EXPECT_EQ(s.queue.Url(0), "http://h/page");
    EXPECT_EQ(s.queue.State(0), DownloadState::Completed);
    // The only tip belongs to the gopher URL; duplicates and an id without an entry are refused
    // without one.
    EXPECT_EQ(s.host.Tips().size(), 1u);
}

// Replacing does not change the number of entries, so the limit that stops AddUrl does not apply.
TEST(ReplaceUrl, WorksOnAFullQueue) {
    IntakeSetup s;
    for (int i = 0; i < kMaxQueueEntries; ++i) s.AddRow("http://h/" + std::to_string(i), "/t");
    bool retargeted = false;
    EXPECT_EQ(ReplaceUrl(s.engine, s.folder, "http://h/real.zip", s.queue.IdAt(42), &retargeted),
              AddResult::Added);
    EXPECT_TRUE(retargeted);
    EXPECT_EQ(s.queue.Url(42), "http://h/real.zip");
}

// Adders on several threads: the duplicate test and the insert are one step, so every URL
// ends up exactly once.
TEST(AddUrl, ConcurrentAddersNeverQueueAUrlTwice) {
    IntakeSetup s;
    // Four threads with 40 URLs each make 160 tries for 40 entries. That stays below the 100 the
    // queue holds, so no add is lost to a full queue.
    constexpr int kUrls = 40;
    std::vector<std::thread> adders;
    for (int t = 0; t < 4; ++t) {
        adders.emplace_back([&] {
            for (int i = 0; i < kUrls; ++i) AddUrl(s.engine, s.folder, "http://h/f" + std::to_string(i) + ".zip");
        });
    }
    // The queue is read only after all threads are joined; a std::thread destroyed while still
    // joinable would also end the program.
    for (std::thread& adder : adders) adder.join();
    std::vector<std::string> urls = Urls(s.queue);
    EXPECT_EQ(urls.size(), static_cast<size_t>(kUrls));
    EXPECT_EQ(std::set<std::string>(urls.begin(), urls.end()).size(), urls.size());
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

// A hand-over's add: the sender's name names the file, every outcome has words for the sender,
// nothing is inserted once the sender stopped wanting it, and no start is asked for by itself.
TEST(AddHandedOverUrl, NamesByTheSuppliedNameAndSaysWhyWhenNotAdded) {
    IntakeSetup s;
    std::string why;
    HandOverAdd add;
    // Just the part after the last slash is used, in lower case; the URL by itself would have
    // named the file get.
    add.suppliedName = "/tmp/Quarterly Report.PDF";
    EXPECT_EQ(AddHandedOverUrl(s.engine, s.folder, "http://h/get?id=7", add, why), AddResult::Added);
    EXPECT_TRUE(why.empty());
    EXPECT_EQ(s.queue.Target(0), s.InDownload("quarterly report.pdf"));
    EXPECT_EQ(s.engine.scheduler.StartRequested(), 0);

    // A name over the length limit opens no Save As with an empty name: the entry is named
    // without a dialog (from the URL when the rules can make nothing of the name).
    add.suppliedName = std::string(400, 'n') + ".zip";
    EXPECT_EQ(AddHandedOverUrl(s.engine, s.folder, "http://h/from-url.zip", add, why), AddResult::Added);
    EXPECT_FALSE(s.queue.Target(0).empty());
    EXPECT_TRUE(s.host.SaveRequests().empty());

    struct Case {
        std::string url;
        bool wanted;
        AddResult result;
        std::string why;
    } cases[] = {
        {"http://h/from-url.zip", true, AddResult::Refused, "already in the list"},
        {"plainword", true, AddResult::Refused, texts::kInvalidUrl},
        // A Save As the add needs, cancelled (nothing queued for the recording host).
        {"http://h/get/..", true, AddResult::Refused, "the Save As for its name was cancelled"},
        {"http://h/late.zip", false, AddResult::Withdrawn, "the sender gave up waiting"},
    };
    add.suppliedName.clear();
    for (const Case& c : cases) {
        add.stillWanted = [&] { return c.wanted; };
        EXPECT_EQ(AddHandedOverUrl(s.engine, s.folder, c.url, add, why), c.result) << c.url;
        // The same string is passed for each row, so a refusal must replace the words of the one
        // before.
        EXPECT_EQ(why, c.why) << c.url;
    }
    EXPECT_EQ(s.queue.Count(), 2);

    for (int i = s.queue.Count(); i < kMaxQueueEntries; ++i) s.AddRow("http://h/" + std::to_string(i), "/t");
    // An empty stillWanted does not count as a sender who gave up: the full queue is what stops
    // this add.
    add.stillWanted = nullptr;
    EXPECT_EQ(AddHandedOverUrl(s.engine, s.folder, "http://h/more.zip", add, why), AddResult::QueueFull);
    EXPECT_EQ(why, "the list is full (100 entries)");
}

TEST(WithdrawHandedOver, TakesBackOnlyAnEntryNothingWasFetchedFor) {
    IntakeSetup s;
    s.AddRow("http://h/fresh.zip", "/t/fresh.zip");
    s.AddRow("http://h/running.zip", "/t/running.zip", DownloadState::InProgress);
    s.AddRow("http://h/done.zip", "/t/done.zip", DownloadState::Completed);
    // No running or completed state is set here, only a done of 10, and that alone is enough to
    // keep the entry.
    DownloadItem started{"http://h/started.zip", "/t/started.zip"};
    started.done = 10;
    s.queue.Append(started);
    for (const char* url : {"http://h/running.zip", "http://h/done.zip", "http://h/started.zip",
                            "http://h/absent.zip"}) {
        EXPECT_FALSE(WithdrawHandedOver(s.engine, url)) << url;
    }
    // Removing row 0 moves the other three up without changing their order.
    EXPECT_TRUE(WithdrawHandedOver(s.engine, "http://h/fresh.zip"));
    EXPECT_EQ(Urls(s.queue), (std::vector<std::string>{"http://h/running.zip", "http://h/done.zip",
                                                       "http://h/started.zip"}));

    // Its start comes afterwards, as for any taken add.
    StartHandedOver(s.engine, [] { return true; });
    EXPECT_EQ(s.engine.scheduler.StartRequested(), 1);
}

}  // namespace
}  // namespace tolvane
