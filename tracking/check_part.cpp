#include <algorithm>
#include <cinttypes>
#include <memory>

#include "platform/trace.h"
#include "tracking/data_file.h"
#include "tracking/regular_file.h"
#include "tracking/resume_check.h"
#include "tracking/tracking_line.h"
#include "tracking/tracking_paths.h"

namespace tolvane {

PartStatus CheckPart(const std::string& dataPath, int64_t& startload, int64_t& endload,
                  uint64_t& length, std::optional<uint64_t> sharedLength) {
    startload = 0;
    endload = 0;
    length = 0;
    const std::string trackingPath = PartTrackingPath(dataPath);
    std::unique_ptr<FILE, int (*)(FILE*)> file(OpenRegularFileForReading(trackingPath), fclose);
    if (!file) {
        Trace("\nPart INI file does not exist! %s", trackingPath.c_str());
        return PartUnverified;
    }
    char bytes[kTrackingLineReadSize];
    const size_t size = fread(bytes, 1, sizeof bytes, file.get());
    file.reset();
    TrackingLineValues line;
    if (!ParseTrackingLine(bytes, size, line)) {
        // A worker that was stopped before its first chunk leaves a file with no line.
        Trace("\nPart INI file has no complete line! %s", trackingPath.c_str());
        return PartUnverified;
    }

    // In one shared data file the range's bytes begin at its offset; the file's length only
    // bounds what it can hold (space reserved at the start reads as length too), while the rule
    // that data is written before the line that counts it vouches for the bytes themselves.
    const uint64_t shared = sharedLength.value_or(0);
    const uint64_t offset = static_cast<uint64_t>(std::max<int64_t>(line.startload, 0));
    const uint64_t measured =
        !sharedLength ? GetFileLength(dataPath) : shared > offset ? shared - offset : 0;
    // The line's numbers are compared as unsigned values: a negative count can never be covered
    // by the data, and a reversed range wraps to a span no data file reaches.
    const uint64_t claimed = static_cast<uint64_t>(line.bytesDone);
    const uint64_t span =
        static_cast<uint64_t>(line.endload) - static_cast<uint64_t>(line.startload) + 1u;
    // What the shared file can hold of this range, however much follows it there.
    const uint64_t held = sharedLength ? std::min(measured, span) : measured;
    if (line.bytesDone < 0) {
        Trace("\nPart length not enough");
        return PartUnverified;
    }
    // Only bytes the line counts are trusted (a torn write or a file system that grew the file
    // before its blocks were written may leave more), and only those the file holds. A file
    // that holds its whole range, counted, is exactly complete, however long it is.
    const uint64_t trusted = std::min(held, claimed);
    const bool complete = trusted >= span;
    Trace(complete ? "\nPart length OK (Completed) %" PRIu64 " %" PRId64 " %" PRId64 " %" PRId64
                   : "\nPart length OK %" PRIu64 " %" PRId64 " %" PRId64 " %" PRId64,
          held, line.bytesDone, line.startload, line.endload);
    startload = line.startload;
    endload = line.endload;
    // Bytes past the range are not the part's: a longer file counts as exactly complete.
    length = complete ? span : trusted;
    return complete ? PartCompleted : PartResumable;
}

}  // namespace tolvane
