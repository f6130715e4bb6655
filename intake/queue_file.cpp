#include "intake/queue_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/replace_file.h"
#include "tracking/download_lock.h"
#include "tracking/file_info.h"
#include "tracking/own_files.h"
#include "tracking/tracking_paths.h"
#include "platform/trace.h"

namespace tolvane {
namespace {

class FieldWriter {
public:
    explicit FieldWriter(FILE* out) : out_(out) {}

    void Int32(int32_t value) {
        uint32_t bits = static_cast<uint32_t>(value);
        unsigned char bytes[4] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                                  static_cast<unsigned char>(bits >> 16),
                                  static_cast<unsigned char>(bits >> 24)};
        Bytes(bytes, sizeof bytes);
    }
    void Text(const std::string& text) { Bytes(text.data(), text.size()); }
    bool Ok() const { return ok_; }

private:
    void Bytes(const void* data, size_t size) {
        if (size > 0 && std::fwrite(data, 1, size, out_) != size) ok_ = false;
    }
    FILE* out_;
    bool ok_ = true;
};

class FieldReader {
public:
    explicit FieldReader(FILE* in) : in_(in) {}

    bool Int32(int32_t& value) {
        unsigned char bytes[4];
        if (std::fread(bytes, 1, sizeof bytes, in_) != sizeof bytes) return false;
        value = static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                     static_cast<uint32_t>(bytes[2]) << 16 |
                                     static_cast<uint32_t>(bytes[3]) << 24);
        return true;
    }
    bool Text(size_t size, std::string& text) {
        text.assign(size, '\0');
        return std::fread(text.data(), 1, size, in_) == size;
    }

private:
    FILE* in_;
};

int32_t StoredLength(const std::string& text) {
    size_t n = text.size();
    return n >= 1 && n <= static_cast<size_t>(kMaxStoredTextBytes) ? static_cast<int32_t>(n) : 0;
}

// A running entry is stored as it will resume: in parts when it can, else from the start.
int32_t StoredState(const DownloadItem& item) {
    if (item.state != DownloadState::InProgress) return StoredNumber(item.state);
    return StoredNumber(item.resumable != 0 ? DownloadState::PartiallyCompleted
                                            : DownloadState::Pending);
}

// Counts of 2^32 and more keep their low halves in the rows, where every reader expects them,
// and their high halves in a block after the folder that older readers never look at.
constexpr int32_t kHighHalvesTag = 0x34365A53;  // the bytes "SZ64"

uint32_t LowHalf(uint64_t count) { return static_cast<uint32_t>(count); }
uint32_t HighHalf(uint64_t count) { return static_cast<uint32_t>(count >> 32); }

// What a file says, column by column; a column is as long as what could be read of it.
struct StoredColumns {
    int32_t count = 0;  // entries the file announces, at most kMaxQueueEntries
    std::vector<std::optional<std::string>> urls;
    std::vector<std::optional<std::string>> targets;
    std::vector<int32_t> states;
    std::vector<uint64_t> done;
    std::vector<uint64_t> sizes;
    std::vector<int32_t> resumable;
};

bool ReadTexts(FieldReader& reader, int32_t n, std::vector<std::optional<std::string>>& texts) {
    std::vector<int32_t> lengths;
    for (int32_t i = 0; i < n; ++i) {
        int32_t length = 0;
        if (!reader.Int32(length)) return false;
        lengths.push_back(length);
    }
    for (int32_t length : lengths) {
        if (length <= 0 || length > kMaxStoredTextBytes) {
            texts.push_back(std::nullopt);
            continue;
        }
        std::string text;
        if (!reader.Text(static_cast<size_t>(length), text)) return false;
        texts.push_back(std::move(text));
    }
    return true;
}

bool ReadNumbers(FieldReader& reader, int32_t n, std::vector<int32_t>& numbers) {
    for (int32_t i = 0; i < n; ++i) {
        int32_t value = 0;
        if (!reader.Int32(value)) return false;
        numbers.push_back(value);
    }
    return true;
}

// Byte counts are stored as unsigned words.
bool ReadCounts(FieldReader& reader, int32_t n, std::vector<uint64_t>& counts) {
    std::vector<int32_t> words;
    if (!ReadNumbers(reader, n, words)) return false;
    for (int32_t word : words) counts.push_back(static_cast<uint32_t>(word));
    return true;
}

