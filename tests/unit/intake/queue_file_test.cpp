/*
 * Checks the bytes that saving a download queue produces and the rows and folder that loading
 * gives back. Expected files are built by hand with Bytes, while Save, Load and Read pass the
 * queue code temporary streams. The tests start from the plain column layout, go on to counts of 4
 * GiB and more, and then feed the reader truncated, malformed and random input. Read looks at the
 * folder text as it stands in the file, whereas Load also lets a DownloadFolder take it on or fall
 * back to its default. The last test works on a named file and on its replacement through a
 * temporary one.
 */
#include "intake/queue_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/trace.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using testing::TempDir;

// The file format written out by hand, independently of the code under test.
struct Bytes {
    std::vector<char> data;
    // Appends four bytes, lowest first, whatever the byte order of the machine: 1000 is 0x3e8 and
    // becomes e8 03 00 00. The cast to unsigned keeps the shifts well defined for negative values,
    // which some of the malformed files need.
    Bytes& Int(int32_t value) {
        uint32_t bits = static_cast<uint32_t>(value);
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
        return *this;
    }
    // Adds the raw characters only, with neither a length nor a terminator, so the caller writes
    // the length itself and can make it disagree with the text on purpose.
    Bytes& Text(const std::string& text) {
        data.insert(data.end(), text.begin(), text.end());
        return *this;
    }
};

// Saves into a temporary stream and takes the position afterwards as the size of the file, so it
// relies on SaveQueue leaving the stream at the end of what it wrote.
std::vector<char> Save(const DownloadQueue& queue, const DownloadFolder& folder) {
    FILE* file = std::tmpfile();
    EXPECT_EQ(SaveQueue(file, queue, folder), 0);
    std::vector<char> bytes(static_cast<size_t>(std::ftell(file)));
    std::rewind(file);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    return bytes;
}

// Gives a stream positioned at its first byte, which the caller must close. An empty vector skips
// the write, since its data pointer may be null.
FILE* Stream(const std::vector<char>& bytes) {
    FILE* file = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    return file;
}

// Goes through LoadQueue, so the folder in the bytes is checked against the disk and the given
// DownloadFolder changes with it.
int Load(const std::vector<char>& bytes, DownloadQueue& queue, DownloadFolder& folder) {
    FILE* file = Stream(bytes);
    int result = LoadQueue(file, queue, folder);
    std::fclose(file);
    return result;
}

// Goes through ReadQueue, which hands back the folder text without asking whether such a folder
// exists. Tests of the format alone can therefore use paths such as "/x".
int Read(const std::vector<char>& bytes, DownloadQueue& queue, std::string& root) {
    FILE* file = Stream(bytes);
    int result = ReadQueue(file, queue, root);
    std::fclose(file);
    return result;
}

// The queue keeps one list per field, and a row is the same index in each. A load that stopped
// halfway through adding a row would show up here as lists of different lengths.
bool ColumnsEqual(const DownloadQueue& queue) {
    return queue.WithColumns([](const DownloadQueue::Columns& c) {
        size_t n = c.urlList.size();
        return c.targetList.size() == n && c.stateList.size() == n && c.sizeList.size() == n &&
               c.doneList.size() == n && c.resumableList.size() == n && c.idList.size() == n;
    });
}

// Leaves the id out on purpose: ids are not stored in the file, so a loaded row has another one
// than the row that was saved.
bool SameRow(const DownloadItem& a, const DownloadItem& b) {
    return a.url == b.url && a.target == b.target && a.state == b.state && a.size == b.size &&
           a.done == b.done && a.resumable == b.resumable;
}

// Pads head with x up to length bytes. The length must not be below head's own, or the unsigned
// subtraction wraps around and the string cannot be made.
std::string OfLength(const std::string& head, size_t length) {
    return head + std::string(length - head.size(), 'x');
}

