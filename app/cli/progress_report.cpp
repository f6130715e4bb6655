#include "app/cli/progress_report.h"

#include <algorithm>
#include <cmath>

namespace tolvane::cli {

std::string PartBars(const std::vector<PartProgress>& parts, int width) {
    std::string bars = "[";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) bars += '|';
        int filled = 0;
        if (parts[i].length > 0) {
            filled = static_cast<int>(std::clamp<int64_t>(parts[i].done * width / parts[i].length, 0, width));
        }
        bars.append(static_cast<size_t>(filled), '#');
        bars.append(static_cast<size_t>(width - filled), ' ');
    }
    return bars + "]";
}

std::string HumanSize(int64_t bytes) {
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    if (unit == 0) {
        snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
    } else {
        snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    }
    return text;
}

std::string TimeLeft(int64_t remainingBytes, double rateKBps) {
    if (rateKBps <= 0.0 || remainingBytes < 0) return "--:--";
    const double seconds = static_cast<double>(remainingBytes) / (rateKBps * 1024.0);
    if (seconds > 99.0 * 3600.0) return "--:--";
    const long total = std::lround(seconds);
    char text[32];
    if (total >= 3600) {
        snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, (total / 60) % 60, total % 60);
    } else {
        snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

std::string StateText(int32_t state, int32_t phase, int32_t resumable) {
    switch (state) {
        case Pending:
            return "Pending";
        case Completed:
            return "Completed";
        case PartiallyCompleted:
            return "Partially Completed";
        case Error:
            return "Error: Unable to download this file.";
        case InProgress:
            if (phase == 1) return "Connecting ...";
            if (phase == 2) return "Merging File ...";
            return resumable ? "Download In Progress (can resume)"
                             : "Download In Progress (cannot resume)";
        default:
            return "Unknown";
    }
}

ProgressReport::ProgressReport(FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

void ProgressReport::PrintState(const DownloadItem& row, int32_t phase) {
    if (lineOpen_) {
        fputc('\n', out_);
        lineOpen_ = false;
    }
    fprintf(out_, "%s  %s -> %s\n", StateText(row.state, phase, row.resumable).c_str(),
            row.url.c_str(), row.target.c_str());
}

void ProgressReport::Update(Engine& engine) {
    const std::vector<DownloadItem> rows = engine.queue.Snapshot();
    const int32_t phase = engine.downloadPhase.load();
    const int current = engine.currentIndex.load();
    lastStates_.resize(rows.size(), -1);

    // Parts of the running entry, read as the painting reads them.
    std::vector<PartProgress> parts;
    int64_t done = 0;
    int64_t length = 0;
    const bool running = current >= 0 && current < static_cast<int>(rows.size()) &&
                         rows[static_cast<size_t>(current)].state == InProgress && phase == 0;
    if (running) {
        const int count = engine.downloadMode.load() == kModeSingle ? 1 : kPartCount;
        for (int i = 0; i < count; ++i) {
            THREADDATA* record = engine.Slot(i);
            if (!record) continue;
            PartProgress part;
            part.done = record->bytesDone.load();
            part.length = record->Length();
            parts.push_back(part);
            done += part.done;
            length += part.length;
        }
        if (engine.downloadMode.load() == kModeSingle) {
            length = 0;  // a single connection does not know its length
            if (!parts.empty()) parts[0].length = 0;
        }
        engine.queue.SetDone(current, static_cast<uint32_t>(done));
    }

    for (size_t i = 0; i < rows.size(); ++i) {
        // While a download starts or merges its phase shows in the state text, so it counts.
        const int32_t shown = rows[i].state * 4 + (static_cast<int>(i) == current ? phase : 0);
        if (lastStates_[i] != shown) {
            lastStates_[i] = shown;
            if (!terminal_ || rows[i].state != InProgress || phase != 0) {
                PrintState(rows[i], phase);
            }
        }
    }

    if (terminal_ && running) {
        const DownloadItem& row = rows[static_cast<size_t>(current)];
        const double rate = engine.rate.load();
        std::string line = PartBars(parts, engine.downloadMode.load() == kModeSingle ? 40 : 5);
        char numbers[160];
        if (length > 0) {
            snprintf(numbers, sizeof numbers, " %5.1f%%  %s / %s  %.1f KB/s  %s left",
                     100.0 * static_cast<double>(done) / static_cast<double>(length),
                     HumanSize(done).c_str(), HumanSize(length).c_str(), rate,
                     TimeLeft(length - done, rate).c_str());
        } else {
            snprintf(numbers, sizeof numbers, "  %s  %.1f KB/s", HumanSize(done).c_str(), rate);
        }
        std::string name = row.target.substr(row.target.rfind('/') + 1);
        fprintf(out_, "\r%s%s  %s\x1b[K", line.c_str(), numbers, name.c_str());
        fflush(out_);
        lineOpen_ = true;
    }
}

void ProgressReport::Finish() {
    if (lineOpen_) {
        fputc('\n', out_);
        lineOpen_ = false;
    }
    fflush(out_);
}

}  // namespace tolvane::cli
