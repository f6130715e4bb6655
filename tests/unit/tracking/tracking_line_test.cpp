// The tracking file of a part, its data file and their behaviour when the process dies.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/unit/tracking/tracking_fixture.h"
#include "tracking/data_file.h"
#include "tracking/tracking_line.h"

namespace tolvane::testing {
namespace {

// Pads on the left to 20 columns. The widest value used, INT64_MIN, is 19 digits and a sign, so it
// fits with no padding; longer text would wrap the unsigned subtraction.
std::string Field(const std::string& number) { return std::string(20 - number.size(), ' ') + number; }

// Three fields of 20, two commas and the line end give 60 + 2 + 2 = 64 bytes, whatever the numbers
// are.
std::string Line(const std::string& a, const std::string& b, const std::string& c) {
    return Field(a) + "," + Field(b) + "," + Field(c) + "\r\n";
}

// Rewrites one open file with values of very different widths and compares the whole content each
// time, so both a changed length and a leftover digit would show.
TEST(TrackingLine, StaysSixtyFourBytesAndLeavesNoDigitsOfALongerLine) {
    TempDir dir;
    const std::string path = dir.File("p0.ini");
    std::unique_ptr<TrackingFile> file(OpenTrackingFile(path));
    ASSERT_TRUE(file);

    struct Write {
        int64_t startload, endload;
        int64_t bytesDone;
        std::string expected;
    };
    // The order matters: a short line follows a long one, as when 7 replaces 1234567890. The
    // values past 32 bits, such as 2^32 + 5 = 4294967301, would come out cut if a field were
    // narrowed on the way.
    const Write writes[] = {
        {0, 2147483646, 1234567890, Line("0", "2147483646", "1234567890")},
        {0, 9, 7, Line("0", "9", "7")},
        {-5, 9, 0, Line("-5", "9", "0")},
        {10, 19, int64_t{1} << 31, Line("10", "19", "2147483648")},
        {4831838208, 5368709119, (int64_t{1} << 32) + 5,
         Line("4831838208", "5368709119", "4294967301")},
        {INT64_MIN, INT64_MAX, INT64_MAX,
         Line("-9223372036854775808", "9223372036854775807", "9223372036854775807")},
        {10, 19, 3, Line("10", "19", "3")},
    };
    for (const Write& w : writes) {
        WriteTrackingLine(file.get(), w.startload, w.endload, w.bytesDone);
        // Read while the stream is still open, so each line has to reach the file without waiting
        // for a close.
        EXPECT_EQ(ReadText(path), w.expected) << w.bytesDone;
    }
    file.reset();
    EXPECT_EQ(ReadText(path), Line("10", "19", "3"));
}

// A part whose tracking file could not be opened still runs: the rewrite is skipped.
TEST(TrackingLine, NoStreamIsSkipped) {
    TempDir dir;
    const std::string path = dir.File("p0.ini");
    std::unique_ptr<TrackingFile> file(OpenTrackingFile(path));
    ASSERT_TRUE(file);
    WriteTrackingLine(file.get(), 0, 9, 4);
    // A null stream counts as success (0), and the line already in the file must stay as it was.
    EXPECT_EQ(WriteTrackingLine(nullptr, 0, 9, 6), 0);
    EXPECT_EQ(ReadText(path), Line("0", "9", "4"));
    WriteTrackingLine(file.get(), 0, 9, 6);
    EXPECT_EQ(ReadText(path), Line("0", "9", "6"));
}

TEST(TrackingLine, OpeningSetsTheFileToOneLine) {
    TempDir dir;
    const std::string line = Line("0", "9", "5");
    struct Case {
        const char* name;
        bool exists;
        std::string before;
        std::string after;
    };
    // Each case ends at 64 bytes: "abc" gets 61 zeros, and the four bytes of "tail" are cut off.
    const Case cases[] = {
        {"new file: zero bytes, which hold no line", false, "", std::string(64, '\0')},
        {"existing line is kept", true, line, line},
        {"short file is padded with zeros", true, "abc", "abc" + std::string(61, '\0')},
        {"long file loses its tail", true, line + "tail", line},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File("p.ini");
        // The cases share one path, so the file of the case before has to go or a "new file" would
        // not be new.
        unlink(path.c_str());
        if (c.exists) WriteFile(path, c.before);
        std::unique_ptr<TrackingFile> file(OpenTrackingFile(path));
        ASSERT_TRUE(file) << c.name;
        // No line has been written yet, so the length seen here was set by the opening alone.
        EXPECT_EQ(ReadText(path), c.after) << c.name;
    }
    // A missing folder is not created for the file, and a folder at the path itself is refused.
    EXPECT_EQ(OpenTrackingFile(dir.File("missing/p.ini")), nullptr);
    EXPECT_EQ(OpenTrackingFile(dir.Path()), nullptr);
}

// A worker killed between chunks must leave a line that never counts more than the data file
// holds, and that counts everything written before the last line.
TEST(TrackingLine, SurvivesTheProcessBeingKilled) {
    TempDir dir;
    const std::string dataPath = dir.File("p3");
    const std::vector<char> chunk = MakeBytes(1000, 3);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FILE* data = OpenDataFile(dataPath);
        TrackingFile* line = OpenTrackingFile(dataPath + ".ini");
        // The child leaves through _exit, so it neither runs the test program's exit handlers nor
        // flushes output buffers copied by fork. Code 2 then fails the parent's signal check,
        // which prints the status.
        if (!data || !line) _exit(2);
        // Data goes first and the line second, in the order a worker needs. The counts run 1000,
        // 2000, 3000 in a range of 9970 bytes, so the part is still unfinished when the process
        // dies.
        for (int k = 1; k <= 3; ++k) {
            fwrite(chunk.data(), 1, chunk.size(), data);
            WriteTrackingLine(line, 30, 9999, 1000 * k);
        }
        // SIGKILL cannot be caught, so no stream is flushed or closed on the way out; the parent
        // sees only what had already reached the kernel.
        raise(SIGKILL);
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    std::vector<char> expected;
    for (int k = 0; k < 3; ++k) expected.insert(expected.end(), chunk.begin(), chunk.end());
    EXPECT_EQ(ReadFile(dataPath), expected);
    EXPECT_EQ(ReadText(dataPath + ".ini"), Line("30", "9999", "3000"));
}

TEST(DataFile, KeepsExistingBytesAndWritesThroughAtOnce) {
    TempDir dir;
    const std::string path = dir.File("p1");
    WriteFile(path, std::string("abcdef"));
    FILE* file = OpenDataFile(path);
    ASSERT_NE(file, nullptr);
    // Offset 3 puts "XY" over "de"; the "f" behind it shows that the file was not truncated.
    ASSERT_EQ(fseek(file, 3, SEEK_SET), 0);
    ASSERT_EQ(fwrite("XY", 1, 2, file), 2u);
    // Seen on disk before any flush or close.
    EXPECT_EQ(ReadText(path), "abcXYf");
    fclose(file);

    FILE* created = OpenDataFile(dir.File("p2"));
    ASSERT_NE(created, nullptr);
    fclose(created);
    EXPECT_TRUE(FileExists(dir.File("p2")));
    EXPECT_EQ(OpenDataFile(dir.File("missing/p3")), nullptr);
}

TEST(DataFile, LengthIsSixtyFourBitAndZeroForWhatIsNoFile) {
    TempDir dir;
    WriteFile(dir.File("small"), MakeBytes(83));
    EXPECT_EQ(GetFileLength(dir.File("small")), 83u);
    EXPECT_EQ(GetFileLength(dir.File("missing")), 0u);
    EXPECT_EQ(GetFileLength(dir.Path()), 0u);

    // Truncating upwards makes a sparse file, so more than 4 GiB needs hardly any disk space. A
    // length kept in 32 bits would read as 7 here.
    const std::string big = dir.File("sparse");
    WriteFile(big, std::string());
    ASSERT_EQ(truncate(big.c_str(), (off_t{1} << 32) + 7), 0);
    EXPECT_EQ(GetFileLength(big), (uint64_t{1} << 32) + 7);

    // Nobody writes to this pipe, so a plain blocking open for reading would hang the test instead
    // of returning 0.
    ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
    EXPECT_EQ(GetFileLength(dir.File("pipe")), 0u);
}

}  // namespace
}  // namespace tolvane::testing
