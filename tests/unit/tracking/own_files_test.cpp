// Files at a target's names that this program did not make for the URL: the resume check's
// clean-up and the merge leave them as they are.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/origin_attribute.h"
#include "platform/trace.h"
#include "queue/download_queue.h"
#include "tests/unit/tracking/tracking_fixture.h"
#include "tracking/own_files.h"
#include "tracking/resume_check.h"

namespace tolvane::testing {
namespace {

// The status of the read is dropped. Callers compare the result with a URL that is not empty, so a
// read that leaves url untouched shows up as a mismatch.
std::string OriginOf(const std::string& path) {
    std::string url;
    ReadOriginUrl(path, url);
    return url;
}

// A user's file at every part name; the earlier attempt (if any) is described by arrange.
TEST(ResumeCheck, FreshStartDeletesOnlyThisDownloadsFiles) {
    // arrange is a plain function pointer, so its lambdas capture nothing and take the fixture as
    // an argument. They return void because a failing ASSERT_EQ leaves the function with a bare
    // return.
    struct Case {
        const char* name;
        void (*arrange)(TrackingFixture&);
        int32_t verdict;
        std::vector<int> ownParts;  // written and marked by an earlier attempt of this URL
    } cases[] = {
        {"no file information", [](TrackingFixture&) {}, FullError, {}},
        {"file information of another URL (a finished download that had this name)",
         [](TrackingFixture& fx) {
             // The record and the origin on the file both name the other URL, so the check may
             // neither resume from this file nor write a fresh one over it.
             fx.WriteInfo([](FileInfoRecord& r) { r.url = "http://127.0.0.1/other/f.bin"; });
             ASSERT_EQ(WriteOriginUrl(fx.InfoPath(), "http://127.0.0.1/other/f.bin"),
                       OriginStatus::Recorded);
         },
         FullError, {}},
        {"no file information, parts 2 and 6 this URL's own", [](TrackingFixture&) {}, FullError, {2, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackingFixture fx;
        std::vector<std::pair<std::string, std::vector<char>>> mine;
        for (int i = 0; i < kPartCount; ++i) {
            // CompletePart writes this URL's own data and line files, so these parts stay out of
            // mine. With parts 2 and 6 owned, mine holds 12 files; with none owned, 16.
            if (std::find(c.ownParts.begin(), c.ownParts.end(), i) != c.ownParts.end()) {
                fx.CompletePart(i);
                continue;
            }
            for (const std::string& path : {fx.DataPath(i), fx.LinePath(i)}) {
                mine.emplace_back(path, MakeBytes(64 + static_cast<size_t>(i), 40 + i));
                WriteFile(path, mine.back().second);
            }
        }
        c.arrange(fx);
        // Read after arrange and before the check. An empty text stands for "no file information"
        // and picks the branch at the end of the loop.
        const std::string infoBefore = ReadText(fx.InfoPath());

        TraceCapture trace;
        PartStatus statuses[kPartCount];
        EXPECT_EQ(ResumeCheck(fx.target, fx.url, fx.parts, kRemoteSize, statuses), c.verdict);
        for (const auto& [path, bytes] : mine) {
            EXPECT_EQ(ReadFile(path), bytes) << path;
            EXPECT_TRUE(trace.Contains("\nLeft alone, not this download's: " + path));
        }
        for (int i : c.ownParts) {
            EXPECT_FALSE(FileExists(fx.DataPath(i))) << i;
            EXPECT_FALSE(FileExists(fx.LinePath(i))) << i;
        }
        if (infoBefore.empty()) {
            EXPECT_EQ(ReadText(fx.InfoPath()), EncodeFileInfo(fx.PlannedInfo())) << "written afresh";
            EXPECT_EQ(OriginOf(fx.InfoPath()), fx.url);
        } else {
            EXPECT_EQ(ReadText(fx.InfoPath()), infoBefore) << "another download's, left alone";
        }
    }
}

// A finished download named like one of this target's parts (f.bin1 next to f.bin) is another
// download's file, not a part of this one, even when this target's file information lists that
// name as its part 1.
TEST(ResumeCheck, FreshStartLeavesAFinishedDownloadNamedLikeAPart) {
    for (bool ownInfo : {false, true}) {
        SCOPED_TRACE(ownInfo ? "own file information of another size" : "no file information");
        TrackingFixture fx;
        // One byte off the remote size forces the fresh start although the information is this
        // URL's own.
        if (ownInfo) fx.WriteInfo([](FileInfoRecord& r) { r.fileSize = kRemoteSize + 1; });
        const std::string otherUrl = "http://127.0.0.1/files/f.bin1";
        const std::vector<char> finished = MakeBytes(5000, 77);
        WriteFile(fx.DataPath(1), finished);
        ASSERT_EQ(WriteOriginUrl(fx.DataPath(1), otherUrl), OriginStatus::Recorded);
        // Start from this target's plan and turn it into the record of a finished download whose
        // target is f.bin1, with part paths derived from that name.
        FileInfoRecord info = fx.PlannedInfo();
        info.url = otherUrl;
        info.target = fx.DataPath(1);
        info.completed = 1;
        for (int i = 0; i < kPartCount; ++i) info.partPaths[i] = PartDataPath(fx.DataPath(1), i);
        WriteFile(FileInfoPath(fx.DataPath(1)), EncodeFileInfo(info));
        fx.CompletePart(5);  // this download's own part goes

        PartStatus statuses[kPartCount];
        EXPECT_EQ(ResumeCheck(fx.target, fx.url, fx.parts, kRemoteSize, statuses), FullError);
        EXPECT_EQ(ReadFile(fx.DataPath(1)), finished);
        EXPECT_EQ(ReadText(FileInfoPath(fx.DataPath(1))), EncodeFileInfo(info));
        // Part 5 proves that the clean-up ran; without it the test would also pass if the check
        // deleted nothing.
        EXPECT_FALSE(FileExists(fx.DataPath(5)));
        EXPECT_FALSE(FileExists(fx.LinePath(5)));
    }
}

// A download going over to one connection leaves nothing of a multipart attempt, counted or not;
// an unfinished file of one connection (no file information names an attempt in parts) stays
// for that connection to resume.
TEST(DeleteOwnRangedFiles, ClearsAMultipartAttemptAndKeepsAnUnfinishedSingleFile) {
    for (const bool counted : {false, true}) {
        SCOPED_TRACE(counted);
        TrackingFixture fx;
        fx.WriteAt(0, std::vector<char>(kRemoteSize, '\0'));
        for (int i = 0; i < kPartCount; ++i) fx.WriteLine(i, 0);
        if (counted) fx.WriteLine(4, 3);
        fx.WriteInfo();
        DeleteOwnRangedFiles(OwnFiles(fx.target, fx.url));
        EXPECT_EQ(fx.Listing(), std::vector<std::string>{});
    }
    TrackingFixture single;
    single.WriteAt(0, std::vector<char>(1000, 'x'));
    const std::vector<std::string> before = single.Listing();
    ASSERT_FALSE(before.empty());
    DeleteOwnRangedFiles(OwnFiles(single.target, single.url));
    EXPECT_EQ(single.Listing(), before);
}

// Fills the fixture's folder with unrelated files until it is too large to be listed for its names.
void MakeFolderTooLargeToList(const TrackingFixture& fx) {
    struct stat info {};
    for (int n = 0; n < 20000; ++n) {
        ASSERT_EQ(stat(fx.folder.c_str(), &info), 0);
        if (info.st_size > kListedFolderMaxBytes) return;
        WriteFile(fx.folder + "/unrelated-download-" + std::to_string(n) + ".dat", std::string("u"));
    }
    FAIL() << "the folder's size does not grow with its entries";
}

// Whether the folder is listed once or asked about each name, a user's file at a range's name
// keeps a new download off the target and stays, and this download's own range files go.
TEST(OwnFiles, ListedAndLargeFoldersDecideAlike) {
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "folder too large to list" : "folder listed");
        TrackingFixture fx;
        if (large) MakeFolderTooLargeToList(fx);
        EXPECT_TRUE(OwnFiles(fx.target, fx.url).FreeForNewDownload(false));

        fx.WriteLine(3, 0);
        fx.WriteOldData(9, 5);
        EXPECT_TRUE(OwnFiles(fx.target, fx.url).FreeForNewDownload(false));
        const std::vector<char> mine = MakeBytes(40, 3);
        WriteFile(fx.LinePath(17), mine);
        EXPECT_FALSE(OwnFiles(fx.target, fx.url).FreeForNewDownload(false));
        EXPECT_EQ(OwnFiles(fx.target, fx.url).FirstForeignName(), fx.LinePath(17));

        TraceCapture trace;
        DeleteOwnRangedFiles(OwnFiles(fx.target, fx.url));
        EXPECT_FALSE(FileExists(fx.LinePath(3)));
        EXPECT_FALSE(FileExists(fx.DataPath(9)));
        EXPECT_EQ(ReadFile(fx.LinePath(17)), mine);
        EXPECT_TRUE(trace.Contains("\nLeft alone, not this download's: " + fx.LinePath(17)));
    }
}

}  // namespace
}  // namespace tolvane::testing
