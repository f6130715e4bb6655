/*
 * Turns a part's range and byte count into a fixed-width text line and back, and keeps that line
 * in a shared memory mapping. OpenTrackingFile sizes and maps the file once; after that
 * WriteTrackingLine formats a whole line and copies it over the old one. ParseTrackingLine works
 * on plain bytes and needs no open tracking file. As the width never changes, a rewrite leaves no
 * tail of an older line behind.
 */
#include "tracking/tracking_line.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "tracking/regular_file.h"

namespace tolvane {
namespace {

constexpr size_t kFieldWidth = 20;

// Sole owner of the descriptor and the mapping; a copy would unmap and close them twice.
class MappedTrackingFile final : public TrackingFile {
public:
    MappedTrackingFile(int fd, char* line) : fd_(fd), line_(line) {}
    ~MappedTrackingFile() override {
        munmap(line_, kTrackingLineSize);
        close(fd_);
    }
    MappedTrackingFile(const MappedTrackingFile&) = delete;
    MappedTrackingFile& operator=(const MappedTrackingFile&) = delete;

    void Write(const std::array<char, kTrackingLineSize>& line) {
        memcpy(line_, line.data(), line.size());
    }

private:
    int fd_;
    char* line_;
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One number field starting at pos: white space, then at most 20 characters of sign and digits.
bool ParseNumber(const char* bytes, size_t size, size_t& pos, int64_t& value) {
    while (pos < size && IsSpace(bytes[pos])) ++pos;
    const size_t start = pos;
    bool negative = false;
    if (pos < size && (bytes[pos] == '-' || bytes[pos] == '+')) {
        negative = bytes[pos] == '-';
        ++pos;
    }
    // The magnitude may reach 2^63, the size of the most negative value.
    constexpr uint64_t kLimit = uint64_t{1} << 63;
    uint64_t magnitude = 0;
    size_t digits = 0;
    // The sign counts towards the 20 characters, which still leaves room for the 19 digits of
    // 2^63. A 21st character is left unread and then fails the caller's check for a comma or line
    // end.
    while (pos < size && pos - start < kFieldWidth && IsDigit(bytes[pos])) {
        const uint64_t digit = static_cast<uint64_t>(bytes[pos] - '0');
        // Tested before multiplying, so magnitude never passes 2^63: after 922337203685477580 a
        // digit 8 is accepted and a 9 is refused.
        if (magnitude > (kLimit - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
        ++pos;
        ++digits;
    }
    if (digits == 0) return false;
    if (!negative && magnitude == kLimit) return false;
    // Negated as unsigned, because 2^63 has no positive int64_t form to negate.
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

}  // namespace

std::array<char, kTrackingLineSize> FormatTrackingLine(int64_t startload, int64_t endload,
                                                       int64_t bytesDone) {
    // The line feed is stored as CR LF on every platform, written out here because this
    // system's streams do not translate it.
    char text[kTrackingLineSize + 1];
    // Three fields of 20, two commas and CR LF make exactly 64 characters; the extra byte of text
    // holds the terminator, which is not copied.
    snprintf(text, sizeof text, "%20" PRId64 ",%20" PRId64 ",%20" PRId64 "\r\n", startload, endload,
             bytesDone);
    std::array<char, kTrackingLineSize> line;
    memcpy(line.data(), text, line.size());
    return line;
}

bool ParseTrackingLine(const char* bytes, size_t size, TrackingLineValues& values) {
    // Filled locally so that values stays untouched when the line is refused.
    TrackingLineValues parsed;
    size_t pos = 0;
    if (!ParseNumber(bytes, size, pos, parsed.startload)) return false;
    if (pos >= size || bytes[pos++] != ',') return false;
    if (!ParseNumber(bytes, size, pos, parsed.endload)) return false;
    if (pos >= size || bytes[pos++] != ',') return false;
    if (!ParseNumber(bytes, size, pos, parsed.bytesDone)) return false;
    if (pos >= size || (bytes[pos] != '\r' && bytes[pos] != '\n')) return false;
    values = parsed;
    return true;
}

TrackingFile* OpenTrackingFile(const std::string& path) {
    const int fd = OpenRegularFileForWriting(path, WriteOpen::Keep);
    if (fd < 0) return nullptr;
    struct stat st;
    // The size must be right before mapping, since touching a mapped page wholly past the end of a
    // file raises SIGBUS.
    if (fstat(fd, &st) != 0 ||
        (st.st_size != static_cast<off_t>(kTrackingLineSize) &&
         ftruncate(fd, static_cast<off_t>(kTrackingLineSize)) != 0)) {
        close(fd);
        return nullptr;
    }
    void* map = mmap(nullptr, kTrackingLineSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    return new MappedTrackingFile(fd, static_cast<char*>(map));
}

int32_t WriteTrackingLine(TrackingFile* stream, int64_t startload, int64_t endload,
                          int64_t bytesDone) {
    // The cast gives null for a null stream, so a part without a tracking file writes nothing and
    // still gets 0.
    if (auto* file = dynamic_cast<MappedTrackingFile*>(stream)) {
        file->Write(FormatTrackingLine(startload, endload, bytesDone));
    }
    return 0;
}

}  // namespace tolvane
