// The redirect step as the monitor runs it after a single-connection download: a page on disk
// re-targets the running entry.

#include <gtest/gtest.h>

#include <string>

#include "intake/redirect_page.h"
#include "platform/trace.h"
#include "tests/fixtures/intake_setup.h"

namespace tolvane {
namespace {

using testing::IntakeSetup;

// Builds a small page whose meta refresh points at url with no delay. The url goes in unescaped,
// so it must not contain a double quote.
std::string MetaPage(const std::string& url) {
    return "<html><head><title>Your download</title>\n<meta http-equiv=\"refresh\" content=\"0; url=" + url +
           "\">\n</head><body>Starting...</body></html>\n";
}

// The entry at row 1 finished as a page; it is the current entry.
struct RedirectSetup : IntakeSetup {
    // The same path serves as the row's target and as the page on disk, as it would after a real
    // download.
    std::string page = InDownload("download.php");

    explicit RedirectSetup(const std::string& content) {
        AddRow("http://h/other.zip", InDownload("other.zip"));
        AddRow("http://h/download.php", page, DownloadState::Completed);
        testing::WriteFile(page, content);
        // The current entry is kept as an id, not a row number, so it still names download.php
        // after rows move.
        engine.progress.currentEntry.store(queue.IdAt(1));
        engine.progress.busy.store(true);
    }
};

TEST(RedirectStep, MetaRefreshRetargetsTheEntryAndAsksForARestart) {
    RedirectSetup s(MetaPage("http://Mirror.example/Files/Tool-1.0.TGZ"));
    TraceCapture trace;
    // Goes through the callable that MakeRedirectStep builds from the folder; the other tests call
    // RunRedirectStep directly.
    MakeRedirectStep(s.folder)(s.engine, s.page);

    auto row = s.queue.Row(1);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->url, "http://Mirror.example/Files/Tool-1.0.TGZ");
    // The file name is taken from the new URL and lower-cased, so Tool-1.0.TGZ is saved as
    // tool-1.0.tgz, while the URL itself keeps its case.
    EXPECT_EQ(row->target, s.InDownload("tool-1.0.tgz"));
    EXPECT_EQ(row->state, DownloadState::Pending);
    EXPECT_EQ(s.queue.Url(0), "http://h/other.zip");
    EXPECT_TRUE(s.engine.scheduler.StartRequested());
    EXPECT_TRUE(testing::FileExists(s.page));  // the page stays under its old name
    EXPECT_TRUE(trace.Contains("\nRedirect returns 1"));
    EXPECT_TRUE(trace.Contains("\nRedirecting"));
}

// Rows added and moved while the page downloaded: the running entry is still the one re-targeted,
// and its id stays with it.
TEST(RedirectStep, RetargetsTheRunningEntryWhereverItsRowWent) {
    RedirectSetup s(MetaPage("http://mirror.example/real.zip"));
    const EntryId running = s.queue.IdAt(1);
    // The swap moves the running entry from row 1 to row 0, and the insert pushes it back to row
    // 1. The final order is new.zip, the running entry, other.zip.
    ASSERT_TRUE(s.queue.Swap(0));
    ASSERT_TRUE(s.queue.Insert(0, "http://h/new.zip", s.InDownload("new.zip")));
    RunRedirectStep(s.engine, s.folder, s.page);
    EXPECT_EQ(s.queue.IndexOf(running), 1);
    EXPECT_EQ(s.queue.Url(running), "http://mirror.example/real.zip");
    EXPECT_EQ(s.queue.State(running), DownloadState::Pending);
    EXPECT_EQ(s.queue.Url(0), "http://h/new.zip");
    EXPECT_EQ(s.queue.Url(2), "http://h/other.zip");
    EXPECT_EQ(s.queue.State(2), DownloadState::Pending);
}

TEST(RedirectStep, IframeIsUsedWhenThereIsNoRefresh) {
    RedirectSetup s("<html><body><iframe src=\"http://cdn.example/pack.rar\"></iframe></body></html>");
    RunRedirectStep(s.engine, s.folder, s.page);
    EXPECT_EQ(s.queue.Url(1), "http://cdn.example/pack.rar");
    EXPECT_TRUE(s.engine.scheduler.StartRequested());
}

TEST(RedirectStep, PagesThatLeadNowhereNewLeaveEverythingAlone) {
    // The found flag says whether the page yields a redirect URL at all, which is separate from
    // using it: three cases find one and still change nothing. The oversized page opens with a
    // valid refresh, but its padding alone equals the size limit, so the whole exceeds it and
    // nothing is found.
    struct Case {
        const char* name;
        std::string content;
        bool found;
    } cases[] = {
        {"not a redirect page", std::string(5000, 'b'), false},
        {"refresh to its own URL", MetaPage("http://h/download.php"), true},
        {"refresh to a queued URL", MetaPage("http://h/other.zip"), true},
        {"refresh to a scheme we do not fetch", MetaPage("http://"), true},
        {"too large to be a page", MetaPage("http://h/x.zip") + std::string(kMaxRedirectPageBytes, ' '), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new setup for each case, so no queue change or start request carries over to the next.
        RedirectSetup s(c.content);
        TraceCapture trace;
        RunRedirectStep(s.engine, s.folder, s.page);
        EXPECT_EQ(s.queue.Url(1), "http://h/download.php");
        EXPECT_EQ(s.queue.State(1), DownloadState::Completed);
        EXPECT_FALSE(s.engine.scheduler.StartRequested());
        EXPECT_TRUE(testing::FileExists(s.page));
        // The trace tells the two kinds of refusal apart, since the queue looks the same after
        // both.
        EXPECT_TRUE(trace.Contains(c.found ? "\nRedirect returns 1" : "\nRedirect returns 0"));
    }
}

TEST(RedirectStep, NoCurrentEntryChangesNothing) {
    RedirectSetup s(MetaPage("http://mirror/x.zip"));
    // The page holds a usable redirect, so the missing current entry is the only thing that stops
    // the step.
    s.engine.progress.currentEntry.store(EntryId{});
    RunRedirectStep(s.engine, s.folder, s.page);
    EXPECT_EQ(s.queue.Url(1), "http://h/download.php");
    EXPECT_FALSE(s.engine.scheduler.StartRequested());
    EXPECT_TRUE(testing::FileExists(s.page));
}

TEST(RedirectStep, NewTargetWithThePagesNameStartsClean) {
    // The new URL also ends in download.php, so its target is the very path where the page lies.
    // That is why the page must go here, while the first test keeps it under a different name.
    RedirectSetup s(MetaPage("http://mirror.example/get/download.php"));
    RunRedirectStep(s.engine, s.folder, s.page);
    EXPECT_EQ(s.queue.Url(1), "http://mirror.example/get/download.php");
    EXPECT_EQ(s.queue.Target(1), s.page);
    EXPECT_FALSE(testing::FileExists(s.page));  // the page is not mistaken for the file
    EXPECT_TRUE(s.engine.scheduler.StartRequested());
}

}  // namespace
}  // namespace tolvane