// The total is 4 for the count, 8 + 55 for the URLs, 8 + 85 for the targets, 4 columns of 8 bytes
// each and 4 for the folder length: 196.
TEST(SaveQueue, TwoEntryExampleIs196BytesInColumnOrder) {
    TempDir home;
    DownloadFolder folder(home.Path());
    DownloadQueue queue;
    std::string url1 = OfLength("http://h/1", 20), url2 = OfLength("http://h/2", 35);
    std::string target1 = OfLength("/dl/1", 40), target2 = OfLength("/dl/2", 45);
    queue.Append(DownloadItem{url1, target1, DownloadState::Completed, 1000, 1000, 1});
    // DownloadItem takes the size before the done bytes, while the file stores done before size.
    // The unequal 0 and 7 make a mix-up of the two columns visible.
    queue.Append(DownloadItem{url2, target2, DownloadState::Pending, 0, 7, 0});

    Bytes expected;
    expected.Int(2).Int(20).Int(35).Text(url1).Text(url2);
    expected.Int(40).Int(45).Text(target1).Text(target2);
    expected.Int(1).Int(0);        // states
    expected.Int(1000).Int(7);     // done bytes
    expected.Int(1000).Int(0);     // sizes
    expected.Int(1).Int(0);        // resumable flags
    expected.Int(0);               // no folder setting
    std::vector<char> saved = Save(queue, folder);
    EXPECT_EQ(saved.size(), 196u);
    EXPECT_EQ(saved, expected.data);
}

// With no rows the columns vanish, leaving the count and the folder length: 8 bytes without a
// folder, and 13 more for the text of "/srv/download".
TEST(SaveQueue, EmptyQueueWithAndWithoutFolder) {
    TempDir home;
    DownloadFolder folder(home.Path());
    DownloadQueue queue;
    EXPECT_EQ(Save(queue, folder), Bytes().Int(0).Int(0).data);
    folder.SetRoot("/srv/download");
    EXPECT_EQ(Save(queue, folder), Bytes().Int(0).Int(13).Text("/srv/download").data);
}

// A transfer cannot still be running after a restart, so a running row is stored as
// PartiallyCompleted when it is resumable and as Pending when it is not. The other states are
// stored unchanged.
TEST(SaveQueue, RunningEntryIsStoredAsItWillResume) {
    TempDir home;
    DownloadFolder folder(home.Path());
    DownloadQueue queue;
    queue.Append(DownloadItem{"http://h/multi", "/dl/multi", DownloadState::InProgress, 9, 3, 1});
    queue.Append(DownloadItem{"http://h/single", "/dl/single", DownloadState::InProgress, 0, 3, 0});
    for (DownloadState state : {DownloadState::Pending, DownloadState::Completed,
                                DownloadState::PartiallyCompleted, DownloadState::Error}) {
        // The state's number goes into the URL because loading drops a row whose URL came before.
        // The shared target "/dl/s" does not cost any of these rows their place.
        queue.Append(DownloadItem{"http://h/s" + std::to_string(StoredNumber(state)), "/dl/s",
                                  state, 0, 0, 1});
    }
    std::vector<char> saved = Save(queue, folder);
    EXPECT_EQ(queue.State(0), DownloadState::InProgress);  // saving leaves memory alone

    // In the file itself (loading would map a stray running state the same way).
    DownloadQueue running;
    running.Append(DownloadItem{"http://h/m", "/d/m", DownloadState::InProgress, 9, 3, 1});
    running.Append(DownloadItem{"http://h/s", "/d/s", DownloadState::InProgress, 0, 3, 0});
    Bytes expected;
    expected.Int(2).Int(10).Int(10).Text("http://h/mhttp://h/s").Int(4).Int(4).Text("/d/m/d/s");
    expected.Int(StoredNumber(DownloadState::PartiallyCompleted))
        .Int(StoredNumber(DownloadState::Pending))
        .Int(3)
        .Int(3)
        .Int(9)
        .Int(0)
        .Int(1)
        .Int(0)
        .Int(0);
    EXPECT_EQ(Save(running, folder), expected.data);

    DownloadQueue loaded;
    DownloadFolder loadedFolder(home.Path());
    ASSERT_EQ(Load(saved, loaded, loadedFolder), 0);
    std::vector<DownloadState> states;
    for (const DownloadItem& row : loaded.Snapshot()) states.push_back(row.state);
    EXPECT_EQ(states, (std::vector<DownloadState>{
                          DownloadState::PartiallyCompleted, DownloadState::Pending,
                          DownloadState::Pending, DownloadState::Completed,
                          DownloadState::PartiallyCompleted, DownloadState::Error}));
}

