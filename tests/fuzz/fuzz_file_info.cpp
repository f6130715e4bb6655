// The file-information reader behind the resume check, fed arbitrary ".main.ini" bytes.
// Input: one byte choosing how an earlier attempt left the parts, then the file's content.
// Whatever the bytes, the check must end in a verdict, keep every record on its own part
// file, and leave everything outside the target's tracking set exactly as it was.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/origin_attribute.h"
#include "tests/fuzz/support/fuzz_sandbox.h"
#include "tracking/file_info.h"
#include "tracking/resume_check.h"
#include "tracking/tracking_line.h"
#include "tracking/tracking_paths.h"

using namespace tolvane;
using namespace tolvane::fuzzing;

namespace {

const std::string kTarget = "dl/t";
const std::string kUrl = "http://127.0.0.1/files/t.bin";
constexpr int32_t kSize = 83;

int32_t Start(int i) { return 10 * i; }
int32_t End(int i) { return i < kPartCount - 1 ? 10 * i + 9 : kSize - 1; }
size_t Length(int i) { return static_cast<size_t>(End(i) - Start(i) + 1); }

std::string Line(int i, int32_t done) {
    auto line = FormatTrackingLine(Start(i), End(i), done);
    return std::string(line.begin(), line.end());
}

// Every name of the download but the target itself, which must stay as it was: the file
// information, all twenty-four ranges' files and the lock.
std::set<std::string> TrackingSet() {
    std::set<std::string> set;
    for (const std::string& path : TrackingSetPaths(kTarget)) {
        if (path != kTarget) set.insert(path);
    }
    return set;
}

// How the earlier attempt left things: the tracking set and the target.
void LayOut(uint8_t layout) {
    for (const std::string& path : TrackingSet()) RemoveFile(path);
    RemoveFile(kTarget);
    for (int i = 0; i < kPartCount; ++i) {
        const std::string data = PartDataPath(kTarget, i);
        const std::string line = PartTrackingPath(data);
        size_t length = Length(i);
        int32_t done = static_cast<int32_t>(length);
        switch (layout % 4) {
            case 0:  // all complete, not merged
                break;
            case 1:  // one of each part state
                if (i == 2) length = 6, done = 4;
                if (i == 3) done = -1;
                if (i == 4) length = 3, done = 7;
                break;
            case 2:  // merged: only the target is left
                continue;
            case 3:  // complete, beside a target of the wrong length
                break;
        }
        PutFile(data, std::string(length, static_cast<char>('a' + i)));
        if (done >= 0) PutFile(line, Line(i, done));
        if (layout % 4 == 1 && i == 5) PutFile(line, std::string(64, '\0'));
        // Made by that attempt, so they carry its URL as any download's files do.
        WriteOriginUrl(data, kUrl);
        WriteOriginUrl(line, kUrl);
    }
    if (layout % 4 == 2) PutFile(kTarget, std::string(kSize, 'x'));
    if (layout % 4 == 3) PutFile(kTarget, std::string(50, 'x'));
}

std::map<std::string, std::string>& Outside() {
    static std::map<std::string, std::string> files;
    return files;
}

void MakeNeighbours() {
    EnterSandbox();
    PutFile("outside.bin", "outside");
    PutFile("etc/passwd", "root:x:0:0");
    // Past the last range a download may have (23).
    PutFile("dl/t24", "not a part");
    PutFile("dl/t24.ini", Line(7, 13));
    PutFile("dl/T0", "other case");
    PutFile("dl/t0.ini.bak", Line(0, 10));
    // Lengths unlike the target's own parts, so a part taken from here shows in bytesDone.
    PutFile("dl/u0", std::string(7, 'u'));
    PutFile("dl/u0.ini", Line(0, 7));
    PutFile("dl/sub/t3", std::string(4, 's'));
    PutFile("dl/sub/t3.ini", Line(3, 4));
    Outside() = Snapshot();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (MakeNeighbours(), true);
    (void)ready;
    if (size == 0) return 0;
    const uint8_t layout = data[0];
    LayOut(layout);
    std::map<std::string, std::string> expected = Outside();
    for (const auto& [path, content] : Snapshot()) {
        if (path == kTarget) expected[path] = content;
    }
    PutFile(FileInfoPath(kTarget), std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    const auto laidOut = Snapshot();

    RangeFiles parts;
    for (int i = 0; i < kPartCount; ++i) parts.push_back(PartFile{Start(i), End(i), PartDataPath(kTarget, i)});
    std::vector<PartStatus> statuses;
    const int32_t verdict = ResumeRanges(kTarget, kUrl, parts, kSize, statuses);

    CheckUntouched(expected, TrackingSet());
    if (parts.size() != statuses.size() || parts.size() < static_cast<size_t>(kPartCount) ||
        parts.size() > static_cast<size_t>(kMaxRanges)) {
        Fail("ranges and statuses do not match");
    }
    // A range is only ever on the file of its own number; a number without a path is unused.
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!parts[i].path.empty() && parts[i].path != PartDataPath(kTarget, static_cast<int>(i))) {
            Fail("a part left its data file");
        }
    }
    switch (verdict) {
        case FullError:
            if (parts.size() != static_cast<size_t>(kPartCount)) Fail("a full restart kept a cut");
            for (int i = 0; i < kPartCount; ++i) {
                if (Exists(PartDataPath(kTarget, i)) || parts[i].bytesDone != 0 ||
                    parts[i].startload != Start(i) || parts[i].endload != End(i)) {
                    Fail("a full restart kept a part");
                }
            }
            break;
        case AlreadyCompleted:
        {
            // The target stays as it was; the only change allowed is that its own leftovers
            // (an older build's record among them) are gone once the record sits on the target.
            const auto now = Snapshot();
            if (now.count(kTarget) == 0 || now.at(kTarget) != laidOut.at(kTarget)) {
                Fail("an already completed download changed its target");
            }
            for (const auto& [path, content] : now) {
                const auto before = laidOut.find(path);
                if (before == laidOut.end() || before->second != content) {
                    Fail("an already completed download changed files");
                }
            }
        }
            break;
        case Resume:
        case PartialError:
        case AllPartsCompleted:
            for (size_t i = 0; i < parts.size(); ++i) {
                const int64_t done = parts[i].bytesDone;
                const std::string file = PartDataPath(kTarget, static_cast<int>(i));
                if (parts[i].path.empty() && statuses[i] != PartUnverified) Fail("an unused number was kept");
                switch (statuses[i]) {
                    case PartUnverified:
                        if (done != 0 || Exists(file)) Fail("an unverified part was kept");
                        break;
                    case PartResumable:
                    case PartCompleted:
                    {
                        // Only counted bytes are trusted: a range goes on from no further than
                        // the data file holds of it, and what it holds there came from its own
                        // part (an earlier layout's file is moved into the one data file).
                        const std::string shared = FileText(DataFilePath(kTarget));
                        const int64_t start = parts[i].startload;
                        if (done > 0 && start + done > static_cast<int64_t>(shared.size())) {
                            Fail("a kept part claims bytes its file does not hold");
                        }
                        if (done > 0 && i < static_cast<size_t>(kPartCount) &&
                            shared.compare(static_cast<size_t>(start), static_cast<size_t>(done),
                                           std::string(static_cast<size_t>(done),
                                                       static_cast<char>('a' + i))) != 0) {
                            Fail("a kept part's bytes are not its own");
                        }
                    }
                        if ((statuses[i] == PartCompleted) != (done >= parts[i].Length())) {
                            Fail("a part's completion is wrong");
                        }
                        break;
                    default:
                        Fail("part status out of range");
                }
            }
            break;
        default:
            Fail("verdict out of range");
    }
    return 0;
}
