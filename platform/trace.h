#pragma once
// The one diagnostics hook. Silent unless TOLVANE_DEBUG_LOG names a file or "-" (stderr).
// Tests install a TraceCapture to assert on the exact texts.

#include <mutex>
#include <string>

namespace tolvane {

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces "user:password@" inside URLs with "***@" so a log never holds a credential.
std::string MaskUrlCredentials(const std::string& text);

// Sends the log to a file ("-" = stderr) instead of the environment's choice; empty switches it
// off. False (and no log) when the file cannot be opened for appending; errno says why.
bool SetTraceDestination(const std::string& path);

// While alive, every trace text is also appended to this object (already masked).
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::string Text() const;
    bool Contains(const std::string& piece) const;
    // Number of times the exact piece occurs in the captured text.
    int Count(const std::string& piece) const;
    void Clear();

    void Append(const std::string& piece);

private:
    mutable std::mutex mutex_;
    std::string text_;
};

}  // namespace tolvane
