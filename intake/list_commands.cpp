#include "intake/list_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "engine/state/download_news.h"
#include "engine/state/engine_state.h"
#include "intake/entry_files.h"
#include "intake/file_extension.h"
#include "intake/intake_texts.h"
#include "platform/trace.h"

namespace tolvane {
namespace {

// Decided under the queue's lock, where the scheduler marks the entry it takes in progress.
bool DeleteAllowed(const Engine& engine, const DownloadQueue::Columns& columns, EntryId entry) {
    const int row = columns.IndexOf(entry);
    if (row < 0 || columns.stateList[row] == DownloadState::InProgress) return false;
    return !engine.Runs(entry);
}

bool StateIs(const Engine& engine, EntryId entry, DownloadState state) {
    return engine.queue.State(entry) == state && engine.queue.IndexOf(entry) >= 0;
}

// Swaps the entry with the row offset away (-1 above, +1 below); false at the ends.
bool MoveEntry(Engine& engine, EntryId entry, int offset) {
    bool moved = engine.queue.WithColumns([&](DownloadQueue::Columns& columns) {
        const int row = columns.IndexOf(entry);
        const int other = row + offset;
        if (row < 0 || !columns.Valid(other)) return false;
        columns.Swap(std::min(row, other));
        return true;
    });
    if (moved) engine.NotifyChange();
    return moved;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // write may take fewer bytes than asked: if 40000 of 65536 go out, the next round sends
        // the remaining 25536. A result of 0 counts as failure, so the loop cannot spin.
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

struct SaveProposal {
    std::string name;
    std::string filter;
    std::string defaultExtension;
};

// What the save dialog proposes: from the save button the target's own name and extension.
SaveProposal ProposeSave(const std::string& target, SaveToSource source) {
    if (source == SaveToSource::ContextMenu) return {"*.*", "*.*", std::string()};
    std::string extension;
    const bool found = FindFileExtension(target, extension);
    size_t slash = target.rfind('/');
    // "/d/a.zip" proposes "a.zip", "*.zip" and ".zip". Without a recognised extension, or with the
    // last slash at position 0, the name stays empty.
    if (found && slash != std::string::npos && slash > 0) {
        return {target.substr(slash + 1), "*" + extension, extension};
    }
    return {std::string(), "*.*", found ? extension : std::string()};
}

// Files meant for the Trash that stayed are the user's to know of: they still take room.
void TellNotTrashed(Engine& engine, const std::vector<std::string>& stayed) {
    if (stayed.empty()) return;
    std::string text = texts::kNotTrashed + stayed.front();
    if (stayed.size() > 1) text += " (and " + std::to_string(stayed.size() - 1) + " more)";
    engine.host.ShowMessage(text);
}

}  // namespace

bool CanDeleteEntry(const Engine& engine, EntryId entry) {
    return engine.queue.WithColumns(
        [&](const DownloadQueue::Columns& columns) { return DeleteAllowed(engine, columns, entry); });
}

bool CanMoveEntries(const Engine&) {
    return true;
}

bool CanRemoveAllItems(const Engine& engine) {
    return engine.Running() == 0;
}

bool CanSaveTo(const Engine& engine, EntryId entry) {
    return StateIs(engine, entry, DownloadState::Completed);
}

bool CanClearError(const Engine& engine, EntryId entry) {
    return StateIs(engine, entry, DownloadState::Error);
}

bool DeleteEntry(Engine& engine, EntryId entry, const FileRemoval& removal) {
    if (!CanDeleteEntry(engine, entry)) return false;
    // Taking an entry off the list loses nothing on disk: nothing to confirm.
    if (removal.fate != FileFate::Keep &&
        !engine.host.AskYesNo(texts::kConfirmDeleteFile, texts::kConfirmDeleteCaption)) {
        return false;
    }

    // Rows may have moved while the question was open; the id still names the entry, and the
    // guard is asked again in the same step as the removal.
    std::string target;
    std::string url;
    bool removed = engine.queue.WithColumns([&](DownloadQueue::Columns& columns) {
        if (!DeleteAllowed(engine, columns, entry)) return false;
        const int pos = columns.IndexOf(entry);
        target = columns.targetList[pos];
        url = columns.urlList[pos];
        columns.Remove(pos);
        return true;
    });
    if (!removed) return false;
    const std::vector<std::string> stayed = DeleteEntryFiles(target, url, removal);
    engine.NotifyChange();
    TellNotTrashed(engine, stayed);
    return true;
}

bool MoveEntryUp(Engine& engine, EntryId entry) { return MoveEntry(engine, entry, -1); }

bool MoveEntryDown(Engine& engine, EntryId entry) { return MoveEntry(engine, entry, +1); }

bool CopyToNewFile(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    // O_EXCL makes the copy fail when the name already exists, so no file is overwritten. It also
    // means that the unlink below only removes a file created here.
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        close(in);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    // close comes first in the condition so that it runs even after a failed copy. Its result
    // counts because a write error may be reported only at that point.
    ok = close(out) == 0 && ok;
    close(in);
    if (!ok) unlink(to.c_str());  // never leave half a copy behind
    return ok;
}

bool SaveEntryTo(Engine& engine, EntryId entry, SaveToSource source) {
    std::optional<DownloadItem> item = engine.queue.Row(entry);
    if (!item || item->state != DownloadState::Completed) return false;
    // Two URLs with one last segment share a target: while the other one downloads into it,
    // a copy would be of a partial file.
    if (engine.RunsTarget(item->target))
        return false;
    const SaveProposal proposal = ProposeSave(item->target, source);
    std::optional<std::string> chosen =
        engine.host.AskSavePath(proposal.name, proposal.filter, proposal.defaultExtension,
                                source == SaveToSource::SaveButton);
    if (!chosen || chosen->empty() || *chosen == item->target) return false;
    return CopyToNewFile(item->target, *chosen);
}

bool RemoveAllItems(Engine& engine, const DownloadFolder& folder, const FileRemoval& removal) {
    if (!CanRemoveAllItems(engine)) return false;

    std::vector<std::string> targets;  // last entry first
    std::vector<std::string> urls;     // the same order
    bool cleared = engine.queue.WithColumns([&](DownloadQueue::Columns& columns) {
        if (!CanRemoveAllItems(engine)) return false;  // a download started meanwhile
        targets.assign(columns.targetList.rbegin(), columns.targetList.rend());
        urls.assign(columns.urlList.rbegin(), columns.urlList.rend());
        columns = DownloadQueue::Columns{};
        return true;
    });
    if (!cleared) return false;
    int count = static_cast<int>(targets.size());
    std::vector<std::string> stayed;
    for (int i = count - 1; i >= 0; --i) {
        Trace("\ni %d num %d", i, count);
        const size_t at = static_cast<size_t>(count - 1 - i);
        for (std::string& path : DeleteEntryFiles(targets[at], urls[at], removal)) stayed.push_back(std::move(path));
    }
    if (removal.fate != FileFate::Keep && folder.Root().empty()) {
        RemoveTrackingLeftovers(folder.DefaultFolder());
    }
    engine.NotifyChange();
    TellNotTrashed(engine, stayed);
    return true;
}

bool ClearError(Engine& engine, EntryId entry) {
    bool changed = engine.queue.WithColumns([&](DownloadQueue::Columns& columns) {
        const int row = columns.IndexOf(entry);
        if (row < 0 || columns.stateList[row] != DownloadState::Error) return false;
        columns.stateList[row] = DownloadState::Pending;
        return true;
    });
    if (changed) TellStateChanged(engine, entry, DownloadState::Pending);
    engine.NotifyChange();
    return changed;
}

}  // namespace tolvane
