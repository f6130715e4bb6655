/*
 * Checks how a download's target path is derived from its URL, or from a name supplied with it.
 * DeriveTargetPath takes the name, makes it plain and lower-case, and tries it in the download
 * folder; when no usable path comes out, it can ask the view host for one through a Save As
 * dialog. RecordingViewHost stands in for that dialog: it records the requests and answers with a
 * path queued beforehand, or cancels when none is queued. A host without requests therefore proves
 * that the name was settled without asking.
 */
#include "intake/target_naming.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>

#include <optional>
#include <string>
#include <vector>

#include "intake/name_fit.h"
#include "platform/trace.h"
#include "tests/fixtures/read_only_folder.h"
#include "tests/fixtures/recording_view_host.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

// The umask can be read only by setting it, so it is set to 0 for a moment and put back. It
// belongs to the whole process: a file that another thread creates between the two calls would not
// be masked.
mode_t GetUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

using testing::ListFolder;
using testing::RecordingViewHost;
using testing::TempDir;

// One URL and how its name should be settled. The name field is compared only for Named, while an
// empty proposed means that no dialog may appear, so the NoName rows also check that the user is
// not asked.
struct NamingCase {
    const char* url;
    NamingOutcome outcome;
    const char* name;      // file name in the download folder when named without a dialog
    const char* proposed;  // the dialog's proposed name when one is shown ("" when none)
    const char* filter;
};

