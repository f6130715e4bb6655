/*
 * Runs the list commands (delete, move, clear an error, save a copy, remove all) against a real
 * queue and real files, with a recording host standing in for the window. A test builds an
 * IntakeSetup, adds rows and files, queues the host's answers before the command that will use
 * them, and then compares the queue, the folder listing, the questions asked and the count of
 * change notices. Commands name an entry by id, so tests turn a row into an id with IdAt when they
 * make the call. Which files may go depends on the origin URL stored with a file: TouchOwn makes a
 * file with one, Touch makes a plain one. RemoveAllItems also judges leftovers by name and
 * content, which is why FileInfo and TrackingLine build exact file images.
 */
#include "intake/list_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "intake/entry_files.h"
#include "intake/intake_texts.h"
#include "platform/origin_attribute.h"
#include "platform/trace.h"
#include "tests/fixtures/intake_setup.h"
#include "tracking/download_lock.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

using testing::IntakeSetup;
using testing::ListFolder;

std::vector<std::string> Urls(const DownloadQueue& queue) {
    std::vector<std::string> urls;
    for (const DownloadItem& row : queue.Snapshot()) urls.push_back(row.url);
    return urls;
}

// Records no origin, so a new file made this way counts as the user's own unless its name and
// content mark it as a leftover.
void Touch(const std::string& path, const std::string& content = "x") { testing::WriteFile(path, content); }

// A file the program made for url: it carries url as its origin.
void TouchOwn(const std::string& path, const std::string& url) {
    Touch(path);
    // A fatal assertion in a void helper leaves only the helper: the test is marked as failed but
    // runs on, so later failures may merely follow from this one.
    ASSERT_EQ(WriteOriginUrl(path, url), OriginStatus::Recorded);
}

// Gives exactly 64 bytes: three fields of 20, two commas, and the CR LF. Twenty columns hold any
// 64-bit value, sign included, so the length never varies, and the 80-byte buffer has room for the
// closing zero.
std::string TrackingLine(long long start, long long end, long long done) {
    char line[80];
    std::snprintf(line, sizeof line, "%20lld,%20lld,%20lld\r\n", start, end, done);
    return line;
}

// The words at offsets 8, 16 and 20 of a file-information file.
struct SizeWords {
    // The size is split in two words: low holds the lower 32 bits and high the upper. For example,
    // low 0x40000000 with high 1 stands for 4294967296 + 1073741824 = 5368709120 bytes.
    uint32_t low = 1234;
    uint32_t high = 0;
    uint32_t mark = 0;
};

// A file-information file as the downloader writes it for target.
std::string FileInfo(const std::string& url, const std::string& target, uint64_t validator = 0,
                     SizeWords size = {}, int32_t rangeCount = 0) {
    // The image is a 256-byte head of 64 words (9 named ones, 47 zeros, 8 lengths), then the URL,
    // the target and eight numbered paths, with no separators. The parts can only be told apart by
    // the lengths in the head, so the order of the word calls is the format itself.
    std::string bytes;
    auto word = [&](int32_t v) {
        // Bytes are pushed lowest first by shifting, so the image is the same whatever the byte
        // order of the machine. The cast to unsigned keeps the shift of a negative value well
        // defined.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff));
    };
    word(static_cast<int32_t>(url.size()));
    word(static_cast<int32_t>(target.size()));
    word(static_cast<int32_t>(size.low));
    word(0);
    word(static_cast<int32_t>(size.high));
    word(static_cast<int32_t>(size.mark));
    // The lower half goes first: 0x8877665544332211 is written as the word 0x44332211 and then
    // 0x88776655, which together read as one little-endian 64-bit number.
    word(static_cast<int32_t>(static_cast<uint32_t>(validator)));
    word(static_cast<int32_t>(static_cast<uint32_t>(validator >> 32)));
    word(rangeCount);
    for (int i = 0; i < 47; ++i) word(0);
    // Each length is the target's plus one, for the single digit that the loop over the paths
    // below appends. A suffix of two digits would make these lengths wrong.
    for (int i = 0; i < 8; ++i) word(static_cast<int32_t>(target.size() + 1));
    bytes += url + target;
    for (int i = 0; i < 8; ++i) bytes += target + std::to_string(i);
    return bytes;
}

