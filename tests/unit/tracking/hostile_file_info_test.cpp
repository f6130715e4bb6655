// File-information files that no attempt of ours wrote: damaged, cut short, or naming files
// outside the target's tracking set. The check must end in a verdict and touch nothing else.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "platform/trace.h"
#include "tests/unit/tracking/tracking_fixture.h"
#include "tracking/resume_check.h"

namespace tolvane::testing {
namespace {

// Overwrites four bytes in place, so the length of the file and the offsets of all that follows
// stay as they were.
void SetWord(std::string& bytes, size_t offset, int32_t value) {
    std::string word;
    AppendInt32LE(word, value);
    bytes.replace(offset, 4, word);
}

// A neighbour the check has no business with: a complete part set of another download and a
// file in the parent folder.
struct Neighbours {
    // Build it after the fixture's own files and before the check. It adds a folder "other" and
    // g.bin files inside the fixture's folder, plus one file next to that folder, then records all
    // their contents for later comparison.
    explicit Neighbours(TrackingFixture& fx) : other(fx.folder + "/other") {
        std::filesystem::create_directory(other);
        for (int i = 0; i < kPartCount; ++i) {
            WriteFile(other + "/f.bin" + std::to_string(i), fx.remote);
            WriteFile(fx.folder + "/g.bin" + std::to_string(i), fx.remote);
            auto line = FormatTrackingLine(PlannedStart(i), PlannedEnd(i), 10);
            WriteFile(other + "/f.bin" + std::to_string(i) + ".ini", std::string(line.begin(), line.end()));
            WriteFile(fx.folder + "/g.bin" + std::to_string(i) + ".ini", std::string(line.begin(), line.end()));
        }
        // For a fixture folder /tmp/abc this is /tmp/abc-outside, the very file that the climbing
        // path in a later test resolves to.
        outside = std::filesystem::path(fx.folder).parent_path().string() + "/" +
                  std::filesystem::path(fx.folder).filename().string() + "-outside";
        WriteFile(outside, std::string("keep"));
        // Has to be the last step, since it can only record files that already exist.
        snapshot = Snapshot(fx);
    }
    // The file lies beside the fixture's folder, not in it, so it is removed here.
    ~Neighbours() { std::remove(outside.c_str()); }

    // Pairs names with contents, so a changed file is noticed as well as a deleted one. From the
    // fixture's folder only names that begin with g.bin are taken; the f.bin files belong to the
    // download under test and may rightly go.
    std::vector<std::pair<std::string, std::string>> Snapshot(const TrackingFixture& fx) const {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& name : ListFolder(other)) files.emplace_back(name, ReadText(other + "/" + name));
        for (const auto& name : ListFolder(fx.folder)) {
            if (name.rfind("g.bin", 0) == 0) files.emplace_back(name, ReadText(fx.folder + "/" + name));
        }
        files.emplace_back(outside, ReadText(outside));
        return files;
    }

