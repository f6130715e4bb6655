// The verdicts of the resume check and what each leaves on disk.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "platform/origin_attribute.h"
#include "platform/trace.h"
#include "tests/unit/tracking/tracking_fixture.h"
#include "tracking/resume_check.h"

namespace tolvane::testing {
namespace {

using Statuses = std::array<int32_t, kPartCount>;
using Counts = std::array<int64_t, kPartCount>;

// Each format passed in must hold exactly four %d, because nothing checks the arguments against a
// format chosen at run time. The longest one takes at most 75 characters with four full-width
// numbers, so 128 bytes never cut it short.
std::string Format(const char* format, int a, int b, int c, int d) {
    char text[128];
    snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

// What the check of part i says for a data file of `length` bytes and a line counting `done`.
std::string PartOk(int i, size_t length, int32_t done) {
    // The choice looks at the data length alone, not at the line's count. Part 7 with 4 bytes and
    // a count of 13 gives "OK 4 13 70 82". Where a range's data is whole but its line is behind,
    // the check leaves out "(Completed)", so those rows spell their text out instead of calling
    // PartOk.
    const char* format = length >= PlannedLength(i) ? "\nPart length OK (Completed) %d %d %d %d"
                                                    : "\nPart length OK %d %d %d %d";
    return Format(format, static_cast<int>(length), done, PlannedStart(i), PlannedEnd(i));
}
std::string PartComplete(int i) {
    return PartOk(i, PlannedLength(i), static_cast<int32_t>(PlannedLength(i)));
}
std::string NoTrackingFile(const TrackingFixture& fx, int i) {
    return "\nPart INI file does not exist! " + fx.LinePath(i);
}
// Builds the end of the trace for the verdicts reached after the parts were looked at: the
// verdict's number, then one status line for each of the eight parts, then the closing phrase. A
// full error and an already completed download print no status lines, so their rows do without it.
std::string Tail(int32_t verdict, const Statuses& statuses, const char* last) {
    std::string text = "\n isResume = " + std::to_string(verdict);
    for (int32_t s : statuses) text += "\n partsStatus = " + std::to_string(s);
    return text + last;
}
// The 2 is written out, so renumbering the verdicts fails the rows that use this text. It is a
// plain pointer: wrap it in std::string before adding it to a literal, since two pointers cannot
// be added.
const char* const kFull = "\n isResume = 2\n FULL ERROR";

// With the fixture's plan this is 10 bytes for each of parts 0 to 6 and 13 for part 7, together
// the 83 bytes of the remote file.
Counts FullCounts() {
    Counts counts;
    for (int i = 0; i < kPartCount; ++i) counts[i] = static_cast<int64_t>(PlannedLength(i));
    return counts;
}
// The array comes in by value, so the caller's constant stays as it was and calls can be nested to
// change several parts, as in With(With(FullCounts(), 2, 0), 5, 0).
Counts With(Counts counts, int part, int64_t value) {
    counts[part] = value;
    return counts;
}
Statuses With(Statuses statuses, int part, int32_t value) {
    statuses[part] = value;
    return statuses;
}
constexpr Statuses kAllComplete = {4, 4, 4, 4, 4, 4, 4, 4};
// In rows that end in a full error or in an already completed download this only fills the column,
// because the test does not compare statuses there. In the partial error row with the deleted
// target it is a real expectation.
constexpr Statuses kAllUnverified = {1, 1, 1, 1, 1, 1, 1, 1};
constexpr Counts kNoCounts = {};

// Pads to exactly the length asked for: the prefix has 17 characters, so 512 gives 495 letters
// after it. The length must not be below 17, or the unsigned subtraction wraps to a huge count.
std::string LongUrl(size_t length) {
    std::string url = "http://127.0.0.1/";
    return url + std::string(length - url.size(), 'u');
}

struct ResumeCase {
    const char* name;
    // Returns void so that a row can use ASSERT macros. A failed one leaves only this function;
    // the test goes on and runs the check on whatever was set up so far.
    std::function<void(TrackingFixture&)> arrange;
    int32_t verdict;
    Statuses statuses;  // checked for the verdicts the caller reads them for (0 and 1)
    // Compared for every verdict, unlike the statuses: a check that starts afresh must also leave
    // no count behind in the parts.
    Counts bytesDone;
    std::function<std::string(const TrackingFixture&)> trace;
    std::function<std::vector<std::string>(const TrackingFixture&)> remaining;
    // Zero keeps the fixture's usual target. A part's data path is the target plus one digit, so a
    // target of 511 bytes gives part paths of 512.
    size_t targetLength = 0;
    size_t urlLength = 0;
};

std::vector<std::string> OnlyInfo(const TrackingFixture& fx) { return fx.Names(true, {}); }
std::vector<std::string> Everything(const TrackingFixture& fx) { return fx.Names(true, AllParts()); }

// The fixture is not used; the parameter is there so that the function fits the trace column as it
// stands.
std::string AllCompleteTrace(const TrackingFixture&) {
    std::string text = "\nFile size match!";
    for (int i = 0; i < kPartCount; ++i) text += PartComplete(i);
    return text + Tail(AllPartsCompleted, kAllComplete, "\n NO ERROR -- Completed");
}

// All rows that get past the size comparison begin with "File size match!", so the text after it
// shows which later check decided. Comparing the whole trace thus catches a row that reaches the
// right verdict for the wrong reason.
const ResumeCase kCases[] = {
    {"no file-information file",
     [](TrackingFixture& fx) { fx.CompleteAll(); },
     FullError, kAllUnverified, kNoCounts,
     [](const TrackingFixture&) { return std::string(kFull); }, OnlyInfo},
    {"remote size changed",
     [](TrackingFixture& fx) {
         // The parts are complete on purpose here and in the other rejected rows: OnlyInfo then
         // proves that a full error deletes even finished parts instead of merely finding none.
         fx.CompleteAll();
         fx.WriteInfo([](FileInfoRecord& r) { r.fileSize = kRemoteSize + 1; });
     },
     FullError, kAllUnverified, kNoCounts,
     [](const TrackingFixture&) { return "\nFile size does not match" + std::string(kFull); }, OnlyInfo},
    {"high size word set without the mark",
     [](TrackingFixture& fx) {
         fx.CompleteAll();
         // The fileSize field still equals the planned 83, so the size comparison passes and the
         // refusal has to come from the check behind it.
         fx.WriteInfo([](FileInfoRecord& r) { r.fileSizeHigh = 1; });
     },
     FullError, kAllUnverified, kNoCounts,
     [](const TrackingFixture&) {
         return "\nFile size match!\nInvalid Resumption File" + std::string(kFull);
     },
     OnlyInfo},
    {"unknown size mark",
     [](TrackingFixture& fx) {
         fx.CompleteAll();
         fx.WriteInfo([](FileInfoRecord& r) { r.sizeMark = -1; });
     },
     FullError, kAllUnverified, kNoCounts,
     [](const TrackingFixture&) {
         return "\nFile size match!\nInvalid Resumption File" + std::string(kFull);
     },
     OnlyInfo},
    {"URL of 512 bytes",
     [](TrackingFixture& fx) {
         fx.CompleteAll();
         fx.WriteInfo();
     },
     AllPartsCompleted, kAllComplete, FullCounts(), AllCompleteTrace, Everything, 0, 512},
    {"URL of 513 bytes",
     [](TrackingFixture& fx) {
         fx.CompleteAll();
         // The record holds the same overlong URL as the request, so a mismatch cannot be the
         // reason; the length alone is. Together with the row before, this pins the limit at 512
         // bytes inclusive.
         fx.WriteInfo();
     },
     FullError, kAllUnverified, kNoCounts,
     [](const TrackingFixture&) {
         return "\nFile size match!\nInvalid URL or File Length" + std::string(kFull);
     },
     OnlyInfo, 0, 513},
    {"part paths of 512 bytes",
     [](TrackingFixture& fx) {
         fx.CompleteAll();
         fx.WriteInfo();
     },
     AllPartsCompleted, kAllComplete, FullCounts(), AllCompleteTrace, Everything, 511},
    {"part paths of 513 bytes",
     [](TrackingFixture& fx) {
         fx.CompleteAll();
         fx.WriteInfo();
     },
     FullError, kAllUnverified, kNoCounts,
     [](const TrackingFixture&) {
         return "\nFile size match!\nInvalid Partial File Length (0)" + std::string(kFull);
     },
     OnlyInfo, 512},
    {"URL differing only in case",
     [](TrackingFixture& fx) {
         fx.CompleteAll();
         fx.WriteInfo([](FileInfoRecord& r) {
             // Changing case keeps the length, so the length check still passes and the comparison
             // itself must refuse. The cast to unsigned char is needed because toupper is
             // undefined for negative values other than EOF.
             for (char& c : r.url) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
         });
     },
     FullError, kAllUnverified, kNoCounts,
     [](const TrackingFixture&) {
         return "\nFile size match!\nURL does not match. Creating a new download session." +
                std::string(kFull);
     },
     OnlyInfo},
    {"completed, target at the planned length",
     [](TrackingFixture& fx) {
         // The target carries no completion mark here, so the answer has to come from the
         // completed flag together with the target's length, the "xlen 83" in the trace.
         WriteFile(fx.target, fx.remote);
         fx.WriteInfo([](FileInfoRecord& r) { r.completed = 1; });
     },
     AlreadyCompleted, kAllUnverified, kNoCounts,
     [](const TrackingFixture&) {
         return std::string("\nFile size match!\nxlen 83\nFile Download Already Completed !\n isResume = 8");
     },
     [](const TrackingFixture& fx) { return fx.Names(false, {}, true); }},
    // A crash between marking the file information completed and deleting the parts: the target
    // was on disk before the mark, so the leftovers go; a stranger's file at a part's name stays.
    {"completed, with parts left beside the target",
     [](TrackingFixture& fx) {
         WriteFile(fx.target, fx.remote);
         fx.CompletePart(2);
         fx.CompletePart(6);
         fx.WriteOldData(6, PlannedLength(6));
         fx.WriteInfo([](FileInfoRecord& r) { r.completed = 1; });
         // This must follow the writes above, since it replaces the origin on a file that has to
         // exist already. From here on the data file at part 6's name belongs to another URL,
         // while part 6's line file and all of part 2 are still this download's and must go.
         ASSERT_EQ(WriteOriginUrl(fx.DataPath(6), "http://127.0.0.1/other/f.bin6"), OriginStatus::Recorded);
     },
     AlreadyCompleted, kAllUnverified, kNoCounts,
     [](const TrackingFixture& fx) {
         return "\nFile size match!\nxlen 83\nFile Download Already Completed !\n isResume = 8"
                "\nLeft alone, not this download's: " + fx.DataPath(6);
     },
     [](const TrackingFixture& fx) {
         std::vector<std::string> names = fx.Names(false, {}, true);
         names.push_back(fx.Base() + "6");
         std::sort(names.begin(), names.end());
         return names;
     }},
    {"completed, target deleted by the user",
     [](TrackingFixture& fx) { fx.WriteInfo([](FileInfoRecord& r) { r.completed = 1; }); },
     PartialError, kAllUnverified, kNoCounts,
     [](const TrackingFixture& fx) {
         // The completed flag is not enough by itself: the missing target counts as length 0
         // against 83, and the check goes on to the parts. It finds none, which makes a partial
         // error, and the file information stays byte for byte, flag included.
         std::string text = "\nFile size match!\nxlen 0\nCompleted file size does not match!";
         for (int i = 0; i < kPartCount; ++i) text += NoTrackingFile(fx, i);
         return text + "\nUnable to verify Part 0." + Tail(PartialError, kAllUnverified, "\n PARTIAL ERROR");
     },
     OnlyInfo},
    // Only counted bytes are trusted: the part goes on from its line's count.
    {"data file longer than its line",
     [](TrackingFixture& fx) {
         fx.CompleteAll();
         fx.WriteLine(3, 5);
         fx.WriteData(3, 7);
         fx.WriteInfo();
     },
     Resume, With(kAllComplete, 3, PartResumable), With(FullCounts(), 3, 5),
     [](const TrackingFixture&) {
         std::string text = "\nFile size match!";
         // The range's room in the data file is whole; the line decides.
         for (int i = 0; i < kPartCount; ++i) text += i == 3 ? "\nPart length OK 10 5 30 39" : PartComplete(i);
         return text + Tail(Resume, With(kAllComplete, 3, PartResumable), "\n NO ERROR -- Resume");
     },
     Everything},
    {"data file longer than its range counts as exactly complete",
     [](TrackingFixture& fx) {
         fx.CompleteAll();
         // That is 15 bytes for a range of 10. Both the trace and the count are expected to say
         // 10, so the surplus neither spoils the part nor adds to its progress.
         fx.WriteData(3, PlannedLength(3) + 5);
         fx.WriteInfo();
     },
     AllPartsCompleted, kAllComplete, FullCounts(),
     [](const TrackingFixture&) {
         std::string text = "\nFile size match!";
         for (int i = 0; i < kPartCount; ++i) {
             text += PartComplete(i);
         }
         return text + Tail(AllPartsCompleted, kAllComplete, "\n NO ERROR -- Completed");
     },
     Everything},
    // The line vouches for the bytes the file still holds; the part goes on from there.
    {"data file ending inside a range's counted bytes",
     [](TrackingFixture& fx) {
         fx.CompleteAll();
         // Part 7 starts at 70, so the cut at 74 leaves it 4 of its 13 bytes and touches no other
         // part, its range being the last. Its line still counts 13; the smaller of the two
         // numbers, 4, is where it must go on.
         ASSERT_EQ(truncate(fx.SharedPath().c_str(), PlannedStart(7) + 4), 0);
         fx.WriteInfo();
     },
     Resume, With(kAllComplete, 7, PartResumable), With(FullCounts(), 7, 4),
     [](const TrackingFixture&) {
         std::string text = "\nFile size match!";
         for (int i = 0; i < kPartCount; ++i) text += i == 7 ? PartOk(7, 4, 13) : PartComplete(i);
         return text + Tail(Resume, With(kAllComplete, 7, PartResumable), "\n NO ERROR -- Resume");
     },
     Everything},
    {"data file exactly its range, line behind",
     [](TrackingFixture& fx) {
         fx.CompleteAll();
         // All 10 bytes are in the file but only 6 are counted, so the part goes on at offset 36
         // and fetches the last four again.
         fx.WriteLine(3, 6);
         fx.WriteInfo();
     },
     Resume, With(kAllComplete, 3, PartResumable), With(FullCounts(), 3, 6),
     [](const TrackingFixture&) {
         std::string text = "\nFile size match!";
         for (int i = 0; i < kPartCount; ++i) {
             text += i == 3 ? "\nPart length OK 10 6 30 39" : PartComplete(i);
         }
         return text + Tail(Resume, With(kAllComplete, 3, PartResumable), "\n NO ERROR -- Resume");
     },
     Everything},
    {"all eight complete",
     [](TrackingFixture& fx) {
         fx.CompleteAll();
         fx.WriteInfo();
     },
     AllPartsCompleted, kAllComplete, FullCounts(), AllCompleteTrace, Everything},
    {"parts 2 and 5 unverified",
     [](TrackingFixture& fx) {
         fx.CompleteAll();
         // Two ways for a part to be unverified: its line file is gone, or the file exists without
         // a complete line. The messages differ, but both must give status 1 and a count of 0.
         std::remove(fx.LinePath(2).c_str());
         WriteFile(fx.LinePath(5), std::string(64, '\0'));  // created, never written
         fx.WriteInfo();
     },
     PartialError, With(With(kAllComplete, 2, 1), 5, 1),
     With(With(FullCounts(), 2, 0), 5, 0),
     [](const TrackingFixture& fx) {
         std::string text = "\nFile size match!";
         for (int i = 0; i < kPartCount; ++i) {
             if (i == 2) {
                 text += NoTrackingFile(fx, 2);
             } else if (i == 5) {
                 text += "\nPart INI file has no complete line! " + fx.LinePath(5);
             } else {
                 text += PartComplete(i);
             }
         }
         // Only the first unverified part is named, though part 5 failed as well; the status lines
         // show both.
         return text + "\nUnable to verify Part 2." +
                Tail(PartialError, With(With(kAllComplete, 2, 1), 5, 1), "\n PARTIAL ERROR");
     },
     [](const TrackingFixture& fx) { return fx.Names(true, {0, 1, 3, 4, 6, 7}); }},
    {"range mismatch after an unverified part",
     [](TrackingFixture& fx) {
         fx.CompleteAll();
         std::remove(fx.LinePath(1).c_str());
         // The line is consistent in itself, 9 bytes counted for 41 to 49, so it first reports as
         // completed. The plan has part 4 starting at 40, and that mismatch turns the whole
         // attempt into a full error.
         fx.WriteLine(4, 41, 49, 9);
         fx.WriteInfo();
     },
     FullError, kAllUnverified, kNoCounts,
     [](const TrackingFixture& fx) {
         // The trace ends at part 4: the mismatch stops the loop, so nothing is said of parts 5 to
         // 7. It also outranks the unverified part 1, which alone would have been a partial error.
         return "\nFile size match!" + PartComplete(0) + NoTrackingFile(fx, 1) + PartComplete(2) +
                PartComplete(3) + "\nPart length OK (Completed) 9 9 41 49" +
                "\nStartLoad and Endload does not match" + kFull;
     },
     OnlyInfo},
};

TEST(ResumeCheck, TableOfEarlierAttempts) {
    for (const ResumeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fixture of its own, so files left by one row cannot change the verdict
        // of the next.
        TrackingFixture fx(c.targetLength, c.urlLength ? LongUrl(c.urlLength)
                                                       : std::string("http://127.0.0.1/files/f.bin"));
        c.arrange(fx);
        // Read after arrange and before the check, because the check may rewrite or remove this
        // file. The comparison at the end of the loop needs the bytes as the earlier attempt left
        // them.
        const std::string infoBefore = ReadText(fx.InfoPath());

        // Starts only now, so that nothing printed while arranging gets into the text, which is
        // compared as a whole.
        TraceCapture trace;
        PartStatus statuses[kPartCount];
        const int32_t verdict = ResumeCheck(fx.target, fx.url, fx.parts, kRemoteSize, statuses);

        EXPECT_EQ(verdict, c.verdict);
        if (verdict == Resume || verdict == PartialError || verdict == AllPartsCompleted) {
            for (int i = 0; i < kPartCount; ++i) EXPECT_EQ(statuses[i], c.statuses[i]) << "part " << i;
        }
        for (int i = 0; i < kPartCount; ++i) {
            EXPECT_EQ(fx.parts[i].bytesDone, c.bytesDone[i]) << "part " << i;
            // A path over the limit is expected to be left empty rather than cut short: a
            // shortened path would name some other file.
            const std::string planned =
                fx.DataPath(i).size() <= kLongestPartPath ? fx.DataPath(i) : std::string();
            EXPECT_EQ(fx.parts[i].path, planned) << "part " << i;
        }
        EXPECT_EQ(trace.Text(), c.trace(fx));
        EXPECT_EQ(fx.Listing(), c.remaining(fx));
        // The engine never plans parts whose paths do not fit the record (it falls back to one
        // connection), so the file written afresh is compared only where they fit.
        const bool pathsFit = fx.DataPath(0).size() <= kLongestPartPath;
        if (verdict == FullError && pathsFit) {
            EXPECT_EQ(ReadText(fx.InfoPath()), EncodeFileInfo(fx.PlannedInfo())) << "written afresh";
        } else if (verdict == FullError) {
            // The paths do not fit here, so the contents cannot be held against PlannedInfo; it is
            // only checked that a file is there.
            EXPECT_TRUE(testing::FileExists(fx.InfoPath()));
        } else if (verdict == AlreadyCompleted) {
            // An earlier build's record moves onto the target.
            CompletionMark mark;
            EXPECT_EQ(ReadCompletionMark(fx.target, mark), OriginStatus::Recorded);
            EXPECT_EQ(mark.size, kRemoteSize);
        } else {
            // Reached for a resume, a partial error and all parts completed: in these the check
            // only reads the file information.
            EXPECT_EQ(ReadText(fx.InfoPath()), infoBefore) << "left alone";
        }
    }
}

// The server's validator tells a replaced file of the same size from the one the parts came
// from; without a validator on either side there is nothing to tell, and old files have none.
TEST(ResumeCheck, ValidatorOfTheRemoteFile) {
    const uint64_t kOld = ValidatorHash("\"v1\"");
    const uint64_t kNew = ValidatorHash("\"v2\"");
    const struct {
        const char* name;
        uint64_t stored;
        uint64_t planned;
        int32_t verdict;
    } cases[] = {
        {"same validator", kOld, kOld, Resume},
        {"file written before validators were kept", 0, kNew, Resume},
        {"server gives none this time", kOld, 0, Resume},
        {"replaced file", kOld, kNew, FullError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackingFixture fx;
        fx.CompleteAll();
        fx.WriteData(5, 4);
        // One part is left at 4 counted bytes so that an accepted attempt ends in Resume. The
        // count of 4 checked below then shows that the progress was really taken over.
        fx.WriteLine(5, 4);
        // A stored or planned value of 0 means that side has no validator. Only two nonzero values
        // that differ may throw the parts away.
        fx.WriteInfo([&](FileInfoRecord& r) { StoreValidator(r, c.stored); });
        TraceCapture trace;
        PartStatus statuses[kPartCount];

        EXPECT_EQ(ResumeCheck(fx.target, fx.url, fx.parts, kRemoteSize, statuses, c.planned),
                  c.verdict);
        if (c.verdict == FullError) {
            EXPECT_EQ(trace.Text(), "\nFile size match!\nRemote file changed. Creating a new "
                                    "download session." + std::string(kFull));
            EXPECT_EQ(fx.Listing(), OnlyInfo(fx)) << "no byte of the old file is kept";
            FileInfoRecord fresh = fx.PlannedInfo();
            // The new record must carry the validator planned now, not the old one; otherwise the
            // next start would see a changed file again and discard its progress.
            StoreValidator(fresh, c.planned);
            EXPECT_EQ(ReadText(fx.InfoPath()), EncodeFileInfo(fresh));
        } else {
            EXPECT_EQ(fx.parts[5].bytesDone, 4);
            EXPECT_EQ(fx.Listing(), Everything(fx));
        }
    }
}

// The mark on the target answers first: a fitting one settles the download (leftovers of a crash
// go), one of another file starts it afresh whatever the file information says.
TEST(ResumeCheck, TheTargetsOwnMarkAnswersFirst) {
    const uint64_t kOld = ValidatorHash("\"v1\"");
    const uint64_t kNew = ValidatorHash("\"v2\"");
    const struct {
        const char* name;
        int64_t markedSize;
        uint64_t markedValidator;
        uint64_t planned;
        int32_t verdict;
    } cases[] = {
        {"fits", kRemoteSize, kOld, kOld, AlreadyCompleted},
        {"no validator then, one now", kRemoteSize, 0, kNew, AlreadyCompleted},
        {"another length", kRemoteSize + 1, kOld, kOld, FullError},
        {"another validator", kRemoteSize, kOld, kNew, FullError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackingFixture fx;
        WriteFile(fx.target, fx.remote);
        fx.MarkOwn(fx.target);
        const int fd = open(fx.target.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        // The mark is set directly, with values that may contradict the target's real 83 bytes: in
        // the third case it says 84 although the contents are right, and the mark must still
        // decide.
        ASSERT_EQ(WriteCompletionMark(fd, {c.markedSize, c.markedValidator}), OriginStatus::Recorded);
        close(fd);
        // Even a file information that says completed does not outrank a mark of another file.
        fx.CompletePart(3);
        fx.WriteInfo([](FileInfoRecord& r) { r.completed = 1; });
        PartStatus statuses[kPartCount];

        EXPECT_EQ(ResumeCheck(fx.target, fx.url, fx.parts, kRemoteSize, statuses, c.planned), c.verdict);
        if (c.verdict == AlreadyCompleted) {
            EXPECT_EQ(fx.Listing(), fx.Names(false, {}, true)) << "only the target stays";
        } else {
            EXPECT_EQ(fx.Listing(), fx.Names(true, {}, true));
            // The completed field takes bytes 12 to 15 of the record. The arranged file had 1
            // there, so four zero bytes prove that the record was written anew; left at 1, it
            // would claim a finished download at the next start.
            EXPECT_EQ(ReadText(fx.InfoPath()).substr(12, 4), std::string(4, '\0')) << "not completed";
        }
        // Holds for both outcomes: even when the download starts afresh, the check leaves the old
        // target's contents alone.
        EXPECT_EQ(ReadFile(fx.target), fx.remote);
    }
}

TEST(ResumeCheck, ValidatorHashIsStableAndNeverZeroForText) {
    // Zero is kept for "no validator", which is why the hash of a real one must differ from it;
    // otherwise a replaced file would pass as one that cannot be told apart.
    EXPECT_EQ(ValidatorHash(""), 0u);
    EXPECT_NE(ValidatorHash("\"a\""), 0u);
    EXPECT_EQ(ValidatorHash("\"a\""), ValidatorHash("\"a\""));
    EXPECT_NE(ValidatorHash("\"a\""), ValidatorHash("\"b\""));
    FileInfoRecord record;
    StoreValidator(record, 0x0123456789abcdefull);
    // The low half goes into the first word and the high half into the second. This low half has
    // its top bit set, so it is stored as a negative number, and reading it back must not extend
    // the sign, or the high half would come out as all ones.
    EXPECT_EQ(record.reservedBlock[0], static_cast<int32_t>(0x89abcdefu));
    EXPECT_EQ(record.reservedBlock[1], 0x01234567);
    EXPECT_EQ(StoredValidator(record), 0x0123456789abcdefull);
}

}  // namespace
}  // namespace tolvane::testing
