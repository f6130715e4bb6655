#include "intake/target_naming.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/trace.h"
#include "tests/fixtures/recording_view_host.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using testing::ListFolder;
using testing::RecordingViewHost;
using testing::TempDir;

struct NamingCase {
    const char* url;
    NamingOutcome outcome;
    const char* name;      // file name in the download folder when named without a dialog
    const char* proposed;  // the dialog's proposed name when one is shown ("" when none)
    const char* filter;
};

const NamingCase kCases[] = {
    {"http://h/files/setup.exe", NamingOutcome::Named, "setup.exe", "", ""},
    {"http://h/files/Setup.EXE", NamingOutcome::Named, "setup.exe", "", ""},
    {"http://h/dir/", NamingOutcome::Named, "index.html", "", ""},
    {"http://h/a%20b.zip", NamingOutcome::Named, "a%20b.zip", "", ""},  // escapes stay
    {"http://h/get.php?path=/pub/a.zip", NamingOutcome::Named, "a.zip", "", ""},
    {"http://example.org", NamingOutcome::Named, "example.org", "", ""},
    {"ftp://h/pub/x.tar.gz", NamingOutcome::Named, "x.tar.gz", "", ""},
    {"http:\\\\h\\dl\\b.zip", NamingOutcome::Named, "b.zip", "", ""},  // backslash form
    {"nothing", NamingOutcome::NoName, "", "", ""},
    {"/leading", NamingOutcome::NoName, "", "", ""},  // a separator at index 0 counts as absent
    {"x\\", NamingOutcome::NoName, "", "", ""},
    // Names the probe refuses go to the dialog (which the fake cancels).
    {"http://h/get.php?id=7&f=Pack.ZIP", NamingOutcome::Cancelled, "", "*.zip", ".zip"},
    {"http://h/download?x", NamingOutcome::Cancelled, "", "*.*", "*.*"},
    {"http://h/a:b.txt", NamingOutcome::Cancelled, "", "*.txt", ".txt"},
    {"http://h/a|b", NamingOutcome::Cancelled, "", "*.*", "*.*"},
    {"http://h/a<b>", NamingOutcome::Cancelled, "", "*.*", "*.*"},
    {"http://h/\"q\"", NamingOutcome::Cancelled, "", "*.*", "*.*"},
    {"http://h/star*", NamingOutcome::Cancelled, "", "*.*", "*.*"},
    {"http://h/dir\\..\\x.exe", NamingOutcome::Cancelled, "", "*.exe", ".exe"},
    {"http://h/a/..", NamingOutcome::Cancelled, "", "*.*", "*.*"},
    {"http://h/a/.", NamingOutcome::Cancelled, "", "*.*", "*.*"},
    {"http://h/tab\there", NamingOutcome::Cancelled, "", "*.*", "*.*"},
};

TEST(DeriveTargetPath, NamesTargetsAfterTheLastSegment) {
    TempDir home;
    DownloadFolder folder(home.Path());
    ASSERT_EQ(mkdir(folder.DefaultFolder().c_str(), 0755), 0);
    for (const NamingCase& c : kCases) {
        SCOPED_TRACE(c.url);
        RecordingViewHost host;
        TargetName result = DeriveTargetPath(c.url, folder, host, false);
        EXPECT_EQ(result.outcome, c.outcome);
        auto requests = host.SaveRequests();
        if (c.outcome == NamingOutcome::Named) {
            EXPECT_EQ(result.path, folder.DefaultFolder() + "/" + c.name);
        }
        if (*c.proposed) {
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].proposedName, c.proposed);
            EXPECT_EQ(requests[0].filter, c.filter);
            EXPECT_TRUE(requests[0].confirmOverwrite);
        } else {
            EXPECT_TRUE(requests.empty());
        }
    }
    // The probes left nothing behind.
    EXPECT_TRUE(ListFolder(folder.DefaultFolder()).empty());
}

TEST(DeriveTargetPath, TooLongNamesAndPathsGoToTheDialog) {
    TempDir home;
    DownloadFolder folder(home.Path());
    ASSERT_EQ(mkdir(folder.DefaultFolder().c_str(), 0755), 0);
    RecordingViewHost host;
    EXPECT_EQ(DeriveTargetPath("http://h/" + std::string(255, 'n'), folder, host, false).outcome,
              NamingOutcome::Named);
    EXPECT_EQ(DeriveTargetPath("http://h/" + std::string(256, 'n'), folder, host, false).outcome,
              NamingOutcome::Cancelled);
    EXPECT_EQ(host.SaveRequests().size(), 1u);
}

