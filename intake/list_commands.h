#pragma once
// The commands that edit the queue from the list: Delete, Move Up, Move Down, Save To,
// Remove All Items and Clear Error. Each names its entry by id, so rows moved, added or deleted
// since the menu or button was offered change nothing about which entry it acts on; each checks
// its own guard again when it runs, because a download may have started meanwhile.

#include <string>

#include "intake/download_folder.h"
#include "intake/entry_files.h"
#include "queue/entry_id.h"

namespace tolvane {

struct Engine;

// Guards, as the menu and the row buttons offer the commands.
// Delete: any entry but the one being started or downloaded.
bool CanDeleteEntry(const Engine& engine, EntryId entry);
// Moves: always (the running entry is named by id, wherever its row goes). Remove All Items:
// only while no download runs.
bool CanMoveEntries(const Engine& engine);
bool CanRemoveAllItems(const Engine& engine);
bool CanSaveTo(const Engine& engine, EntryId entry);      // a Completed entry
bool CanClearError(const Engine& engine, EntryId entry);  // an Error entry

// Removes the entry and does with its files what removal says. Asks for confirmation first
// unless the files are kept. True when removed.
bool DeleteEntry(Engine& engine, EntryId entry, const FileRemoval& removal = {});

// Swap with the neighbour; false at the ends or for an entry no longer there.
bool MoveEntryUp(Engine& engine, EntryId entry);
bool MoveEntryDown(Engine& engine, EntryId entry);

enum class SaveToSource { ContextMenu, SaveButton };

// Copies a Completed entry's file to a path chosen in the save dialog. An existing file at the
// chosen path is never replaced. True when a copy was made.
bool SaveEntryTo(Engine& engine, EntryId entry, SaveToSource source);

// Removes every entry (the front end has asked), doing with each entry's files what removal
// says; unless the files are kept and with the default folder in use, it also deletes the
// downloader's own tracking leftovers from it. True when done.
bool RemoveAllItems(Engine& engine, const DownloadFolder& folder, const FileRemoval& removal = {});

// An Error entry becomes Pending. True when the state changed.
bool ClearError(Engine& engine, EntryId entry);

// Copies from to a new file to; false (and no file at to) when to exists or the copy fails.
bool CopyToNewFile(const std::string& from, const std::string& to);

}  // namespace tolvane
