#pragma once
// The skeleton both transfer kinds share: the claim of the files, the read/write/stop/fail loop
// and the end that always closes the files, marks the record and signals. A part and the single
// connection differ only in what they keep of a block, what they write beside the data, and how
// they judge the end; that is their adapter's.

#include <cstddef>
#include <cstdint>

#include "engine/state/engine_state.h"

namespace tolvane::http {
class BodySink;
}

namespace tolvane {

// The most bytes a transfer writes at once: a read's block, or a block gathered from what the
// transfer service hands over.
constexpr size_t kBlockSize = 128 * 1024;

// How a block write went.
enum class BlockWrite {
    Written,
    FilesClosed,  // a forced close took the files away; the block is dropped
    Failed,       // the file would not take it
};

class TransferAdapter {
  public:
    virtual ~TransferAdapter() = default;
    // Up to size bytes of the body; 0 at its end. Throws when the read fails.
    virtual size_t Read(char* buffer, size_t size) = 0;
    // Whether the body comes through Drain rather than Read: it is then gathered, kept and written
    // on the transfer service's thread as it arrives, and the transfer's own thread only waits.
    virtual bool Drains() const { return false; }
    // Hands the body to sink until its end or until the sink wants no more. Throws when the
    // transfer fails.
    virtual void Drain(http::BodySink&) {}
    // How many of n fresh bytes belong to the file, kept bytes being in already.
    virtual size_t Keep(size_t n, int64_t kept) const = 0;
    // Writes n bytes and whatever counts them, with the record's file lock held. On Failed,
    // error holds the system's error number.
    virtual BlockWrite WriteLocked(const char* data, size_t n, int64_t keptAfter, int& error) = 0;
    // Whether the loop goes on after kept bytes in all.
    virtual bool WantsMore(int64_t kept) const = 0;
    // Told once, after the first read.
    virtual void FirstReadDone() {}
    // Told once when the loop leaves because of a forced close.
    virtual void ForceClosed() {}
};

enum class LoopEnd {
    BodyEnded,    // the server ended the body, or the adapter had all it wanted
    Stopped,      // a user break or a forced close
    ReadFailed,   // a read failed: the body is cut short
    WriteFailed,  // the file would not take a block; the download fails on it
};

struct LoopResult {
    LoopEnd end = LoopEnd::BodyEnded;
    int64_t read = 0;  // bytes read from the body
    int64_t kept = 0;  // bytes written to the file
};

// Reads the body block by block into the record's file; bytesDone counts on from what the record
// held when the loop began, as each block is written. Sets the record's status on a stop or a write failure.
LoopResult RunTransferLoop(PartRecord& record, TransferAdapter& adapter);

// Opens the record's data file (and its tracking file when asked), puts them on the record at
// position, and marks them as the download's own. False when a file cannot be opened: the
// download fails with the system's reason, and failTrace is traced.
bool ClaimFiles(PartRecord& record, bool withTrackingFile, int64_t position, const char* failTrace);

// The one way out of a transfer: closes the files, counts a forced close as a stop, marks the
// record done and its thread finished, and wakes whoever waits for workers.
void EndTransfer(PartRecord& record);

}  // namespace tolvane
