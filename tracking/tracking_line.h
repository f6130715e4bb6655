#pragma once
// The tracking file of one part (data file path + ".ini"): a single 64-byte line telling which
// range the part covers and how many of its bytes were stored. The exact form is described in
// docs/file-formats.md.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>


namespace tolvane {

// An open tracking file; deleting it closes it.
class TrackingFile {
public:
    virtual ~TrackingFile() = default;
};

// Three numbers of 20 characters, two commas, carriage return and line feed.
constexpr size_t kTrackingLineSize = 64;
// What a reader takes from the file: the line up to and including its carriage return.
constexpr size_t kTrackingLineReadSize = 63;

struct TrackingLineValues {
    int64_t startload = 0;
    int64_t endload = 0;
    int64_t bytesDone = 0;
};

// Each number right-aligned in 20 characters, which any 64-bit value fits; a number below 2^31
// prints exactly as it always did.
std::array<char, kTrackingLineSize> FormatTrackingLine(int64_t startload, int64_t endload,
                                                       int64_t bytesDone);

// Reads three comma-separated numbers from the first bytes of a tracking file (no terminator
// needed). Each number may be preceded by white space and is at most 20 characters with its
// sign; the third must be followed by a line end, so a line cut short inside its last number is
// no line. Numbers that do not fit 64 bits make it no line too.
bool ParseTrackingLine(const char* bytes, size_t size, TrackingLineValues& values);

// Opens the tracking file for update, keeping an existing line, or creates it; either way the
// file is set to exactly 64 bytes (a new one holds zero bytes, which is no line) and mapped,
// so a rewrite of the line costs no system call and survives the process being killed.
// Null when the file cannot be opened, sized or mapped. Deleting the result closes it.
TrackingFile* OpenTrackingFile(const std::string& path);

// Rewrites the line of the tracking file (when given). Returns 0.
int32_t WriteTrackingLine(TrackingFile* stream, int64_t startload, int64_t endload,
                          int64_t bytesDone);

}  // namespace tolvane