// Fills stored as far as the stream allows; false at the first short read.
bool ReadRows(FieldReader& reader, StoredColumns& stored) {
    int32_t n = 0;
    if (!reader.Int32(n)) return false;
    if (n <= 0) return true;
    n = std::min(n, kMaxQueueEntries);
    stored.count = n;
    return ReadTexts(reader, n, stored.urls) && ReadTexts(reader, n, stored.targets) &&
           ReadNumbers(reader, n, stored.states) && ReadCounts(reader, n, stored.done) &&
           ReadCounts(reader, n, stored.sizes) && ReadNumbers(reader, n, stored.resumable);
}

// The optional block after the folder. Only a whole block for exactly these entries is used;
// anything else leaves the counts at their low halves.
void ReadHighHalves(FieldReader& reader, StoredColumns& stored) {
    int32_t tag = 0;
    int32_t n = 0;
    if (!reader.Int32(tag) || tag != kHighHalvesTag || !reader.Int32(n) || n != stored.count) return;
    std::vector<int32_t> done;
    std::vector<int32_t> sizes;
    if (!ReadNumbers(reader, n, done) || !ReadNumbers(reader, n, sizes)) return;
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
        stored.done[i] |= static_cast<uint64_t>(static_cast<uint32_t>(done[i])) << 32;
        stored.sizes[i] |= static_cast<uint64_t>(static_cast<uint32_t>(sizes[i])) << 32;
    }
}

bool UsableText(const std::optional<std::string>& text) {
    return text && !text->empty() && text->find('\0') == std::string::npos;
}

// A state the program never stores (a foreign or damaged file) is read as a waiting entry.
DownloadState LoadedState(int32_t number, int32_t resumable) {
    const std::optional<DownloadState> state = StateFromStored(number);
    if (!state) return DownloadState::Pending;
    if (*state == DownloadState::InProgress) {
        return resumable ? DownloadState::PartiallyCompleted : DownloadState::Pending;
    }
    return *state;
}

// Complete rows only; a row without URL or target, or repeating a URL, is dropped.
void CommitRows(const StoredColumns& stored, DownloadQueue& queue) {
    size_t complete = std::min({stored.urls.size(), stored.targets.size(), stored.states.size(),
                                stored.done.size(), stored.sizes.size(), stored.resumable.size()});
    queue.WithColumns([&](DownloadQueue::Columns& columns) {
        columns = DownloadQueue::Columns{};
        for (size_t i = 0; i < complete; ++i) {
            if (!UsableText(stored.urls[i]) || !UsableText(stored.targets[i])) continue;
            if (columns.FindUrl(*stored.urls[i]) >= 0) continue;
            if (columns.Count() >= kMaxQueueEntries) break;
            int32_t resumable = stored.resumable[i] != 0 ? 1 : 0;
            columns.Append(DownloadItem{*stored.urls[i], *stored.targets[i],
                                        LoadedState(stored.states[i], resumable), stored.sizes[i],
                                        stored.done[i], resumable});
        }
    });
}

}  // namespace

int SaveQueue(FILE* out, const DownloadQueue& queue, const DownloadFolder& folder) {
    std::vector<DownloadItem> rows = queue.Snapshot();  // one consistent view, at most 100 rows
    FieldWriter writer(out);
    writer.Int32(static_cast<int32_t>(rows.size()));
    if (!writer.Ok()) return 1;

    for (const DownloadItem& row : rows) writer.Int32(StoredLength(row.url));
    for (const DownloadItem& row : rows) {
        if (StoredLength(row.url)) writer.Text(row.url);
    }
    for (const DownloadItem& row : rows) writer.Int32(StoredLength(row.target));
    for (const DownloadItem& row : rows) {
        if (StoredLength(row.target)) writer.Text(row.target);
    }
    for (const DownloadItem& row : rows) writer.Int32(StoredState(row));
    for (const DownloadItem& row : rows) writer.Int32(static_cast<int32_t>(LowHalf(row.done)));
    for (const DownloadItem& row : rows) writer.Int32(static_cast<int32_t>(LowHalf(row.size)));
    for (const DownloadItem& row : rows) writer.Int32(row.resumable);

    std::string root = folder.Root();
    writer.Int32(static_cast<int32_t>(root.size()));
    writer.Text(root);

    // Only a queue holding a count of 4 GiB or more gets the block, so every other file stays
    // as it always was.
    const bool large = std::any_of(rows.begin(), rows.end(), [](const DownloadItem& row) {
        return HighHalf(row.done) != 0 || HighHalf(row.size) != 0;
    });
    if (large) {
        writer.Int32(kHighHalvesTag);
        writer.Int32(static_cast<int32_t>(rows.size()));
        for (const DownloadItem& row : rows) writer.Int32(static_cast<int32_t>(HighHalf(row.done)));
        for (const DownloadItem& row : rows) writer.Int32(static_cast<int32_t>(HighHalf(row.size)));
    }
    return writer.Ok() ? 0 : 1;
}