TEST(DeriveTargetPath, ChosenPathKeepsItsFolderAndLowerCasesTheName) {
    TempDir home;
    DownloadFolder folder(home.Path());
    RecordingViewHost host;
    host.QueueSavePath(std::string("/Data/My Files/Report.PDF"));
    TargetName result = DeriveTargetPath("http://h/get?id=1", folder, host, false);
    EXPECT_EQ(result.outcome, NamingOutcome::Named);
    EXPECT_EQ(result.path, "/Data/My Files/report.pdf");
}

TEST(DeriveTargetPath, FolderKeepsItsLettersWhileTheNameIsLowerCased) {
    TempDir home;
    DownloadFolder folder(home.Path());
    std::string chosen = home.File("Mixed Case");
    ASSERT_EQ(mkdir(chosen.c_str(), 0755), 0);
    folder.SetRoot(chosen);
    RecordingViewHost host;
    TargetName result = DeriveTargetPath("http://h/ABC.Zip", folder, host, false);
    EXPECT_EQ(result.outcome, NamingOutcome::Named);
    EXPECT_EQ(result.path, chosen + "/abc.zip");
}

TEST(DeriveTargetPath, MissingFolderSendsEveryNameToTheDialogButIndexHtml) {
    TempDir home;
    DownloadFolder folder(home.Path());  // Download/ was never created
    RecordingViewHost host;
    EXPECT_EQ(DeriveTargetPath("http://h/dir/", folder, host, false).path,
              folder.DefaultFolder() + "/index.html");
    EXPECT_TRUE(host.SaveRequests().empty());
    EXPECT_EQ(DeriveTargetPath("http://h/setup.exe", folder, host, false).outcome,
              NamingOutcome::Cancelled);
    EXPECT_EQ(host.SaveRequests().size(), 1u);
}

TEST(DeriveTargetPath, ExistingFileIsNamedAndKeepsItsContent) {
    TempDir home;
    DownloadFolder folder(home.Path());
    ASSERT_EQ(mkdir(folder.DefaultFolder().c_str(), 0755), 0);
    std::string existing = folder.DefaultFolder() + "/setup.exe";
    testing::WriteFile(existing, std::string("finished download"));
    RecordingViewHost host;
    TraceCapture trace;
    TargetName result = DeriveTargetPath("http://h/setup.exe", folder, host, true);
    EXPECT_EQ(result.path, existing);
    EXPECT_EQ(testing::ReadText(existing), "finished download");
    EXPECT_TRUE(trace.Contains("\nfilePathTest " + existing));

    // A folder of that name is no place for a file.
    ASSERT_EQ(mkdir((folder.DefaultFolder() + "/sub").c_str(), 0755), 0);
    EXPECT_EQ(DeriveTargetPath("http://h/sub", folder, host, false).outcome, NamingOutcome::Cancelled);
}

TEST(DeriveTargetPath, ProbeTraceOnlyWhenAsked) {
    TempDir home;
    DownloadFolder folder(home.Path());
    ASSERT_EQ(mkdir(folder.DefaultFolder().c_str(), 0755), 0);
    RecordingViewHost host;
    TraceCapture trace;
    DeriveTargetPath("http://h/a.zip", folder, host, false);
    EXPECT_FALSE(trace.Contains("filePathTest"));
}

TEST(IsAcceptableFileName, RefusesWhatCouldNotBeAPlainFileName) {
    for (const char* good : {"a.zip", "a%2Fb", "résumé.pdf", "..a", "a..", ".hidden", "a b"}) {
        EXPECT_TRUE(IsAcceptableFileName(good)) << good;
    }
    for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", "a\\b", "a?b", "a*b", "a:b", "a<b", "a>b", "a|b",
                            "a\"b", std::string("a\x01" "b"), std::string("a\x7f"),
                            std::string(1, '\0')}) {
        EXPECT_FALSE(IsAcceptableFileName(bad)) << bad;
    }
}

}  // namespace
}  // namespace tolvane