TEST(LoadQueue, SaveThenLoadGivesTheSameQueueAndFolder) {
    TempDir home;
    std::string chosen = home.File("My Downloads");
    // The folder has to exist on disk, since loading falls back to the default for one that is
    // gone.
    ASSERT_EQ(mkdir(chosen.c_str(), 0755), 0);
    DownloadFolder folder(home.Path());
    folder.SetRoot(chosen);
    DownloadQueue queue;
    // 4000000000 is beyond a signed 32-bit integer but below 4294967296, so it fits the row's 32
    // bits only if they are read back as unsigned.
    queue.Append(DownloadItem{"http://h/a.zip", "/dl/a.zip", DownloadState::Completed, 4000000000u,
                              4000000000u, 1});
    queue.Append(DownloadItem{"ftp://h/B.tar", chosen + "/b.tar", DownloadState::Error, 0, 0, 0});
    // 999 bytes is the longest text that is stored; at 1000 the row is dropped. Done is above size
    // here, and the pair still has to come back unchanged.
    queue.Append(DownloadItem{OfLength("http://h/long", 999), OfLength("/dl/long", 999),
                              DownloadState::Pending, 1, 2, 0});
    std::vector<char> saved = Save(queue, folder);

    DownloadQueue loaded;
    DownloadFolder loadedFolder(home.Path());
    TraceCapture trace;
    ASSERT_EQ(Load(saved, loaded, loadedFolder), 0);
    auto before = queue.Snapshot();
    auto after = loaded.Snapshot();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(SameRow(before[i], after[i])) << i;
    // Ids are the process's own, not the file's: each loaded row gets a fresh one, and a second
    // load of the same file gives others again.
    DownloadQueue again;
    DownloadFolder againFolder(home.Path());
    ASSERT_EQ(Load(saved, again, againFolder), 0);
    std::set<EntryId> ids;
    for (const auto* rows : {&before, &after}) {
        for (const DownloadItem& row : *rows) ids.insert(row.id);
    }
    for (const DownloadItem& row : again.Snapshot()) ids.insert(row.id);
    // Three queues of three rows each must give nine different ids. Any id reused between the
    // saved queue and the two loads would make the set smaller.
    EXPECT_EQ(ids.size(), 3 * before.size());
    EXPECT_EQ(ids.count(EntryId{}), 0u);
    EXPECT_EQ(loadedFolder.Root(), chosen);
    EXPECT_TRUE(testing::FileExists(chosen + "/testfile.txt"));
    // The P line carries the folder named in the file and the L line the root in force after the
    // check. They agree here because the folder exists.
    EXPECT_TRUE(trace.Contains("\nP Download Folder " + chosen + "\nL Download Folder " + chosen));
}

// In hex these are 0x140000000 and 0x120000000: both have the high half 1, with the low halves
// 0x40000000 and 0x20000000 that LargeQueueRows writes.
constexpr uint64_t k5GiB = uint64_t{5} << 30;
constexpr uint64_t k4GiBAndAHalf = (uint64_t{9} << 29);

// Two rows with counts of 4 GiB and more, then one below: the rows keep the low halves, the
// block after the folder the high ones.
void FillLargeQueue(DownloadQueue& queue) {
    queue.Append(DownloadItem{"http://h/five.img", "/dl/five.img",
                              DownloadState::PartiallyCompleted, k5GiB, k4GiBAndAHalf, 1});
    // 0xffffffff is the largest size whose high half is 0, so this row sits right at the edge of
    // what 32 bits hold.
    queue.Append(
        DownloadItem{"http://h/small", "/dl/small", DownloadState::Pending, 0xffffffffu, 3, 1});
}