// Answers a question after running a side effect, as another thread might meanwhile.
class InterferingHost : public testing::RecordingViewHost {
public:
    // Runs on the thread that called the command, before the question returns, so its effects are
    // in place with certainty when the command goes on. No real second thread or timing is needed.
    std::function<void()> duringQuestion;
    bool AskYesNo(const std::string& question, const std::string& caption) override {
        if (duringQuestion) duringQuestion();
        // Called only to record the question and caption; its answer is dropped, and the host says
        // yes whatever is queued.
        RecordingViewHost::AskYesNo(question, caption);
        return true;
    }
};

TEST(DeleteEntry, RemovesTheEntryItsTargetAndTrackingSetAndNothingElse) {
    IntakeSetup s;
    std::string target = s.InDownload("a.zip");
    // Makes a file at each of the 52 names: 24 ranges with two files each are 48, and the target,
    // file information, data file and lock are the other 4.
    for (const std::string& path : EntryFilePaths(target)) TouchOwn(path, "http://h/a.zip");
    // The target, its file information and data file, tracking file and earlier data file of
    // ranges 0 to 23, and the lock.
    EXPECT_EQ(EntryFilePaths(target).size(), 52u);
    // At one of the entry's names, a file of another download (or the user's, with no origin).
    TouchOwn(target + "5", "http://other/a.zip");
    // Removed first so that the name gets a new file without an origin. Writing into the old file
    // could leave its attribute in place.
    std::remove((target + "6.ini").c_str());
    Touch(target + "6.ini");
    // What must survive: a.zip24 is one past the last range number, 23; a.zi and a.zip0.ini.bak
    // differ from an entry's name only at the end. The last two do bear names of the entry, but
    // not its origin.
    const std::vector<std::string> neighbours = {"a.zip24", "a.zip24.ini", "a.zip.ini", "a.zi", "b.zip",
                                                 "a.zip0.ini.bak", "notes.ini", "testfile.txt",
                                                 "a.zip5", "a.zip6.ini"};
    for (const std::string& name : neighbours) Touch(s.InDownload(name));
    s.AddRow("http://h/a.zip", target, DownloadState::Completed);
    s.AddRow("http://h/b.zip", s.InDownload("b.zip"), DownloadState::Completed);
    s.host.QueueAnswer(true);

    EXPECT_TRUE(DeleteEntry(s.engine, s.queue.IdAt(0)));
    EXPECT_EQ(s.host.Questions(), std::vector<std::string>{texts::kConfirmDeleteFile});
    EXPECT_EQ(s.host.Captions(), std::vector<std::string>{texts::kConfirmDeleteCaption});
    EXPECT_EQ(Urls(s.queue), std::vector<std::string>{"http://h/b.zip"});
    std::vector<std::string> expected = neighbours;
    // Whole vectors are compared, so the expected names must be in the sorted order of the
    // listing.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListFolder(s.folder.DefaultFolder()), expected);
    EXPECT_EQ(s.changes.load(), 1);
}

// Another run (the command-line client beside the window) holds the download's lock: its files
// stay, and the entry goes.
TEST(DeleteEntry, FilesOfADownloadAnotherRunHoldsStay) {
    IntakeSetup s;
    const std::string target = s.InDownload("a.zip");
    for (const std::string& path : EntryFilePaths(target)) {
        // The lock's name is left out here, since DownloadLock::Take below deals with that file
        // itself.
        if (path != LockPath(target)) TouchOwn(path, "http://h/a.zip");
    }
    LockResult why = LockResult::Failed;
    int error = 0;
    // Must stay in scope until the test ends, because the lock has to be held while DeleteEntry
    // runs. The holder is this same process, so the lock must also turn away a second taker within
    // one process.
    std::unique_ptr<DownloadLock> other = DownloadLock::Take(target, "http://h/a.zip", why, error);
    ASSERT_TRUE(other);
    // Listed after the lock is taken, so that whatever file the lock needs is part of the expected
    // state.
    const std::vector<std::string> before = ListFolder(s.folder.DefaultFolder());
    s.AddRow("http://h/a.zip", target, DownloadState::PartiallyCompleted);
    s.host.QueueAnswer(true);
    EXPECT_TRUE(DeleteEntry(s.engine, s.queue.IdAt(0)));
    EXPECT_EQ(s.queue.Count(), 0);
    EXPECT_EQ(ListFolder(s.folder.DefaultFolder()), before);
}

