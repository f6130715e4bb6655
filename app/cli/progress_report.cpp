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
            // Rounds down: with width 5, 50 of 100 bytes fill 2 marks. The clamp keeps the padding
            // below from going negative.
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
    // Testing the second sample keeps the window at five seconds or more once it is that long.
    // With samples at 0, 2, 4 and 6 s, adding one at 7 s drops only the first, leaving 2 to 7 s.
    // Two samples always stay, so a rate can be had after a long gap.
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
    if (liveLines_ > 0) {
        fputc('\n', out_);
        liveLines_ = 0;
    }
    fprintf(out_, "%s\n", line.c_str());
    // A pipe is read while the download runs, not once the program ends.
    fflush(out_);
}

namespace {

// The running downloads as the snapshot lists them; a snapshot that lists none still describes
// its one download in the single-download fields.
std::vector<RunningDownload> RunningOf(const ViewSnapshot& snapshot) {
    if (!snapshot.running.empty() || snapshot.currentIndex < 0) return snapshot.running;
    RunningDownload one;
    one.entry = snapshot.currentEntry;
    one.index = snapshot.currentIndex;
    one.phase = snapshot.downloadPhase;
    one.singleConnection = snapshot.singleConnection;
    one.parts = snapshot.parts;
    one.rateKBps = snapshot.rateKBps;
    return {one};
}

}  // namespace

void ProgressReport::Update(const ViewSnapshot& snapshot, RateAverage::Clock::time_point now) {
    const std::vector<DownloadItem>& rows = snapshot.rows;
    const std::vector<RunningDownload> running = RunningOf(snapshot);

    // The phase of each row a download runs in; every other row's is plain.
    std::map<int, RunPhase> phases;
    std::vector<const RunningDownload*> live;  // transferring, in the order they started
    for (const RunningDownload& download : running) {
        if (download.index < 0 || download.index >= static_cast<int>(rows.size())) continue;
        phases[download.index] = download.phase;
        if (rows[static_cast<size_t>(download.index)].state == DownloadState::InProgress &&
            download.phase == RunPhase::Transferring) {
            live.push_back(&download);
        }
    }
    // Each download's rate is averaged on its own; one that ended takes its average with it.
    std::map<EntryId, RateAverage> rates;
    for (const RunningDownload& download : running) {
        if (auto kept = rates_.find(download.entry); kept != rates_.end()) {
            rates[download.entry] = kept->second;
        }
    }
    for (const RunningDownload* download : live) {
        int64_t done = 0;
        for (const PartSnapshot& part : download->parts) done += part.bytesDone;
        rates[download->entry].Add(now, done);
    }
    rates_ = std::move(rates);

    for (size_t i = 0; i < rows.size(); ++i) {
        // While a download starts or merges its phase shows in the state text, so it counts.
        const DownloadItem& row = rows[i];
        const auto phase = phases.find(static_cast<int>(i));
        const RunPhase rowPhase = phase != phases.end() ? phase->second : RunPhase::Transferring;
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

    if (!terminal_ || live.empty()) return;
    // One live line per running download, drawn again in place.
    if (liveLines_ > 1) fprintf(out_, "\x1b[%dA", liveLines_ - 1);
    for (size_t k = 0; k < live.size(); ++k) {
        const RunningDownload& download = *live[k];
        const DownloadItem& row = rows[static_cast<size_t>(download.index)];
        std::vector<PartProgress> parts;
        int64_t done = 0;
        int64_t length = 0;
        for (const PartSnapshot& part : download.parts) {
            parts.push_back({part.bytesDone, download.singleConnection ? 0 : part.Length()});
            done += part.bytesDone;
            if (!download.singleConnection) length += part.Length();
        }
        const double rate = rates_[download.entry].BytesPerSecond();
        std::string line = PartBars(parts, download.singleConnection ? 40 : 5);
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
        fprintf(out_, "%s\r%s%s  %s\x1b[K", k > 0 ? "\n" : "", line.c_str(), numbers,
                name.c_str());
    }
    // A block that shrank leaves its old last lines below; they are cleared.
    for (int k = static_cast<int>(live.size()); k < liveLines_; ++k) fputs("\n\r\x1b[K", out_);
    if (liveLines_ > static_cast<int>(live.size())) {
        fprintf(out_, "\x1b[%dA", liveLines_ - static_cast<int>(live.size()));
    }
    liveLines_ = static_cast<int>(live.size());
    fflush(out_);
}
void ProgressReport::Finish() {
    if (liveLines_ > 0) {
        fputc('\n', out_);
        liveLines_ = 0;
    }
    fflush(out_);
}

}  // namespace tolvane::cli