Bytes LargeQueueRows() {
    Bytes bytes;
    bytes.Int(2).Int(17).Int(14).Text("http://h/five.img").Text("http://h/small");
    bytes.Int(12).Int(9).Text("/dl/five.img").Text("/dl/small");
    bytes.Int(StoredNumber(DownloadState::PartiallyCompleted))
        .Int(StoredNumber(DownloadState::Pending));
    bytes.Int(0x20000000).Int(3);                           // done: low halves
    // The second size has all 32 bits set, which is -1 as a signed value. A reader that widened it
    // with its sign would get a huge 64-bit number.
    bytes.Int(0x40000000).Int(static_cast<int32_t>(0xffffffffu));  // sizes: low halves
    bytes.Int(1).Int(1);
    bytes.Int(0);  // default folder
    return bytes;
}

TEST(SaveQueue, CountsOf4GiBAndMoreKeepTheirHighHalvesInABlockAfterTheFolder) {
    TempDir home;
    DownloadFolder folder(home.Path());
    DownloadQueue queue;
    FillLargeQueue(queue);
    Bytes expected = LargeQueueRows();
    // After the tag come the row count, then the high halves of done and then those of the sizes,
    // in row order. Each pair is 1, 0 because only the first row reaches 4 GiB.
    expected.Text("SZ64").Int(2).Int(1).Int(0).Int(1).Int(0);
    const std::vector<char> saved = Save(queue, folder);
    EXPECT_EQ(saved, expected.data);

    DownloadQueue loaded;
    std::string root;
    ASSERT_EQ(Read(saved, loaded, root), 0);
    auto before = queue.Snapshot();
    auto after = loaded.Snapshot();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(SameRow(before[i], after[i])) << i;
}