// Delete puts the download's own files in the trash, each with its record, and leaves a file
// that is not the download's; Remove from List (Keep) takes the entry only, unasked.
TEST(DeleteEntry, ToTheTrashMovesOnlyTheDownloadsOwnFilesAndKeepMovesNone) {
    IntakeSetup s;
    const std::string trash = s.home.File("Trash");
    const std::string target = s.InDownload("a.zip");
    TouchOwn(target, "http://h/a.zip");
    TouchOwn(target + "3", "http://h/a.zip");
    TouchOwn(target + "3.ini", "http://h/a.zip");
    TouchOwn(target + "5", "http://other/a.zip");
    const std::string kept = s.InDownload("b.zip");
    TouchOwn(kept, "http://h/b.zip");
    s.AddRow("http://h/a.zip", target, DownloadState::PartiallyCompleted);
    s.AddRow("http://h/b.zip", kept, DownloadState::Completed);

    // Row 1 goes first, so the other entry is still at row 0 for the second half. No answer is
    // queued, as Keep must not ask.
    EXPECT_TRUE(DeleteEntry(s.engine, s.queue.IdAt(1), {FileFate::Keep, trash}));
    EXPECT_TRUE(s.host.Questions().empty());
    EXPECT_EQ(Urls(s.queue), std::vector<std::string>{"http://h/a.zip"});
    EXPECT_TRUE(testing::FileExists(kept));

    s.host.QueueAnswer(true);
    EXPECT_TRUE(DeleteEntry(s.engine, s.queue.IdAt(0), {FileFate::Trash, trash}));
    EXPECT_EQ(s.host.Questions(), std::vector<std::string>{texts::kConfirmDeleteFile});
    EXPECT_EQ(s.queue.Count(), 0);
    // a.zip5 stays although its name belongs to the entry, because its origin is another URL;
    // b.zip stays from the Keep call.
    EXPECT_EQ(ListFolder(s.folder.DefaultFolder()), (std::vector<std::string>{"a.zip5", "b.zip"}));
    EXPECT_EQ(ListFolder(trash + "/files"), (std::vector<std::string>{"a.zip", "a.zip3", "a.zip3.ini"}));
    // Sorted by bytes, a.zip3.ini.trashinfo comes before a.zip3.trashinfo, as "i" sorts before
    // "t".
    EXPECT_EQ(ListFolder(trash + "/info"),
              (std::vector<std::string>{"a.zip.trashinfo", "a.zip3.ini.trashinfo", "a.zip3.trashinfo"}));
    std::vector<char> info = testing::ReadFile(trash + "/info/a.zip.trashinfo");
    // The record must give the full path the file came from on a line of its own, since the name
    // in the trash alone does not say which folder to restore it to.
    EXPECT_NE(std::string(info.begin(), info.end()).find("\nPath=" + target + "\n"), std::string::npos);
}

// No trash takes the file (the home trash is a link, and the file may not go to another disk's):
// it stays, and the user hears so.
TEST(DeleteEntry, AFileNoTrashTakesStaysAndIsTold) {
    IntakeSetup s;
    testing::TempDir elsewhere;
    const std::string trash = s.home.File("Trash");
    ASSERT_EQ(symlink(elsewhere.Path().c_str(), trash.c_str()), 0);
    const std::string target = s.InDownload("a.zip");
    TouchOwn(target, "http://h/a.zip");
    s.AddRow("http://h/a.zip", target, DownloadState::Completed);
    s.host.QueueAnswer(true);
    // True although the file stays: the result tells that the entry left the queue, and the fate
    // of the file is reported only through the host's message.
    EXPECT_TRUE(DeleteEntry(s.engine, s.queue.IdAt(0), {FileFate::Trash, trash, OtherDisks::kStay}));
    EXPECT_EQ(s.queue.Count(), 0);
    EXPECT_TRUE(testing::FileExists(target));
    EXPECT_TRUE(ListFolder(elsewhere.Path()).empty());
    EXPECT_EQ(s.host.Messages(), std::vector<std::string>{texts::kNotTrashed + target});
}

