#include "app/cli/progress_report.h"

#include <algorithm>
#include <cmath>

#include "control/display_text.h"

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

void RateAverage::Reset() { samples_.clear(); }

void RateAverage::Add(Clock::time_point at, int64_t bytes) {
    // A count that went back (a part started afresh) begins the average again.
    if (!samples_.empty() && bytes < samples_.back().second) samples_.clear();
    samples_.emplace_back(at, bytes);
    while (samples_.size() > 2 && at - samples_[1].first >= std::chrono::seconds(5)) {
        samples_.pop_front();
    }
}

double RateAverage::BytesPerSecond() const {
    if (samples_.size() < 2) return 0.0;
    const auto span = samples_.back().first - samples_.front().first;
    if (span < std::chrono::seconds(1)) return 0.0;
    const double seconds = std::chrono::duration<double>(span).count();
    return static_cast<double>(samples_.back().second - samples_.front().second) / seconds;
}

ProgressReport::ProgressReport(FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

void ProgressReport::PrintState(const std::string& line) {
    if (lineOpen_) {
        fputc('\n', out_);
        lineOpen_ = false;
    }
    fprintf(out_, "%s\n", line.c_str());
    // A pipe is read while the download runs, not once the program ends.
    fflush(out_);
}

void ProgressReport::Update(const ViewSnapshot& snapshot, RateAverage::Clock::time_point now) {
    const std::vector<DownloadItem>& rows = snapshot.rows;
    const RunPhase phase = snapshot.downloadPhase;
    const int current = snapshot.currentIndex;

    const bool running = current >= 0 && current < static_cast<int>(rows.size()) &&
                         rows[static_cast<size_t>(current)].state == DownloadState::InProgress &&
                         phase == RunPhase::Transferring;
    std::vector<PartProgress> parts;
    for (const PartSnapshot& part : snapshot.parts) {
        parts.push_back({part.bytesDone, snapshot.singleConnection ? 0 : part.Length()});
    }
    const int64_t done = snapshot.PartsDone();
    const int64_t length = snapshot.PartsLength();
    if (running) {
        if (rateEntry_ != snapshot.currentEntry) {
            rateEntry_ = snapshot.currentEntry;
            rate_.Reset();
        }
        rate_.Add(now, done);
    }

    for (size_t i = 0; i < rows.size(); ++i) {
        // While a download starts or merges its phase shows in the state text, so it counts.
        const DownloadItem& row = rows[i];
        const RunPhase rowPhase = static_cast<int>(i) == current ? phase : RunPhase::Transferring;
        const std::string line = StatusText(row.state, rowPhase, row.resumable, row.errorReason) +
                                 "  " + row.url + " -> " + row.target;
        std::string& last = lastLines_[row.id];
        if (last == line) continue;
        last = line;
        if (!terminal_ || row.state != DownloadState::InProgress ||
            rowPhase != RunPhase::Transferring) {
            PrintState(line);
        }
    }

    if (terminal_ && running) {
        const DownloadItem& row = rows[static_cast<size_t>(current)];
        const double rate = rate_.BytesPerSecond();
        std::string line = PartBars(parts, snapshot.singleConnection ? 40 : 5);
        char numbers[200];
        if (length > 0) {
            snprintf(numbers, sizeof numbers, " %5.1f%%  %s / %s  %s  %s left",
                     100.0 * static_cast<double>(done) / static_cast<double>(length),
                     HumanSize(done).c_str(), HumanSize(length).c_str(), HumanRate(rate).c_str(),
                     TimeLeft(length - done, rate).c_str());
        } else {
            snprintf(numbers, sizeof numbers, "  %s  %s", HumanSize(done).c_str(),
                     HumanRate(rate).c_str());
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