    std::string other;
    std::string outside;
    std::vector<std::pair<std::string, std::string>> snapshot;
};

TEST(HostileFileInfo, BadLengthsEndInAFullRestartThatStaysAtHome) {
    struct Case {
        const char* name;
        // Counted from the start of the file: the part lengths begin at 224 with four bytes each,
        // so part 5 is at 224 + 20.
        size_t offset;
        int32_t value;
        const char* trace;
    };
    // INT32_MIN has the bit pattern of 2^31, a length that turns negative when read as a signed
    // word. Lengths of 0, 513 and below zero are all refused, each with the message for its own
    // field.
    const Case cases[] = {
        {"URL length 0", 0, 0, "\nInvalid URL or File Length"},
        {"URL length 513", 0, 513, "\nInvalid URL or File Length"},
        {"URL length 2^31", 0, INT32_MIN, "\nInvalid URL or File Length"},
        {"URL length -1", 0, -1, "\nInvalid URL or File Length"},
        {"target length 0", 4, 0, "\nInvalid URL or File Length"},
        {"target length 2^31", 4, INT32_MIN, "\nInvalid URL or File Length"},
        {"part 5 length 0", 224 + 20, 0, "\nInvalid Partial File Length (5)"},
        {"part 5 length 513", 224 + 20, 513, "\nInvalid Partial File Length (5)"},
        {"part 5 length 2^31", 224 + 20, INT32_MIN, "\nInvalid Partial File Length (5)"},
        {"part 5 length -7", 224 + 20, -7, "\nInvalid Partial File Length (5)"},
        {"reserved word -1", 16, -1, "\nInvalid Resumption File"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackingFixture fx;
        // With all parts complete on disk, the undamaged record would give AllPartsCompleted, so
        // the restart can come only from the one changed word.
        fx.CompleteAll();
        Neighbours neighbours(fx);
        // The damage is done to the encoded bytes, so the texts stay intact and only the length
        // word disagrees with them.
        std::string bytes = EncodeFileInfo(fx.PlannedInfo());
        SetWord(bytes, c.offset, c.value);
        WriteFile(fx.InfoPath(), bytes);
        fx.MarkOwn(fx.InfoPath());  // damaged, but written by this download

        TraceCapture trace;
        PartStatus statuses[kPartCount];
        EXPECT_EQ(ResumeCheck(fx.target, fx.url, fx.parts, kRemoteSize, statuses), FullError);
        EXPECT_EQ(trace.Text(), std::string("\nFile size match!") + c.trace + "\n isResume = 2\n FULL ERROR");
        EXPECT_EQ(neighbours.Snapshot(fx), neighbours.snapshot);
        // A full restart does delete the download's own parts, which shows that the untouched
        // neighbours were not spared merely because nothing was deleted.
        EXPECT_FALSE(FileExists(fx.DataPath(0)));
    }
}

// Cuts the file at each length from 0 to one byte short, so the cut falls within each header word
// and each text in turn.
TEST(HostileFileInfo, EveryShortenedFileIsUnusable) {
    TrackingFixture fx;
    fx.CompleteAll();
    const std::string whole = EncodeFileInfo(fx.PlannedInfo());
    // Taken once for all rounds, because each round rewrites the file information under the same
    // name.
    const auto before = fx.Names(true, AllParts());
    for (size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        WriteFile(fx.InfoPath(), whole.substr(0, length));
        TraceCapture trace;
        PartStatus statuses[kPartCount];
        EXPECT_EQ(ReadFileInfo(fx.target, fx.url, fx.parts, kRemoteSize, statuses), FullError);
        const std::string text = trace.Text();
        // The last occurrence must reach exactly to the end of the trace, so this message closes
        // it; earlier messages may stand before it.
        EXPECT_EQ(text.size() - text.rfind("\nInvalid Resumption File"), strlen("\nInvalid Resumption File"))
            << text;
        // ReadFileInfo only judges. Unlike ResumeCheck, it leaves the parts on disk even when the
        // verdict is FullError.
        EXPECT_EQ(fx.Listing(), before);
    }
    // The whole file is fine.
    WriteFile(fx.InfoPath(), whole);
    // The counter-check: the same bytes uncut are accepted, so the failures above come from the
    // cut and not from the setup.
    PartStatus statuses[kPartCount];
    EXPECT_EQ(ReadFileInfo(fx.target, fx.url, fx.parts, kRemoteSize, statuses), AllPartsCompleted);
}

// A stored part path other than the target's own part file is never measured, resumed or
// deleted: the file is not this target's, and the download starts afresh.
TEST(HostileFileInfo, PartPathsOutsideTheTrackingSetAreRefused) {
    struct Case {
        const char* name;
        // A function and not a string, because most of these paths contain the fixture's folder,
        // which exists only once the loop has made the fixture.
        std::function<std::string(const TrackingFixture&)> path;
    };
    // The stored text must equal the part's own path exactly. The detour through other/.. leads to
    // the right file and is still refused, and so is the same name in capitals.
    const Case cases[] = {
        {"same name in another folder", [](const TrackingFixture& fx) { return fx.folder + "/other/f.bin3"; }},
        {"climbing out with ..",
         [](const TrackingFixture& fx) {
             // Climbs out of other and then out of the fixture's folder, ending at the outside
             // file. Neighbours has created other, so the path does resolve and a check that
             // followed it would reach a real file.
             return fx.folder + "/other/../../" + std::filesystem::path(fx.folder).filename().string() +
                    "-outside";
         }},
        {"another download's part", [](const TrackingFixture& fx) { return fx.folder + "/g.bin3"; }},
        {"system file", [](const TrackingFixture&) { return std::string("/etc/passwd"); }},
        {"relative name", [](const TrackingFixture&) { return std::string("f.bin3"); }},
        {"own part in other letter case", [](const TrackingFixture& fx) { return fx.folder + "/F.BIN3"; }},
        {"own part through a detour",
         [](const TrackingFixture& fx) { return fx.folder + "/other/../f.bin3"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackingFixture fx;
        fx.CompleteAll();
        Neighbours neighbours(fx);
        // Only part 3 is altered, so the index in the expected trace must be 3 although parts 0 to
        // 2 are in order.
        fx.WriteInfo([&](FileInfoRecord& r) { r.partPaths[3] = c.path(fx); });

        TraceCapture trace;
        PartStatus statuses[kPartCount];
        EXPECT_EQ(ResumeCheck(fx.target, fx.url, fx.parts, kRemoteSize, statuses), FullError);
        // Every stored path is checked before any part file is measured.
        EXPECT_EQ(trace.Text(),
                  "\nFile size match!\nInvalid Partial File Path (3)\n isResume = 2\n FULL ERROR");
        EXPECT_EQ(neighbours.Snapshot(fx), neighbours.snapshot);
        for (int i = 0; i < kPartCount; ++i) {
            // The refused path must not stay in the records: part 3 gets its own path back, and
            // all eight start again from 0 bytes.
            EXPECT_EQ(fx.parts[i].path, fx.DataPath(i));
            EXPECT_EQ(fx.parts[i].bytesDone, 0);
            EXPECT_FALSE(FileExists(fx.DataPath(i)));
        }
    }
}

TEST(HostileFileInfo, IgnoredWordsMayHoldAnything) {
    TrackingFixture fx;
    fx.CompleteAll();
    fx.WriteInfo([](FileInfoRecord& r) {
        // The fill has to come before StoreRangeCount, which sets a word of this same block; the
        // other way round the count would end up as -1. The size words at 16 and 20 are not part
        // of the block, and there a -1 is refused.
        for (int32_t& word : r.reservedBlock) word = -1;
        StoreRangeCount(r, 0);  // the one reserved word that is read now
        r.target = "/somewhere/else";  // informative only
    });
    PartStatus statuses[kPartCount];
    EXPECT_EQ(ResumeCheck(fx.target, fx.url, fx.parts, kRemoteSize, statuses), AllPartsCompleted);
}

TEST(HostileFileInfo, AFolderInPlaceOfTheFileCountsAsNoFile) {
    TrackingFixture fx;
    std::filesystem::create_directory(fx.InfoPath());
    TraceCapture trace;
    PartStatus statuses[kPartCount];
    EXPECT_EQ(ReadFileInfo(fx.target, fx.url, fx.parts, kRemoteSize, statuses), FullError);
    // No message at all, whereas a file that is present but cut short ends with the one about an
    // invalid resumption file.
    EXPECT_EQ(trace.Text(), "");
}

}  // namespace
}  // namespace tolvane::testing
