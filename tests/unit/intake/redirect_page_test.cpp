/*
 * Checks the two scanners that pull a redirect address out of an HTML page, and the reader that
 * loads such a page from disk. Two tables of small pages carry the expected address; CheckCases
 * runs a table through either scanner, and later tests reuse single rows by index. The remaining
 * tests look at the https switch, the trace output, pages cut off at every length, and the sizes
 * at which a file is still read.
 */
#include "intake/redirect_page.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/trace.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

// One page and what a scanner should make of it. The url field states both results: an empty
// string expects false and an emptied output, anything else expects true and exactly that text,
// letter case included.
struct PageCase {
    const char* name;
    const char* page;
    const char* url;  // "" when nothing is found
};

// Rows 0, 1, 3 and 4 are used by index in tests below, so new rows belong at the end. Several rows
// pin how literal the scan is: the first "refresh" on the page decides, so the word in a title
// hides the real tag after it, and "html" may stand anywhere, even in a trailing comment.
const PageCase kMetaCases[] = {
    {"absolute http address",
     "<html><head><meta http-equiv=\"refresh\" content=\"0; URL=http://Mirror.Example/Files/Setup.EXE\">"
     "</head><body></body></html>",
     "http://Mirror.Example/Files/Setup.EXE"},
    {"upper-case markup",
     "<HTML><HEAD><META HTTP-EQUIV=\"Refresh\" CONTENT=\"5;URL=http://Host/Path/File.Zip\"></HEAD></HTML>",
     "http://Host/Path/File.Zip"},
    {"relative address",
     "<html><head><meta http-equiv=\"refresh\" content=\"0; URL=/files/setup.exe\"></head></html>", ""},
    {"https address",
     "<html><head><meta http-equiv=\"refresh\" content=\"0; URL=https://H/Setup.exe\"></head></html>",
     "https://H/Setup.exe"},
    {"https address carrying an http one",
     "<html><head><meta http-equiv=\"refresh\" content=\"0; URL=https://h/get?from=http://x/a\">"
     "</head></html>",
     "https://h/get?from=http://x/a"},
    {"content-type declaration first",
     "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html\">"
     "<meta http-equiv=\"refresh\" content=\"0; URL=http://h/a.zip\"></head></html>",
     ""},
    {"single quotes",
     "<html><head><meta http-equiv='refresh' content='0; URL=http://h/a.zip'></head></html>", ""},
    {"no closing head",
     "<html><meta http-equiv=\"refresh\" content=\"0; URL=http://h/a.zip\"></html>", ""},
    {"only the head inside /head",
     "<html><body><meta http-equiv=\"refresh\" content=\"0; URL=http://h/a.zip\"></head></html>", ""},
    {"no html anywhere",
     "<head><meta http-equiv=\"refresh\" content=\"0; URL=http://h/a.zip\"></head>", ""},
    {"html named last, in mixed case",
     "<head><meta http-equiv=\"refresh\" content=\"0; URL=http://h/a.zip\"></head><!-- hTmL -->",
     "http://h/a.zip"},
    {"html broken up", "<head><meta http-equiv=\"refresh\" content=\"0; URL=http://h/a.zip\"></head>h tml HTM",
     ""},
    {"first refresh is plain text",
     "<html><head><title>refresh</title><meta http-equiv=\"refresh\" content=\"0; URL=http://h/a.zip\">"
     "</head></html>",
     ""},
    {"no http-equiv", "<html><head><meta name=\"refresh\" content=\"0; URL=http://h/a.zip\"></head></html>",
     ""},
    {"value too short", "<html><head><meta http-equiv=\"refresh\" content=\"http\"></head></html>", ""},
    {"nothing after http://",
     "<html><head><meta http-equiv=\"refresh\" content=\"0;url=http://\"></head></html>", "http://"},
    {"unterminated value",
     "<html><head><meta http-equiv=\"refresh\" content=\"0; URL=http://h/a.zip></head></html>", ""},
};

// Row 0 is used by index below. A source counts only with a full address, a closing quote and a
// fitting type: pack.zip is taken, frame.html and doc.pdf are not. An unfit first iframe ends the
// search, so pack.zip in a second one is not reached.
const PageCase kIframeCases[] = {
    {"known type",
     "<html><body><iframe src=\"http://h/files/pack.zip\" width=0></iframe></body></html>",
     "http://h/files/pack.zip"},
    {"upper case", "<HTML><BODY><IFRAME SRC=\"http://H/A.RAR\"></IFRAME></BODY></HTML>", "http://H/A.RAR"},
    {"html page", "<html><iframe src=\"http://h/frame.html\"></iframe></html>", ""},
    {"pdf", "<html><iframe src=\"http://h/doc.pdf\"></iframe></html>", ""},
    {"https", "<html><iframe src=\"https://h/Pack.zip\"></iframe></html>", "https://h/Pack.zip"},
    {"https page", "<html><iframe src=\"https://h/frame.html\"></iframe></html>", ""},
    {"relative", "<html><iframe src=\"/files/pack.zip\"></iframe></html>", ""},
    {"only the first iframe counts",
     "<html><iframe src=\"http://h/ad.html\"></iframe><iframe src=\"http://h/pack.zip\"></iframe></html>",
     ""},
    {"close before open", "<html></iframe><iframe src=\"http://h/pack.zip\"></html>", ""},
    {"no html", "<iframe src=\"http://h/pack.zip\"></iframe>", ""},
    {"html as the last four bytes", "<iframe src=\"http://h/pack.zip\"></iframe>HTML", "http://h/pack.zip"},
    {"unterminated src", "<html><iframe src=\"http://h/pack.zip></iframe></html>", ""},
};

