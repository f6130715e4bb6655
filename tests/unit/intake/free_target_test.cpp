// New targets keep off every name that is not the download's own: files on disk the program did
// not make for the URL, and the names of other queue entries.

#include "intake/free_target.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intake/url_adding.h"
#include "platform/origin_attribute.h"
#include "tests/fixtures/intake_setup.h"
#include "tracking/file_info.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

using testing::IntakeSetup;
using testing::ReadFile;

constexpr const char* kUrl = "http://h/files/x.bin";

// A file information record as a download of url into target writes it.
void WriteFileInfoFor(const std::string& target, const std::string& url) {
    FileInfoRecord info;
    info.fileSize = 1000;
    info.url = url;
    info.target = target;
    for (int i = 0; i < kPartCount; ++i) info.partPaths[i] = PartDataPath(target, i);
    testing::WriteFile(FileInfoPath(target), EncodeFileInfo(info));
}

TEST(NumberedPath, NumberGoesBeforeTheExtension) {
    struct Case {
        const char* path;
        int number;
        const char* expected;
    } cases[] = {
        {"/d/x.bin", 0, "/d/x.bin"},          {"/d/x.bin", 1, "/d/x.1.bin"},
        {"/d/x.tar.gz", 12, "/d/x.tar.12.gz"}, {"/d/x", 2, "/d/x.2"},
        {"/d/.bashrc", 1, "/d/.bashrc.1"},     {"/d.old/x", 1, "/d.old/x.1"},
        {"/d/.cfg.ini", 3, "/d/.cfg.3.ini"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NumberedPath(c.path, c.number), c.expected) << c.path << " " << c.number;
    }
}

// One user file at any of the fifty-two names (the data file, ranges 0 to 23 and the lock among them) moves the
// download to x.1.bin and stays as it was.
TEST(AddUrl, AFileAtTheTargetOrAnyPartNameMovesTheTargetAndStays) {
    IntakeSetup probe;
    const std::vector<std::string> names = TrackingSetPaths(probe.InDownload("x.bin"));
    ASSERT_EQ(names.size(), 52u);
    for (size_t k = 0; k < names.size(); ++k) {
        IntakeSetup s;
        const std::string name = TrackingSetPaths(s.InDownload("x.bin"))[k];
        SCOPED_TRACE(name);
        const std::vector<char> mine = testing::MakeBytes(300, static_cast<uint32_t>(k + 1));
        testing::WriteFile(name, mine);

        ASSERT_EQ(AddUrl(s.engine, s.folder, kUrl), AddResult::Added);
        EXPECT_EQ(s.queue.Target(0), s.InDownload("x.1.bin"));
        EXPECT_EQ(ReadFile(name), mine);
    }
}

