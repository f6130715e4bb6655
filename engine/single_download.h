#pragma once
// A download over one connection into the target's unfinished file, renamed onto the target once
// whole. FTP goes on from the bytes an earlier start left (REST) when the server's SIZE is the
// length recorded with them; anything else begins at the first byte.

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/state/engine_state.h"
#include "engine/state/first_answer.h"

namespace tolvane {

namespace http {
class UrlStream;
}

// What the probe learnt of the file, which the single connection's answer must agree with.
struct ProbedFile {
    int64_t size = -1;      // the length the probe's answers agreed on; -1 unknown
    std::string validator;  // the file's validator, when the answer must carry it; empty: unchecked
    bool wholeBySize = false;  // too small to split, from a server that could resume it
    // The probe's own answer with the file's bytes, for the single connection to read on.
    FirstAnswer answer;
};

// Where the single connection's transfer runs: on a worker of its own beside the monitor, or on
// the caller's thread, which then ends the download itself (no monitor).
enum class SingleRun { OwnThread, CallerThread };

// Whether the probe's answer carries every byte of a file no longer than the head it asks for:
// nothing is then asked again, and the download can end on the start's own thread.
bool WholeInFirstAnswer(const ProbedFile& probed);

// True when the download is set up (and, for SingleRun::OwnThread, its worker launched); false
// when the URL could not be parsed, or a file that is not this URL's own holds the target (it is
// left untouched). With SingleRun::CallerThread, the caller runs DownloadSingle on slot 0.
bool PrepareSingleDownload(DownloadLane& lane, const std::shared_ptr<const StartPlan>& plan,
                           const ProbedFile& probed = {}, SingleRun run = SingleRun::OwnThread);

// Thread body for slot 0.
void DownloadSingle(PartRecord* record, SingleRun run = SingleRun::OwnThread);

// Renames the whole unfinished file of record onto its target, marked done when its length is
// the probe's, once its checksum (if any) has matched. 0, or the error that kept it beside.
int PlaceSingleFile(PartRecord& record);

}  // namespace tolvane