using Scanner = bool (*)(const std::string&, std::string&, bool);

void CheckCases(const PageCase* begin, const PageCase* end, Scanner scan) {
    for (const PageCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->name);
        // Starting from a non-empty value shows that a scanner empties its output when it finds
        // nothing; with an empty start, a scanner that left it alone would pass too.
        std::string url = "stale";
        EXPECT_EQ(scan(c->page, url, true), *c->url != '\0');
        EXPECT_EQ(url, c->url);
    }
}

TEST(FindMetaRefreshUrl, FindsOnlyAnAbsoluteHttpRefreshInTheHead) {
    CheckCases(std::begin(kMetaCases), std::end(kMetaCases), FindMetaRefreshUrl);
}

TEST(FindIframeUrl, FollowsTheFirstIframeOnlyToAKnownFileType) {
    CheckCases(std::begin(kIframeCases), std::end(kIframeCases), FindIframeUrl);
}

// With https switched off, https addresses are passed over as before: only an http:// one
// further on is taken.
TEST(RedirectScanners, WithoutHttpsOnlyHttpAddressesCount) {
    struct Case {
        Scanner scan;
        const char* page;
        const char* url;
    } cases[] = {
        {FindMetaRefreshUrl, kMetaCases[3].page, ""},
        {FindMetaRefreshUrl, kMetaCases[4].page, "http://x/a"},
        {FindMetaRefreshUrl, kMetaCases[0].page, kMetaCases[0].url},
        {FindIframeUrl, "<html><iframe src=\"https://h/Pack.zip\"></iframe></html>", ""},
        {FindIframeUrl, kIframeCases[0].page, kIframeCases[0].url},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        std::string url = "stale";
        EXPECT_EQ(c.scan(c.page, url, false), *c.url != '\0');
        EXPECT_EQ(url, c.url);
    }
}

TEST(FindMetaRefreshUrl, TracesWhatItFound) {
    TraceCapture trace;
    std::string url;
    ASSERT_TRUE(FindMetaRefreshUrl(kMetaCases[1].page, url));
    EXPECT_TRUE(trace.Contains("\nRefresh Found"));
    EXPECT_TRUE(trace.Contains("\n7 "));  // "http://" after `"5;URL=`
    EXPECT_TRUE(trace.Contains("\nRedirect URL : http://host/path/file.zip"));
}

// Every cut of a redirect page is scanned without harm and yields either nothing or the
// whole address.
TEST(RedirectScanners, CutPagesYieldNothingOrTheWholeAddress) {
    // Both scanners run on both pages. An address that the meta scanner found in the iframe page,
    // or the reverse, would fail the comparison, because each result is held against the address
    // of its scanner's own page.
    for (const PageCase* c : {&kMetaCases[0], &kIframeCases[0]}) {
        std::string page = c->page;
        for (size_t n = 0; n <= page.size(); ++n) {
            std::string cut = page.substr(0, n);
            std::string meta;
            std::string iframe;
            if (FindMetaRefreshUrl(cut, meta)) {
                EXPECT_EQ(meta, kMetaCases[0].url) << n;
            }
            if (FindIframeUrl(cut, iframe)) {
                EXPECT_EQ(iframe, kIframeCases[0].url) << n;
            }
        }
    }
}

// The limit itself is already too large: kMaxRedirectPageBytes - 1 bytes are read,
// kMaxRedirectPageBytes are not, and an empty file counts as a failure as well.
TEST(ReadRedirectPage, ReadsOnlyNonEmptyFilesBelowTheLimit) {
    testing::TempDir dir;
    struct Case {
        const char* name;
        size_t size;
        bool read;
    } cases[] = {
        {"empty", 0, false},
        {"one byte", 1, true},
        {"just below the limit", kMaxRedirectPageBytes - 1, true},
        {"at the limit", kMaxRedirectPageBytes, false},
        {"large", 5 * kMaxRedirectPageBytes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.File(c.name);
        testing::WriteFile(path, testing::MakeBytes(c.size));
        std::string page = "stale";
        EXPECT_EQ(ReadRedirectPage(path, page), c.read);
        // A failed read has to leave the page empty, without the earlier "stale" text, and a good
        // read has to deliver as many bytes as the file holds.
        EXPECT_EQ(page.size(), c.read ? c.size : 0u);
    }
    std::string page;
    EXPECT_FALSE(ReadRedirectPage(dir.File("missing"), page));
    EXPECT_FALSE(ReadRedirectPage(dir.Path(), page));  // a folder
}

}  // namespace
}  // namespace tolvane