// A block that does not belong to exactly these rows is left out; the rows themselves load as
// they would without it, and a dropped row does not shift the halves of the rows after it.
TEST(LoadQueue, HighHalvesApplyOnlyFromAWholeBlockForTheseRows) {
    // firstSize and firstDone are what the first row must show: the full counts when the block is
    // accepted, just the low halves when it is not.
    struct Case {
        const char* name;
        Bytes block;
        uint64_t firstSize;
        uint64_t firstDone;
    } cases[] = {
        {"no block", Bytes(), 0x40000000u, 0x20000000u},
        {"whole block", Bytes().Text("SZ64").Int(2).Int(1).Int(0).Int(1).Int(0), k5GiB, k4GiBAndAHalf},
        {"other tag", Bytes().Text("SZ65").Int(2).Int(1).Int(0).Int(1).Int(0), 0x40000000u, 0x20000000u},
        {"count of other rows", Bytes().Text("SZ64").Int(3).Int(1).Int(0).Int(0).Int(1).Int(0).Int(0),
         0x40000000u, 0x20000000u},
        {"cut short", Bytes().Text("SZ64").Int(2).Int(1).Int(0).Int(1), 0x40000000u, 0x20000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = LargeQueueRows();
        file.data.insert(file.data.end(), c.block.data.begin(), c.block.data.end());
        DownloadQueue loaded;
        std::string root;
        // A block that is refused is no error: the result stays 0 and the rows remain, because
        // everything up to the folder was read in full.
        EXPECT_EQ(Read(file.data, loaded, root), 0);
        ASSERT_EQ(loaded.Count(), 2);
        EXPECT_EQ(loaded.Size(0), c.firstSize);
        EXPECT_EQ(loaded.Done(0), c.firstDone);
        EXPECT_EQ(loaded.Size(1), 0xffffffffu);
    }

    // The first row's URL is not stored; the second still gets its own high halves.
    Bytes file;
    // A URL length of 0 stands for a row without a stored URL. Its target, state and counts are
    // still in the file and must be read past to keep the columns aligned.
    file.Int(2).Int(0).Int(13).Text("http://h/big2");
    file.Int(12).Int(9).Text("/dl/five.img").Text("/dl/big2x");
    file.Int(StoredNumber(DownloadState::Pending))
        .Int(StoredNumber(DownloadState::PartiallyCompleted))
        .Int(0)
        .Int(5)
        .Int(0)
        .Int(0x40000000)
        .Int(0)
        .Int(1)
        .Int(0);
    // The halves are matched by row number in the file, not in the loaded queue. The 7s belong to
    // the dropped row; the kept one takes 0 for done, giving 5, and 1 for size, giving
    // 0x140000000, which is 5 GiB. This also fixes the order of the two columns.
    file.Text("SZ64").Int(2).Int(7).Int(0).Int(7).Int(1);
    DownloadQueue loaded;
    std::string root;
    EXPECT_EQ(Read(file.data, loaded, root), 0);
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_EQ(loaded.Url(0), "http://h/big2");
    EXPECT_EQ(loaded.Size(0), k5GiB);
    EXPECT_EQ(loaded.Done(0), 5u);
}

TEST(LoadQueue, FolderThatIsGoneFallsBackToTheDefault) {
    TempDir home;
    DownloadFolder folder(home.Path());
    std::string gone = home.File("unplugged");
    DownloadQueue queue;
    TraceCapture trace;
    // A missing folder does not fail the load. The result is 0, the root is left empty, and the
    // empty root stands for the Download folder below home.
    ASSERT_EQ(Load(Bytes().Int(0).Int(static_cast<int32_t>(gone.size())).Text(gone).data, queue, folder), 0);
    EXPECT_EQ(folder.Root(), "");
    EXPECT_EQ(folder.GetDownloadFolder(), home.Path() + "/Download");
    EXPECT_TRUE(trace.Contains("\nP Download Folder " + gone + "\nL Download Folder "));
    EXPECT_FALSE(testing::FileExists(gone));  // the check creates no folder
}

TEST(LoadQueue, TextsTooLongToStoreDropTheirRow) {
    TempDir home;
    DownloadFolder folder(home.Path());
    DownloadQueue queue;
    // One row has a URL one byte too long and another a target one byte too long; either is enough
    // to drop the whole row, while the row between them keeps its own state.
    queue.Append(DownloadItem{OfLength("http://h/", 1000), "/dl/x", DownloadState::Pending});
    queue.Append(DownloadItem{"http://h/kept", "/dl/kept", DownloadState::Completed});
    queue.Append(DownloadItem{"http://h/t", OfLength("/dl/", 1000), DownloadState::Pending});
    DownloadQueue loaded;
    ASSERT_EQ(Load(Save(queue, folder), loaded, folder), 0);
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_EQ(loaded.Url(0), "http://h/kept");
    EXPECT_EQ(loaded.State(0), DownloadState::Completed);
}

// Every prefix of a good file loads without harm: equal columns, and only rows that were saved.
TEST(LoadQueue, TruncatedFilesKeepOnlyCompleteRows) {
    TempDir home;
    DownloadFolder folder(home.Path());
    // With a folder set, the file ends in the folder's text, so the loop also cuts inside that
    // text and not only inside the rows.
    folder.SetRoot(home.Path());
    DownloadQueue queue;
    for (int i = 0; i < 3; ++i) {
        // Error and a resumable flag of 1 are both stored as something other than 0, so a row
        // completed with zeros for its missing columns would fail the comparison.
        queue.Append(DownloadItem{"http://h/" + std::to_string(i), "/dl/" + std::to_string(i),
                                  DownloadState::Error, static_cast<uint32_t>(i),
                                  static_cast<uint32_t>(i), 1});
    }
    std::vector<char> saved = Save(queue, folder);
    auto original = queue.Snapshot();
    for (size_t n = 0; n < saved.size(); ++n) {
        SCOPED_TRACE(n);
        DownloadQueue loaded;
        std::string root = "stale";
        // Each shorter prefix must be reported as 1, even when just the last byte of the folder is
        // missing. The stale root has to be cleared then, not left or filled with part of the
        // path.
        EXPECT_EQ(Read(std::vector<char>(saved.begin(), saved.begin() + static_cast<long>(n)), loaded, root), 1);
        EXPECT_TRUE(ColumnsEqual(loaded));
        EXPECT_EQ(root, "");
        auto rows = loaded.Snapshot();
        ASSERT_LE(rows.size(), original.size());
        // Comparing index by index means that the rows which survive must be the first ones saved,
        // in their order.
        for (size_t i = 0; i < rows.size(); ++i) EXPECT_TRUE(SameRow(rows[i], original[i]));
    }
    DownloadQueue loaded;
    std::string root;
    EXPECT_EQ(Read(saved, loaded, root), 0);
    EXPECT_EQ(loaded.Count(), 3);
    EXPECT_EQ(root, home.Path());
}

TEST(LoadQueue, HostileFilesLoadSafely) {
    struct Case {
        const char* name;
        std::vector<char> bytes;
        int result;
        std::vector<std::string> urls;
        std::vector<DownloadState> states;
        std::string root;
    };
    // Builds a file with a single row up to and including its resumable flag, with done and size
    // 0. The folder length is left to the caller, so the cases can end the file properly or spoil
    // its end.
    auto oneRow = [](int32_t urlLength, const std::string& url, int32_t state, int32_t resumable) {
        Bytes b;
        b.Int(1).Int(urlLength).Text(url).Int(4).Text("/d/t");
        b.Int(state).Int(0).Int(0).Int(resumable);
        return b;
    };
    // Result 0 means the file could be followed to its end, even if rows were dropped or states
    // replaced; 1 means that it ran out or gave an impossible folder length. Lengths of -1 and
    // 1000 announce no text, so reading goes on directly with the targets, whereas 900 is a
    // permitted length whose bytes are missing. When only the folder is bad, the row read before
    // it is kept. The explicit sizes 8 and 3 keep the NUL inside the strings, which would
    // otherwise end there.
    std::vector<Case> cases = {
        {"negative count, folder still read",
         Bytes().Int(-5).Int(2).Text("/x").data,
         0,
         {},
         {},
         "/x"},
        {"huge count, little data", Bytes().Int(INT32_MAX).Int(3).data, 1, {}, {}, ""},
        {"negative url length", oneRow(-1, "", 0, 0).Int(0).data, 0, {}, {}, ""},
        {"url length beyond the limit", oneRow(1000, "", 0, 0).Int(0).data, 0, {}, {}, ""},
        {"url length past the end", Bytes().Int(1).Int(900).Text("http://h/").data, 1, {}, {}, ""},
        {"unknown state",
         oneRow(8, "http://a", 77, 0).Int(0).data,
         0,
         {"http://a"},
         {DownloadState::Pending},
         ""},
        {"negative state",
         oneRow(8, "http://a", -3, 0).Int(0).data,
         0,
         {"http://a"},
         {DownloadState::Pending},
         ""},
        {"running state, resumable",
         oneRow(8, "http://a", StoredNumber(DownloadState::InProgress), 5).Int(0).data,
         0,
         {"http://a"},
         {DownloadState::PartiallyCompleted},
         ""},
        {"url holding a NUL",
         oneRow(8, std::string("http:\0/a", 8), 0, 0).Int(0).data,
         0,
         {},
         {},
         ""},
        {"folder length negative",
         oneRow(8, "http://a", 1, 0).Int(-1).data,
         1,
         {"http://a"},
         {DownloadState::Completed},
         ""},
        {"folder length no path can have",
         oneRow(8, "http://a", 1, 0).Int(PATH_MAX).data,
         1,
         {"http://a"},
         {DownloadState::Completed},
         ""},
        {"folder length past the end",
         oneRow(8, "http://a", 1, 0).Int(200).Text("/x").data,
         1,
         {"http://a"},
         {DownloadState::Completed},
         ""},
        {"folder holding a NUL",
         Bytes().Int(0).Int(3).Text(std::string("/\0x", 3)).data,
         0,
         {},
         {},
         ""},
    };
    // Two rows with the same URL: the second is dropped.
    Bytes twice;
    // The states are 1 and 3, so the expected Completed shows that it is the first of the two rows
    // that stays.
    twice.Int(2).Int(8).Int(8).Text("http://a").Text("http://a").Int(4).Int(4).Text("/d/1").Text("/d/2");
    twice.Int(1).Int(3).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Int(0);
    cases.push_back({"repeated url", twice.data, 0, {"http://a"}, {DownloadState::Completed}, ""});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadQueue queue;
        // Starting from a stale text proves that the reader sets root itself in every case,
        // including those that fail.
        std::string root = "stale";
        EXPECT_EQ(Read(c.bytes, queue, root), c.result);
        EXPECT_TRUE(ColumnsEqual(queue));
        std::vector<std::string> urls;
        std::vector<DownloadState> states;
        for (const DownloadItem& row : queue.Snapshot()) {
            urls.push_back(row.url);
            states.push_back(row.state);
        }
        EXPECT_EQ(urls, c.urls);
        EXPECT_EQ(states, c.states);
        EXPECT_EQ(root, c.root);
    }
}