// A name is the download's own when the program made it for this very URL.
TEST(AddUrl, OwnFilesKeepTheirNameOthersDoNot) {
    struct Case {
        const char* name;
        void (*arrange)(const IntakeSetup&);
        const char* expected;
    } cases[] = {
        {"file information of this URL (an earlier attempt resumes in place)",
         [](const IntakeSetup& s) {
             const std::string target = s.InDownload("x.bin");
             WriteFileInfoFor(target, kUrl);
             testing::WriteFile(PartDataPath(target, 3), std::string(40, 'p'));
         },
         "x.bin"},
        {"file information of another URL",
         [](const IntakeSetup& s) { WriteFileInfoFor(s.InDownload("x.bin"), "http://h/other/x.bin"); },
         "x.1.bin"},
        {"file information of this URL in other letter case",
         [](const IntakeSetup& s) { WriteFileInfoFor(s.InDownload("x.bin"), "http://h/files/X.bin"); },
         "x.1.bin"},
        {"target made for this URL",
         [](const IntakeSetup& s) {
             testing::WriteFile(s.InDownload("x.bin"), std::string("old"));
             WriteOriginUrl(s.InDownload("x.bin"), kUrl);
         },
         "x.bin"},
        {"target made for another URL",
         [](const IntakeSetup& s) {
             testing::WriteFile(s.InDownload("x.bin"), std::string("old"));
             WriteOriginUrl(s.InDownload("x.bin"), "http://h/other/x.bin");
         },
         "x.1.bin"},
        {"target made for this URL beside a user's part name",
         [](const IntakeSetup& s) {
             testing::WriteFile(s.InDownload("x.bin"), std::string("old"));
             WriteOriginUrl(s.InDownload("x.bin"), kUrl);
             testing::WriteFile(s.InDownload("x.bin5.ini"), std::string("mine"));
         },
         "x.1.bin"},
        {"x.bin and x.1.bin both taken",
         [](const IntakeSetup& s) {
             testing::WriteFile(s.InDownload("x.bin"), std::string("mine"));
             testing::WriteFile(s.InDownload("x.1.bin7"), std::string("mine too"));
         },
         "x.2.bin"},
        {"a folder of that name", [](const IntakeSetup& s) { mkdir(s.InDownload("x.bin0").c_str(), 0755); },
         "x.1.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntakeSetup s;
        c.arrange(s);
        ASSERT_EQ(AddUrl(s.engine, s.folder, kUrl), AddResult::Added);
        EXPECT_EQ(s.queue.Target(0), s.InDownload(c.expected));
    }
}

// Two entries never share a target or a part name, whatever the letter case of their URLs.
TEST(AddUrl, EntriesNeverShareANameOfTheirTrackingSets) {
    struct Case {
        std::vector<std::string> urls;
        std::vector<std::string> targets;  // in the order added
    } cases[] = {
        {{"http://a/x.bin", "http://b/x.bin"}, {"x.bin", "x.1.bin"}},
        {{"http://a/Data.BIN", "http://a/data.bin", "http://c/DATA.bin"},
         {"data.bin", "data.1.bin", "data.2.bin"}},
        {{"http://a/x", "http://a/x1"}, {"x", "x1.1"}},            // x1 is part 1 of x
        {{"http://a/x1", "http://a/x"}, {"x1", "x.1"}},            // and the other way round
        {{"http://a/x", "http://a/x3.ini"}, {"x", "x3.1.ini"}},    // a part's tracking file
        {{"http://a/x", "http://a/x.main.ini"}, {"x", "x.main.1.ini"}},
        {{"http://a/x", "http://a/x8"}, {"x", "x8.1"}},            // range 8 once cut
        {{"http://a/x", "http://a/x24"}, {"x", "x24"}},            // no range 24
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.urls.back());
        IntakeSetup s;
        std::vector<std::string> expected;
        for (size_t k = 0; k < c.urls.size(); ++k) {
            ASSERT_EQ(AddUrl(s.engine, s.folder, c.urls[k]), AddResult::Added);
            expected.push_back(s.InDownload(c.targets[k]));
        }
        std::vector<std::string> targets;
        for (const DownloadItem& row : s.queue.Snapshot()) targets.insert(targets.begin(), row.target);
        EXPECT_EQ(targets, expected);
    }
}

TEST(ReplaceUrl, NewTargetKeepsOffOtherEntriesAndFilesButMayReuseItsOwnName) {
    IntakeSetup s;
    s.AddRow("http://a/page.htm", s.InDownload("page.htm"));
    s.AddRow("http://a/tool.zip", s.InDownload("tool.zip"));
    const std::vector<char> mine = testing::MakeBytes(64, 5);
    testing::WriteFile(s.InDownload(".bashrc"), mine);
    testing::WriteFile(s.InDownload("page.htm"), std::string("<html>a page</html>"));
    WriteOriginUrl(s.InDownload("page.htm"), "http://a/page.htm");

    // The user's dotfile and the other entry's target are not taken.
    EXPECT_EQ(ReplaceUrl(s.engine, s.folder, "http://evil/.bashrc", s.queue.IdAt(0)), AddResult::Added);
    EXPECT_EQ(s.queue.Target(0), s.InDownload(".bashrc.1"));
    EXPECT_EQ(ReadFile(s.InDownload(".bashrc")), mine);
    EXPECT_EQ(ReplaceUrl(s.engine, s.folder, "http://b/tool.zip", s.queue.IdAt(0)), AddResult::Added);
    EXPECT_EQ(s.queue.Target(0), s.InDownload("tool.1.zip"));

    // The entry's own earlier target is its own to take again.
    s.queue.Retarget(0, "http://a/page.htm", s.InDownload("page.htm"));
    EXPECT_EQ(ReplaceUrl(s.engine, s.folder, "http://b/page.htm", s.queue.IdAt(0)), AddResult::Added);
    EXPECT_EQ(s.queue.Target(0), s.InDownload("page.htm"));
}

}  // namespace
}  // namespace tolvane