namespace {

int ReadFolder(FieldReader& reader, std::string& root) {
    int32_t length = 0;
    if (!reader.Int32(length)) return 1;
    if (length < 0 || length >= PATH_MAX) return 1;  // no folder path is that long
    if (length > 0 && !reader.Text(static_cast<size_t>(length), root)) {
        root.clear();
        return 1;
    }
    if (root.find('\0') != std::string::npos) root.clear();
    return 0;
}

}  // namespace

int ReadQueue(FILE* in, DownloadQueue& queue, std::string& root) {
    root.clear();
    FieldReader reader(in);
    StoredColumns stored;
    const bool complete = ReadRows(reader, stored);
    const int result = complete ? ReadFolder(reader, root) : 1;
    if (result == 0) ReadHighHalves(reader, stored);
    CommitRows(stored, queue);
    return result;
}

int LoadQueue(FILE* in, DownloadQueue& queue, DownloadFolder& folder) {
    std::string root;
    if (ReadQueue(in, queue, root) != 0) return 1;
    Trace("\nP Download Folder %s", root.c_str());
    folder.SetRoot(root);
    folder.ValidateLoadedRoot();
    Trace("\nL Download Folder %s", folder.Root().c_str());
    return 0;
}

std::string QueueFilePath(const DownloadFolder& folder) {
    return JoinPath(folder.AppDirectory(), "savedata.dat");
}

bool SaveQueueFile(const std::string& path, const DownloadQueue& queue,
                   const DownloadFolder& folder) {
    return ReplaceFile(path, [&](FILE* out) { return SaveQueue(out, queue, folder) == 0; });
}

int LoadQueueFile(const std::string& path, DownloadQueue& queue, DownloadFolder& folder) {
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return 1;
    int result = LoadQueue(in, queue, folder);
    std::fclose(in);
    return result;
}

namespace {

// The queue file is written while downloads run, so it may say Completed for an entry whose
// program was killed before the target was settled: its file information (not yet marked
// completed, which is the record of a finished file where attributes cannot be kept) is still
// beside the target, with the parts, and nothing would ever start the entry again. Such an entry
// resumes, and its start joins what is left or clears the leftovers.
bool Unsettled(const DownloadItem& row) {
    if (row.state != DownloadState::Completed || !FileInfoNamesUrl(row.target, row.url)) {
        return false;
    }
    const std::optional<FileInfoRecord> info = ReadFileInfoHeader(FileInfoPath(row.target));
    return info && info->completed == 0;
}

// A settled one may still have its lock file, when the kill came before the run let go: the
// lock is taken and let go, which removes it, unless another run holds it.
void ClearStaleLock(const DownloadItem& row) {
    if (access(LockPath(row.target).c_str(), F_OK) != 0) return;
    LockResult why = LockResult::Failed;
    int error = 0;
    const std::unique_ptr<DownloadLock> lock = DownloadLock::Take(row.target, row.url, why, error);
    if (lock) Trace("\nStale lock removed: %s", LockPath(row.target).c_str());
}

void SettleInterruptedCompletions(DownloadQueue& queue) {
    for (const DownloadItem& row : queue.Snapshot()) {
        if (row.state != DownloadState::Completed) continue;
        if (!Unsettled(row)) {
            ClearStaleLock(row);
            continue;
        }
        Trace("\nUnsettled completion resumes: %s", row.target.c_str());
        queue.SetState(row.id, DownloadState::PartiallyCompleted);
        queue.SetResumable(row.id, 1);
    }
}

}  // namespace

void RestoreQueue(Engine& engine, DownloadFolder& folder) {
    LoadQueueFile(QueueFilePath(folder), engine.queue, folder);
    SettleInterruptedCompletions(engine.queue);
    if (engine.queue.Count() > 0 && engine.NetworkMarkedAvailable()) {
        engine.scheduler.RequestStart();
    }
}

}  // namespace tolvane