TEST(LoadQueue, RandomBytesLoadSafely) {
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        std::vector<char> bytes = testing::MakeBytes(seed * 7 % 600, seed);
        // Small counts and lengths make the reader go deep into the file.
        if (bytes.size() >= 8) {
            // The count is stored lowest byte first, so clearing the other three bytes leaves 0 to
            // 4 rows: seed 7 gives 49 bytes that claim 2 rows.
            bytes[0] = static_cast<char>(seed % 5);
            bytes[1] = bytes[2] = bytes[3] = 0;
        }
        DownloadQueue queue;
        std::string root;
        // The result is ignored because random bytes may or may not form a complete file. What
        // must hold either way is equal columns and a bounded number of rows.
        Read(bytes, queue, root);
        EXPECT_TRUE(ColumnsEqual(queue)) << seed;
        EXPECT_LE(queue.Count(), kMaxQueueEntries);
    }
}

TEST(QueueFile, SaveReplacesTheFileWholeOrNotAtAll) {
    TempDir home;
    DownloadFolder folder(home.Path());
    std::string path = QueueFilePath(folder);
    EXPECT_EQ(path, home.Path() + "/savedata.dat");
    DownloadQueue queue;
    queue.Append(DownloadItem{"http://h/a.zip", "/dl/a.zip", DownloadState::Completed, 5, 5, 1});
    ASSERT_TRUE(SaveQueueFile(path, queue, folder));
    std::vector<char> first = testing::ReadFile(path);
    EXPECT_EQ(first, Save(queue, folder));
    // The listing shows that no temporary file is left beside the queue file after a successful
    // save.
    EXPECT_EQ(testing::ListFolder(home.Path()), (std::vector<std::string>{"savedata.dat"}));

    // The temporary cannot be written: the old file stays as it was.
    queue.Append(DownloadItem{"http://h/b.zip", "/dl/b.zip"});
    // A directory under the temporary's name cannot be opened for writing, so the save fails
    // before it touches the old file. It must be removed again for the next save to work.
    ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0755), 0);
    EXPECT_FALSE(SaveQueueFile(path, queue, folder));
    EXPECT_EQ(testing::ReadFile(path), first);
    rmdir((path + ".tmp").c_str());

    ASSERT_TRUE(SaveQueueFile(path, queue, folder));
    DownloadQueue loaded;
    DownloadFolder loadedFolder(home.Path());
    EXPECT_EQ(LoadQueueFile(path, loaded, loadedFolder), 0);
    EXPECT_EQ(loaded.Count(), 2);

    DownloadQueue untouched;
    // A file that does not exist is reported as 1, like one that is cut short, and the queue stays
    // empty.
    EXPECT_EQ(LoadQueueFile(home.File("missing.dat"), untouched, loadedFolder), 1);
    EXPECT_EQ(untouched.Count(), 0);
}

}  // namespace
}  // namespace tolvane
