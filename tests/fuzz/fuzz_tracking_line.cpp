// The tracking-line reader of one part, fed arbitrary tracking files.
// Input: one byte giving the data file's length (0 to 31), then the tracking file's content.
// Whatever it accepts, sscanf with the line's own format must read the same numbers from it;
// it must measure the data file right and change no file at all.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/fuzz/support/fuzz_sandbox.h"
#include "tracking/resume_check.h"
#include "tracking/tracking_line.h"

using namespace tolvane;
using namespace tolvane::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (EnterSandbox(), PutFile("outside.bin", "outside"), true);
    (void)ready;
    if (size == 0) return 0;
    const size_t dataLength = data[0] % 32;
    const std::string line(reinterpret_cast<const char*>(data) + 1, size - 1);
    PutFile("dl/t3", std::string(dataLength, 'd'));
    PutFile("dl/t3.ini", line);
    const auto before = Snapshot();

    int64_t startload = 0, endload = 0;
    uint64_t length = 0;
    const int32_t status = CheckPart("dl/t3", startload, endload, length);

    CheckUntouched(before, {});
    if (status == PartUnverified) return 0;
    if (status != PartResumable && status != PartCompleted) Fail("part status out of range");

    std::string text = line.substr(0, kTrackingLineReadSize);
    long long a = 0, b = 0, c = 0;
    if (sscanf(text.c_str(), "%20lld,%20lld,%20lld", &a, &b, &c) != 3 || a != startload || b != endload) {
        Fail("accepted a line sscanf reads differently");
    }
    const uint64_t span = static_cast<uint64_t>(endload) - static_cast<uint64_t>(startload) + 1u;
    // Only bytes both the file holds and the line counts are trusted.
    if (c < 0) Fail("accepted a negative count");
    const uint64_t trusted = std::min<uint64_t>(dataLength, static_cast<uint64_t>(c));
    if ((status == PartCompleted) != (trusted >= span)) Fail("completion decided wrong");
    // A complete part counts exactly its range, whatever lies past it.
    if (length != (status == PartCompleted ? span : trusted)) Fail("data file measured wrong");
    return 0;
}