// The type decides between path and query: dl has none, so ?file=x.bin names the file, while
// get.php has one and keeps its name although f=Pack.ZIP follows. A proposal of *.exe carries over
// just the type of an unusable name, and *.* stands in when there is no type.
const NamingCase kCases[] = {
    {"http://h/files/setup.exe", NamingOutcome::Named, "setup.exe", "", ""},
    {"http://h/files/Setup.EXE", NamingOutcome::Named, "setup.exe", "", ""},
    {"http://h/dir/", NamingOutcome::Named, "index.html", "", ""},
    {"http://h/a%20b.zip", NamingOutcome::Named, "a b.zip", "", ""},  // escapes decoded
    {"http://h/a%2Fb.bin", NamingOutcome::Named, "a%2fb.bin", "", ""},  // but never to a separator
    // The path names the file; the query only when the last segment is empty or has no type,
    // and then by a value that is itself a file name.
    {"http://h/dl?file=x.bin", NamingOutcome::Named, "x.bin", "", ""},
    {"http://h/dir/?name=Report%20One.PDF&v=2", NamingOutcome::Named, "report one.pdf", "", ""},
    {"http://h/presigned-16m.bin?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Expires=900"
     "&X-Amz-Signature=ab12", NamingOutcome::Named, "presigned-16m.bin", "", ""},
    {"http://h/small.bin?onemib", NamingOutcome::Named, "small.bin", "", ""},
    {"http://h/dl?id=5&v=1.5", NamingOutcome::Named, "dl", "", ""},  // "1.5" has no type
    {"http://h/dl?path=/pub/a.zip", NamingOutcome::Named, "dl", "", ""},  // a path, not a name
    {"http://h/dl?f=..%2F..%2Fx.exe", NamingOutcome::Named, "..%2f..%2fx.exe", "", ""},
    {"http://h/?f=x.iso", NamingOutcome::Named, "x.iso", "", ""},
    {"http://h/dir/?v=2", NamingOutcome::Named, "index.html", "", ""},
    // Control characters and bidirectional controls are dropped wherever they come from.
    {"http://h/%E2%80%AEtxt.exe", NamingOutcome::Named, "txt.exe", "", ""},
    {"http://h/a%E2%80%8Eb%E2%81%A6c%E2%80%AAd.bin", NamingOutcome::Named, "abcd.bin", "", ""},
    {"http://h/dl?file=%E2%80%8Fy%E2%81%A9.bin", NamingOutcome::Named, "y.bin", "", ""},
    {"http://h/r%C3%A9sum%C3%A9.pdf", NamingOutcome::Named, "r\xC3\xA9sum\xC3\xA9.pdf", "", ""},
    {"http://h/a.bin#part2", NamingOutcome::Named, "a.bin", "", ""},  // no fragment
    {"http://h/dir/#top", NamingOutcome::Named, "index.html", "", ""},
    {"http://h/get.php?path=/pub/a.zip", NamingOutcome::Named, "get.php", "", ""},
    {"http://example.org", NamingOutcome::Named, "example.org", "", ""},
    {"ftp://h/pub/x.tar.gz", NamingOutcome::Named, "x.tar.gz", "", ""},
    {"http:\\\\h\\dl\\b.zip", NamingOutcome::Named, "b.zip", "", ""},  // backslash form
    {"nothing", NamingOutcome::NoName, "", "", ""},
    {"/leading", NamingOutcome::NoName, "", "", ""},  // a separator at index 0 counts as absent
    {"x\\", NamingOutcome::NoName, "", "", ""},
    // Characters other systems and shells trip over become "_".
    {"http://h/get.php?id=7&f=Pack.ZIP", NamingOutcome::Named, "get.php", "", ""},
    {"http://h/download?x", NamingOutcome::Named, "download", "", ""},
    {"http://h/a:b.txt", NamingOutcome::Named, "a_b.txt", "", ""},
    {"http://h/a|b", NamingOutcome::Named, "a_b", "", ""},
    {"http://h/a<b>", NamingOutcome::Named, "a_b_", "", ""},
    {"http://h/\"q\"", NamingOutcome::Named, "_q_", "", ""},
    {"http://h/star*", NamingOutcome::Named, "star_", "", ""},
    // Names that still could not be plain go to the dialog (which the fake cancels).
    {"http://h/%2e%2e", NamingOutcome::Cancelled, "", "*.*", "*.*"},
    {"http://h/dir\\..\\x.exe", NamingOutcome::Cancelled, "", "*.exe", ".exe"},
    {"http://h/a/..", NamingOutcome::Cancelled, "", "*.*", "*.*"},
    {"http://h/a/.", NamingOutcome::Cancelled, "", "*.*", "*.*"},
    {"http://h/tab\there", NamingOutcome::Named, "tabhere", "", ""},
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

// A name too long for the target and its companions is cut; a path too long for the system goes
// to the dialog.
TEST(DeriveTargetPath, TooLongNamesAreCutTooLongPathsGoToTheDialog) {
    TempDir home;
    DownloadFolder folder(home.Path());
    ASSERT_EQ(mkdir(folder.DefaultFolder().c_str(), 0755), 0);
    RecordingViewHost host;
    // 300 letters and .bin come to 304 bytes, over the 255 that common file systems allow for one
    // name. The cut takes letters and keeps the type: budget - 4 letters plus the four characters
    // of .bin fill the budget exactly.
    const TargetName cut =
        DeriveTargetPath("http://h/" + std::string(300, 'n') + ".bin", folder, host, false);
    ASSERT_EQ(cut.outcome, NamingOutcome::Named);
    EXPECT_EQ(cut.path, folder.DefaultFolder() + "/" + std::string(TargetNameBudget(folder.DefaultFolder()) - 4, 'n') + ".bin");
    EXPECT_EQ(DeriveTargetPath("http://h/" + std::string(5000, 'n'), folder, host, false).outcome,
              NamingOutcome::Named);
    EXPECT_TRUE(host.SaveRequests().empty());

    // Each round adds 201 bytes, a slash and a folder name that is short enough by itself, until
    // the whole path is too long for mkdir. The part that failed stays in deep, so the root set
    // below is a folder that was not made.
    std::string deep = folder.DefaultFolder();
    while (deep.size() < PATH_MAX) {
        deep += "/" + std::string(200, 'd');
        if (mkdir(deep.c_str(), 0755) != 0) break;
    }
    folder.SetRoot(deep);
    EXPECT_EQ(DeriveTargetPath("http://h/x.bin", folder, host, false).outcome,
              NamingOutcome::Cancelled);
    // One request in all: the two long names before this asked for none.
    EXPECT_EQ(host.SaveRequests().size(), 1u);
}

// A folder nothing may be written to refuses at once, saying so; no dialog is asked.
TEST(DeriveTargetPath, AReadOnlyFolderRefusesWithItsReason) {
    TempDir home;
    DownloadFolder folder(home.Path());
    ASSERT_EQ(mkdir(folder.DefaultFolder().c_str(), 0755), 0);
    testing::ReadOnlyFolder readOnly(folder.DefaultFolder());
    if (!readOnly.Made()) GTEST_SKIP() << "no way to make a read-only folder here";
    RecordingViewHost host;
    const TargetName result = DeriveTargetPath("http://h/x.bin", folder, host, false);
    EXPECT_EQ(result.outcome, NamingOutcome::Refused);
    EXPECT_EQ(result.reason, "The download folder is read-only: " + folder.DefaultFolder());
    EXPECT_TRUE(host.SaveRequests().empty());
}

TEST(DeriveTargetPath, ChosenPathKeepsItsFolderAndLowerCasesTheName) {
    TempDir home;
    DownloadFolder folder(home.Path());
    RecordingViewHost host;
    // The URL ends in /.., which leaves no usable name, so the dialog is asked and this path is
    // its answer. Lower-casing applies to the answer too, but only after the last separator: My
    // Files stays, Report.PDF becomes report.pdf.
    host.QueueSavePath(std::string("/Data/My Files/Report.PDF"));
    TargetName result = DeriveTargetPath("http://h/get/..", folder, host, false);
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

TEST(DeriveTargetPath, TheDefaultFolderIsMadeWhenMissingAChosenOneNever) {
    TempDir home;
    DownloadFolder folder(home.Path());  // Download/ was never created
    RecordingViewHost host;
    EXPECT_EQ(DeriveTargetPath("http://h/setup.exe", folder, host, false).path,
              folder.DefaultFolder() + "/setup.exe");
    struct stat info;
    ASSERT_EQ(stat(folder.DefaultFolder().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The folder's mode is 0755 less the umask: a mask of 022 leaves 0755, 077 leaves 0700.
    // Comparing with a fixed 0755 would fail under a stricter mask.
    EXPECT_EQ(info.st_mode & 0777, 0755 & ~GetUmask());
    EXPECT_TRUE(host.SaveRequests().empty());

    // A chosen folder that is gone is not made: the dialog proposes the URL's name instead.
    folder.SetRoot(home.File("gone"));
    // The name itself is sound and only its folder is missing, so the dialog gets the full
    // setup.exe from the query in place of a bare *.exe pattern.
    EXPECT_EQ(DeriveTargetPath("http://h/dl?file=Setup.exe", folder, host, false).outcome,
              NamingOutcome::Cancelled);
    ASSERT_EQ(host.SaveRequests().size(), 1u);
    EXPECT_EQ(host.SaveRequests()[0].proposedName, "setup.exe");
    EXPECT_EQ(host.SaveRequests()[0].filter, ".exe");
    EXPECT_FALSE(testing::FileExists(home.File("gone")));
}

// The supplied name takes the place of the URL's altogether: when nothing is left of it, as with
// .. or dir/, the dialog asks and file.bin is not used instead. Otherwise only the part after the
// last separator of either kind counts, so ../../etc/passwd becomes passwd in the download folder.
TEST(DeriveTargetPath, ASuppliedNameReplacesTheUrlsAndIsMadeSafe) {
    TempDir home;
    DownloadFolder folder(home.Path());
    RecordingViewHost host;
    const struct {
        const char* supplied;
        const char* name;  // nullptr: no name, so the dialog asks
    } cases[] = {
        {"Report.PDF", "report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"..\\x.exe", "x.exe"},
        {".hidden", "hidden"},
        {"a:b?c.txt", "a_b_c.txt"},
        {"x%20y.bin", "x y.bin"},
        {"..", nullptr},
        {"dir/", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.supplied);
        TargetName result = DeriveTargetPath("http://h/file.bin", folder, host, false, c.supplied);
        if (c.name) {
            EXPECT_EQ(result.outcome, NamingOutcome::Named);
            EXPECT_EQ(result.path, folder.DefaultFolder() + "/" + c.name);
        } else {
            EXPECT_EQ(result.outcome, NamingOutcome::Cancelled);
        }
    }
}

TEST(DeriveTargetPath, ExistingFileIsNamedAndKeepsItsContent) {
    TempDir home;
    DownloadFolder folder(home.Path());
    ASSERT_EQ(mkdir(folder.DefaultFolder().c_str(), 0755), 0);
    std::string existing = folder.DefaultFolder() + "/setup.exe";
    testing::WriteFile(existing, std::string("finished download"));
    RecordingViewHost host;
    TraceCapture trace;
    // The path is tried with the file already there, so the probe may neither truncate the file
    // nor remove it afterwards. The last argument, true, turns on the filePathTest trace line.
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

// The check judges a name as it stands and decodes nothing, so a%2Fb passes. A leading dot passes
// too, although DeriveTargetPath turns a supplied .hidden into hidden.
TEST(IsAcceptableFileName, RefusesWhatCouldNotBeAPlainFileName) {
    for (const char* good : {"a.zip", "a%2Fb", "résumé.pdf", "..a", "a..", ".hidden", "a b"}) {
        EXPECT_TRUE(IsAcceptableFileName(good)) << good;
    }
    // These are std::string and not const char* because of the last entry, a single zero byte,
    // which a C string would turn into the empty name. The literal a\x01 is split from b because b
    // is a hex digit and would be read as part of the escape.
    for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", "a\\b", "a?b", "a*b", "a:b", "a<b", "a>b", "a|b",
                            "a\"b", std::string("a\x01" "b"), std::string("a\x7f"),
                            std::string(1, '\0')}) {
        EXPECT_FALSE(IsAcceptableFileName(bad)) << bad;
    }
}

}  // namespace
}  // namespace tolvane