TEST(DeleteEntry, DeclinedQuestionChangesNothing) {
    IntakeSetup s;
    Touch(s.InDownload("a.zip"));
    s.AddRow("http://h/a.zip", s.InDownload("a.zip"), DownloadState::Completed);
    // No answer is queued, and the recording host then declines.
    EXPECT_FALSE(DeleteEntry(s.engine, s.queue.IdAt(0)));
    EXPECT_EQ(s.queue.Count(), 1);
    EXPECT_TRUE(testing::FileExists(s.InDownload("a.zip")));
}

TEST(DeleteEntry, GuardsKeepTheRunningDownloadInPlace) {
    // The columns busy and current set up the engine, row is the entry to delete. Row 2 is
    // InProgress in each case, so the last case is refused by the state alone, while the first
    // shows that a current entry left over from before does not matter once busy is 0.
    struct Case {
        const char* name;
        int busy;
        int current;
        int row;
        bool allowed;
    } cases[] = {
        {"idle, any row", 0, 2, 1, true},
        {"the running entry", 1, 2, 2, false},
        // Rows are named by id, so one above the running entry may go as well.
        {"above the running entry", 1, 2, 0, true},
        {"below the running entry", 1, 2, 3, true},
        {"outside the queue", 0, -1, 4, false},
        {"negative row", 0, -1, -1, false},
        {"InProgress while idle", 0, -1, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntakeSetup s;
        for (int i = 0; i < 4; ++i) {
            s.AddRow("http://h/" + std::to_string(i), s.InDownload(std::to_string(i)),
                     i == 2 ? DownloadState::InProgress : DownloadState::Completed);
        }
        s.engine.progress.busy.store(c.busy);
        // The engine holds an id, not a row. IdAt is also called with rows outside the queue, such
        // as -1 and 4, and the ids it gives must match no entry.
        s.engine.progress.currentEntry.store(s.queue.IdAt(c.current));
        // With yes as the standing answer, only the guards can refuse. The count of 0 questions
        // below shows that they do so before the user is asked.
        s.host.SetDefaultAnswer(true);
        EXPECT_EQ(CanDeleteEntry(s.engine, s.queue.IdAt(c.row)), c.allowed);
        EXPECT_EQ(DeleteEntry(s.engine, s.queue.IdAt(c.row)), c.allowed);
        EXPECT_EQ(s.queue.Count(), c.allowed ? 3 : 4);
        EXPECT_EQ(s.host.Questions().size(), c.allowed ? 1u : 0u);
    }
}

TEST(DeleteEntry, DeletesTheEntryAskedAboutEvenIfRowsMovedMeanwhile) {
    IntakeSetup s;
    InterferingHost host;
    // A second engine on the same queue, since the one in IntakeSetup is tied to the plain
    // recording host.
    Engine engine(s.queue, host, s.settings);
    s.AddRow("http://h/a", s.InDownload("a"));
    s.AddRow("http://h/b", s.InDownload("b"));
    TouchOwn(s.InDownload("a"), "http://h/a");
    TouchOwn(s.InDownload("b"), "http://h/b");
    // The insert moves a to row 1 and b to row 2 while the question is open. A command that kept
    // the row number 1 would now delete a; the id still finds b.
    host.duringQuestion = [&] { s.queue.Insert(0, "http://h/new", s.InDownload("new")); };
    EXPECT_TRUE(DeleteEntry(engine, s.queue.IdAt(1)));  // row 1 was b when asked
    EXPECT_EQ(Urls(s.queue), (std::vector<std::string>{"http://h/new", "http://h/a"}));
    EXPECT_TRUE(testing::FileExists(s.InDownload("a")));
    EXPECT_FALSE(testing::FileExists(s.InDownload("b")));
}

TEST(DeleteEntry, ADownloadStartedDuringTheQuestionWins) {
    IntakeSetup s;
    InterferingHost host;
    Engine engine(s.queue, host, s.settings);
    s.AddRow("http://h/a", s.InDownload("a"));
    Touch(s.InDownload("a"));
    // Sets the three things that mark a running download: the busy flag, the id of its entry and
    // the state of its row. The guards passed before the question, so the refusal below needs them
    // to be checked again after the answer.
    host.duringQuestion = [&] {
        engine.progress.busy.store(true);
        engine.progress.currentEntry.store(s.queue.IdAt(0));
        s.queue.SetState(0, DownloadState::InProgress);
    };
    EXPECT_FALSE(DeleteEntry(engine, s.queue.IdAt(0)));
    EXPECT_EQ(s.queue.Count(), 1);
    EXPECT_TRUE(testing::FileExists(s.InDownload("a")));
}

// A download running meanwhile changes nothing: the engine names its entry by id.
TEST(MoveEntry, SwapsWithTheNeighbourExceptAtTheEndsWhetherBusyOrNot) {
    struct Case {
        const char* name;
        bool up;
        int row;
        int busy;
        bool moved;
        std::vector<std::string> order;
    } cases[] = {
        {"up from the middle", true, 1, 0, true, {"b", "a", "c"}},
        {"up from the top", true, 0, 0, false, {"a", "b", "c"}},
        {"down from the middle", false, 1, 0, true, {"a", "c", "b"}},
        {"down from the bottom", false, 2, 0, false, {"a", "b", "c"}},
        {"down outside the queue", false, 5, 0, false, {"a", "b", "c"}},
        {"up while busy", true, 2, 1, true, {"a", "c", "b"}},
        {"down while busy", false, 0, 1, true, {"b", "a", "c"}},
        {"up from the top while busy", true, 0, 1, false, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntakeSetup s;
        for (const char* name : {"a", "b", "c"}) s.AddRow(name, std::string("/t/") + name);
        // Only b gets a done count, so finding 77 and /t/b at b's new row shows that whole rows
        // were swapped and not just their URLs. It starts in the middle row and takes part in each
        // successful move but none of the refused ones.
        s.queue.SetDone(1, 77);  // travels with its row
        s.engine.progress.busy.store(c.busy);
        EXPECT_EQ(c.up ? MoveEntryUp(s.engine, s.queue.IdAt(c.row)) : MoveEntryDown(s.engine, s.queue.IdAt(c.row)), c.moved);
        EXPECT_EQ(Urls(s.queue), c.order);
        int b = s.queue.FindUrl("b");
        EXPECT_EQ(s.queue.Done(b), 77u);
        EXPECT_EQ(s.queue.Target(b), "/t/b");
    }
}

TEST(ClearError, OnlyAnErrorEntryBecomesPendingButEveryCallTellsOfAChange) {
    for (DownloadState state :
         {DownloadState::Pending, DownloadState::Completed, DownloadState::PartiallyCompleted,
          DownloadState::Error, DownloadState::InProgress}) {
        SCOPED_TRACE(StoredNumber(state));
        IntakeSetup s;
        s.AddRow("http://h/a", "/t/a", state);
        EXPECT_EQ(CanClearError(s.engine, s.queue.IdAt(0)), state == DownloadState::Error);
        EXPECT_EQ(ClearError(s.engine, s.queue.IdAt(0)), state == DownloadState::Error);
        EXPECT_EQ(s.queue.State(0), state == DownloadState::Error ? DownloadState::Pending : state);
        // The count is 1 for the four refused states as well, so a change notice does not prove
        // that the state changed; only the return value does.
        EXPECT_EQ(s.changes.load(), 1);
    }
}

TEST(SaveEntryTo, CopiesACompletedFileToANewPathOnly) {
    IntakeSetup s;
    std::string target = s.InDownload("pack.zip");
    std::vector<char> content = testing::MakeBytes(200000, 3);
    testing::WriteFile(target, content);
    s.AddRow("http://h/pack.zip", target, DownloadState::Completed);
    std::string copy = s.home.File("copy.zip");
    std::string existing = s.home.File("existing.zip");
    Touch(existing, "keep me");

    // One path is queued for one dialog. The fourth call below finds the queue empty, which the
    // host treats as a cancelled dialog.
    s.host.QueueSavePath(copy);
    EXPECT_TRUE(SaveEntryTo(s.engine, s.queue.IdAt(0), SaveToSource::ContextMenu));
    EXPECT_EQ(testing::ReadFile(copy), content);

    s.host.QueueSavePath(existing);
    // Refused even though this dialog asks about overwriting: the command itself does not write
    // over a file that exists.
    EXPECT_FALSE(SaveEntryTo(s.engine, s.queue.IdAt(0), SaveToSource::SaveButton));
    EXPECT_EQ(testing::ReadText(existing), "keep me");

    // Opening the target for writing would empty the very file being read, so the content is
    // compared again after the refusal.
    s.host.QueueSavePath(target);  // onto itself
    EXPECT_FALSE(SaveEntryTo(s.engine, s.queue.IdAt(0), SaveToSource::ContextMenu));
    EXPECT_EQ(testing::ReadFile(target), content);

    EXPECT_FALSE(SaveEntryTo(s.engine, s.queue.IdAt(0), SaveToSource::ContextMenu));  // dialog cancelled

    auto requests = s.host.SaveRequests();
    ASSERT_EQ(requests.size(), 4u);
    // Requests are in the order of the calls: number 1 came from the save button, which proposes
    // the file's name and its extension, and number 0 from the context menu, which proposes only
    // wildcards.
    EXPECT_EQ(requests[0].proposedName, "*.*");
    EXPECT_EQ(requests[0].filter, "*.*");
    EXPECT_EQ(requests[0].defaultExtension, "");
    EXPECT_FALSE(requests[0].confirmOverwrite);
    EXPECT_EQ(requests[1].proposedName, "pack.zip");
    EXPECT_EQ(requests[1].filter, "*.zip");
    EXPECT_EQ(requests[1].defaultExtension, ".zip");
    EXPECT_TRUE(requests[1].confirmOverwrite);
}

TEST(SaveEntryTo, RefusesATargetAnotherUrlIsDownloadingInto) {
    IntakeSetup s;
    std::string target = s.InDownload("same.zip");
    testing::WriteFile(target, testing::MakeBytes(1000, 4));
    s.AddRow("http://a/same.zip", target, DownloadState::Completed);
    s.AddRow("http://b/same.zip", target, DownloadState::InProgress);
    s.engine.progress.busy.store(true);
    // The clash is found by path: the entry being saved is Completed and is not the one
    // downloading, but both rows share this target, so a copy could catch the file half written.
    s.engine.progress.targetPath.Set(target);
    std::string copy = s.home.File("copy.zip");
    s.host.QueueSavePath(copy);
    EXPECT_FALSE(SaveEntryTo(s.engine, s.queue.IdAt(0), SaveToSource::ContextMenu));
    EXPECT_FALSE(testing::FileExists(copy));
    EXPECT_TRUE(s.host.SaveRequests().empty());  // not even asked
    // Once that download ended, the copy is made.
    s.engine.progress.busy.store(false);
    // Row 1 is still InProgress and targetPath is still set, so it is busy that decides. The path
    // queued earlier was not used up by the refused call and serves this one.
    EXPECT_TRUE(SaveEntryTo(s.engine, s.queue.IdAt(0), SaveToSource::ContextMenu));
    EXPECT_TRUE(testing::FileExists(copy));
}

TEST(SaveEntryTo, OffersNothingForEntriesThatAreNotCompleted) {
    IntakeSetup s;
    s.AddRow("http://h/a.zip", s.InDownload("a.zip"), DownloadState::PartiallyCompleted);
    s.AddRow("http://h/readme", s.InDownload("readme"), DownloadState::Completed);
    Touch(s.InDownload("readme"));
    EXPECT_FALSE(CanSaveTo(s.engine, s.queue.IdAt(0)));
    EXPECT_FALSE(SaveEntryTo(s.engine, s.queue.IdAt(0), SaveToSource::SaveButton));
    EXPECT_TRUE(s.host.SaveRequests().empty());
    // There is no row 9, so the id names no entry and the command must return false without a
    // dialog.
    EXPECT_FALSE(SaveEntryTo(s.engine, s.queue.IdAt(9), SaveToSource::SaveButton));

    EXPECT_TRUE(CanSaveTo(s.engine, s.queue.IdAt(1)));
    SaveEntryTo(s.engine, s.queue.IdAt(1), SaveToSource::SaveButton);  // no extension: no proposal
    ASSERT_EQ(s.host.SaveRequests().size(), 1u);
    EXPECT_EQ(s.host.SaveRequests()[0].proposedName, "");
    EXPECT_EQ(s.host.SaveRequests()[0].filter, "*.*");
}

TEST(RemoveAllItems, ClearsEntriesAndOnlyTheDownloadersOwnLeftovers) {
    IntakeSetup s;
    std::string a = s.InDownload("a.zip");
    for (const std::string& path : EntryFilePaths(a)) TouchOwn(path, "http://h/a.zip");
    s.AddRow("http://h/a.zip", a, DownloadState::Completed);
    s.AddRow("http://h/b.zip", s.home.File("b.zip"), DownloadState::Pending);  // elsewhere
    TouchOwn(s.home.File("b.zip"), "http://h/b.zip");
    // Leftovers of targets no longer queued...
    Touch(s.InDownload("old.iso.main.ini"), FileInfo("http://h/old.iso", s.InDownload("old.iso")));
    Touch(s.InDownload("new.iso.main.ini"),
          FileInfo("http://h/new.iso", s.InDownload("new.iso"), 0x8877665544332211ull));
    Touch(s.InDownload("old.iso3.ini"), TrackingLine(0, 99, 42));
    // A negative start and done count still pass: a line is recognised by its form, not by whether
    // its numbers make sense.
    Touch(s.InDownload("big.bin7.ini"), TrackingLine(-2147483647, 2147483647, -5));
    // The size is 5368709120 bytes, so an eighth is 671088640 and range 7 runs from 4697620480 to
    // 5368709119, the numbers in the line below. This covers sizes and offsets that do not fit in
    // 32 bits.
    Touch(s.InDownload("five.img.main.ini"),
          FileInfo("http://h/five.img", s.InDownload("five.img"), 0, {0x40000000u, 1, 1}));
    Touch(s.InDownload("five.img7.ini"), TrackingLine(4697620480, 5368709119, 3000000000));
    // A download whose slow ranges were cut: its count and its ranges past the eighth.
    Touch(s.InDownload("cut.iso.main.ini"), FileInfo("http://h/cut.iso", s.InDownload("cut.iso"), 0, {}, 9));
    // Ranges count from 0, so number 8 is the ninth. Two-digit numbers such as 19 must be
    // recognised as well.
    Touch(s.InDownload("cut.iso8.ini"), TrackingLine(900, 999, 0));
    Touch(s.InDownload("cut.iso19.ini"), TrackingLine(950, 999, 7));
    // ...and the user's own files, some of them looking close.
    Touch(s.InDownload("notes.ini"), "[section]\nkey=value\n");
    Touch(s.InDownload("line.ini"), TrackingLine(0, 99, 42));        // name of no part
    // 63 digits and a line feed make 64 bytes, the length of a true tracking line, so neither the
    // name nor the length may be enough to delete a file.
    Touch(s.InDownload("pad9.ini"), std::string(63, '9') + "\n");    // a range's name, no line
    Touch(s.InDownload("few.main.ini"),                            // a count no download writes
          FileInfo("http://h/few", s.InDownload("few"), 0, {}, 5));
    Touch(s.InDownload("odd3.ini"), std::string(64, ' '));           // 64 bytes, no line
    std::string info = FileInfo("http://h/x", s.InDownload("x"));
    // One byte short of what the lengths in its head add up to, so it must not pass as file
    // information.
    Touch(s.InDownload("short.main.ini"), info.substr(0, info.size() - 1));
    // The high word is 1 while the mark is 0. The file five.img above has the same high word with
    // the mark set and is accepted, so a high word counts only together with the mark.
    Touch(s.InDownload("y.main.ini"), FileInfo("http://h/y", s.InDownload("y"), 0, {83, 1, 0}));
    // Neither queued nor marked with an origin, so the data file stays although its file
    // information and tracking file are removed.
    Touch(s.InDownload("old.iso"), "user keeps the data file");
    TraceCapture trace;

    // The window asks before; the core asks nothing more.
    EXPECT_TRUE(RemoveAllItems(s.engine, s.folder));
    EXPECT_TRUE(s.host.Questions().empty());
    EXPECT_EQ(s.queue.Count(), 0);
    EXPECT_FALSE(testing::FileExists(s.home.File("b.zip")));
    EXPECT_EQ(ListFolder(s.folder.DefaultFolder()),
              (std::vector<std::string>{"few.main.ini", "line.ini", "notes.ini", "odd3.ini", "old.iso",
                                        "pad9.ini", "short.main.ini", "y.main.ini"}));
    // Rows are taken from the last to the first, so removing one does not shift those still to
    // come. The second number is the count at the start and stays 2.
    EXPECT_TRUE(trace.Contains("\ni 1 num 2\ni 0 num 2"));
    EXPECT_TRUE(trace.Contains("\nFile " + s.InDownload("old.iso3.ini")));
    EXPECT_FALSE(trace.Contains("notes.ini"));
    EXPECT_EQ(s.changes.load(), 1);
}

TEST(RemoveAllItems, ChosenFolderLeavesTheDefaultFolderAlone) {
    IntakeSetup s;
    s.folder.SetRoot(s.home.Path());
    // The same name and content are swept away in the test before, so the file staying here is due
    // to the chosen folder alone.
    Touch(s.InDownload("old.iso3.ini"), TrackingLine(0, 99, 42));
    s.AddRow("http://h/a", s.home.File("a"));
    s.host.QueueAnswer(true);
    EXPECT_TRUE(RemoveAllItems(s.engine, s.folder));
    EXPECT_EQ(s.queue.Count(), 0);
    EXPECT_TRUE(testing::FileExists(s.InDownload("old.iso3.ini")));
}

TEST(RemoveAllItems, RefusedWhileBusyAndKeepingTheFilesTouchesNone) {
    IntakeSetup s;
    s.AddRow("http://h/a", s.InDownload("a"));
    Touch(s.InDownload("a"));
    Touch(s.InDownload("old.iso3.ini"), TrackingLine(0, 99, 42));
    s.engine.progress.busy.store(true);
    EXPECT_FALSE(CanRemoveAllItems(s.engine));
    EXPECT_FALSE(RemoveAllItems(s.engine, s.folder));
    EXPECT_EQ(s.queue.Count(), 1);
    s.engine.progress.busy.store(false);
    // The leftover has the form that a sweep removes, so its staying shows that Keep skips the
    // sweep of the default folder too, and not only the files of the entries.
    EXPECT_TRUE(RemoveAllItems(s.engine, s.folder, {FileFate::Keep, {}}));
    EXPECT_EQ(s.queue.Count(), 0);
    EXPECT_EQ(ListFolder(s.folder.DefaultFolder()), (std::vector<std::string>{"a", "old.iso3.ini"}));
    EXPECT_TRUE(s.host.Questions().empty());
}

TEST(DeleteEntryFiles, BlankPathDeletesNothingAndPathsAreTakenAsStored) {
    IntakeSetup s;
    Touch(s.InDownload("a.zip"));
    // Takes a path and a URL instead of an entry id, so it is called here with an empty queue and
    // no answer prepared.
    DeleteEntryFiles("   ", "http://h/a.zip");
    DeleteEntryFiles("", "http://h/a.zip");
    DeleteEntryFiles(s.InDownload("a.zip "), "http://h/a.zip");  // a name ending in a space is another file
    EXPECT_TRUE(testing::FileExists(s.InDownload("a.zip")));
}

}  // namespace
}  // namespace tolvane
