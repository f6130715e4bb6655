/*
 * Formats diagnostic texts, masks URL credentials in them and hands the result to one log
 * destination and to the live captures. A single process-wide sink holds that state behind its
 * mutex. The first Trace call takes the destination from the environment unless
 * SetTraceDestination ran earlier. Captures join and leave the sink's list as they are constructed
 * and destroyed, and each guards its own text with a second mutex, taken inside the sink's when
 * Trace appends.
 */
#include "platform/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tolvane {
namespace {

struct Sink {
    std::mutex mutex;
    bool configured = false;
    FILE* file = nullptr;
    bool ownsFile = false;
    std::vector<TraceCapture*> captures;
};

Sink& TheSink() {
    static Sink sink;
    return sink;
}

void CloseLocked(Sink& sink) {
    // stderr is borrowed, so only a file opened here is closed.
    if (sink.file && sink.ownsFile) fclose(sink.file);
    sink.file = nullptr;
    sink.ownsFile = false;
}

bool OpenLocked(Sink& sink, const std::string& path) {
    CloseLocked(sink);
    // Set before the open is tried, so a failed open isn't repeated by each later Trace call.
    sink.configured = true;
    if (path.empty()) return true;
    if (path == "-") {
        sink.file = stderr;
        return true;
    }
    sink.file = fopen(path.c_str(), "a");
    sink.ownsFile = sink.file != nullptr;
    return sink.file != nullptr;
}

}  // namespace

std::string MaskUrlCredentials(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t scheme = text.find("://", pos);
        if (scheme == std::string::npos) break;
        size_t authority = scheme + 3;
        out.append(text, pos, authority - pos);
        size_t end = authority;
        while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#' &&
               text[end] != ' ' && text[end] != '\n' && text[end] != '\r' && text[end] != '\t' &&
               text[end] != '"') {
            ++end;
        }
        // Searching backwards keeps a password that itself contains "@" from being cut short. An
        // "@" found before the authority belongs to earlier text and is rejected below.
        size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
        if (at != std::string::npos && at >= authority && at < end) {
            out += "***@";
            pos = at + 1;
        } else {
            pos = authority;
        }
    }
    out.append(text, pos, std::string::npos);
    return out;
}

bool SetTraceDestination(const std::string& path) {
    Sink& sink = TheSink();
    std::lock_guard<std::mutex> lock(sink.mutex);
    return OpenLocked(sink, path);
}

void Trace(const char* format, ...) {
    Sink& sink = TheSink();
    {
        std::lock_guard<std::mutex> lock(sink.mutex);
        if (!sink.configured) {
            const char* env = std::getenv("TOLVANE_DEBUG_LOG");
            OpenLocked(sink, env ? env : "");
        }
        // Skips the formatting when nobody listens. The lock is dropped before formatting, so the
        // file is tested again under the second lock.
        if (!sink.file && sink.captures.empty()) return;
    }
    char small[1024];
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(copy, args);
    int needed = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    if (needed >= 0 && static_cast<size_t>(needed) < sizeof small) {
        text.assign(small, static_cast<size_t>(needed));
    } else if (needed >= 0) {
        // The extra byte is for the terminator and is trimmed afterwards: 1023 characters still
        // fit the small buffer, 1024 come here.
        text.resize(static_cast<size_t>(needed) + 1);
        vsnprintf(text.data(), text.size(), format, copy);
        text.resize(static_cast<size_t>(needed));
    }
    va_end(copy);
    text = MaskUrlCredentials(text);

    std::lock_guard<std::mutex> lock(sink.mutex);
    if (sink.file) {
        fwrite(text.data(), 1, text.size(), sink.file);
        fflush(sink.file);
    }
    for (TraceCapture* capture : sink.captures) capture->Append(text);
}

TraceCapture::TraceCapture() {
    Sink& sink = TheSink();
    std::lock_guard<std::mutex> lock(sink.mutex);
    sink.captures.push_back(this);
}

TraceCapture::~TraceCapture() {
    Sink& sink = TheSink();
    std::lock_guard<std::mutex> lock(sink.mutex);
    // Taking the sink's lock makes destruction wait for a Trace that is still appending to this
    // object.
    std::erase(sink.captures, this);
}

std::string TraceCapture::Text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
}

bool TraceCapture::Contains(const std::string& piece) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_.find(piece) != std::string::npos;
}

int TraceCapture::Count(const std::string& piece) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty piece would match without advancing, and the loop would never end. Matches don't
    // overlap: "aa" occurs twice in "aaaa".
    if (piece.empty()) return 0;
    int count = 0;
    for (size_t at = text_.find(piece); at != std::string::npos; at = text_.find(piece, at + piece.size())) {
        ++count;
    }
    return count;
}

void TraceCapture::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.clear();
}

void TraceCapture::Append(const std::string& piece) {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ += piece;
}

}  // namespace tolvane
