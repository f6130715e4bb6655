#pragma once
// The commands that edit the queue from the list: Delete, Move Up, Move Down, Save To,
// Remove All Items and Clear Error. Each takes a row position; each checks its own guard again
// when it runs, because a download may have started since the menu or button was offered.

#include <string>

#include "intake/download_folder.h"
#include "intake/entry_files.h"

namespace tolvane {

struct Engine;

// Guards, as the menu and the row buttons offer the commands.
// Delete: not the running entry, and while a download runs nothing at or before currentIndex.
bool CanDeleteEntry(const Engine& engine, int row);
// Moves, and Remove All Items: only while no download runs.
bool CanMoveEntries(const Engine& engine);
bool CanRemoveAllItems(const Engine& engine);
bool CanSaveTo(const Engine& engine, int row);      // a Completed entry
bool CanClearError(const Engine& engine, int row);  // an Error entry

// Removes the entry and does with its files what removal says. Asks for confirmation first
// unless the files are kept. True when removed.
bool DeleteEntry(Engine& engine, int row, const FileRemoval& removal = {});

// Swap with the neighbour; false at the ends, outside the queue, or while a download runs.
bool MoveEntryUp(Engine& engine, int row);
bool MoveEntryDown(Engine& engine, int row);

enum class SaveToSource { ContextMenu, SaveButton };

// Copies a Completed entry's file to a path chosen in the save dialog. An existing file at the
// chosen path is never replaced. True when a copy was made.
bool SaveEntryTo(Engine& engine, int row, SaveToSource source);

// Removes every entry (the front end has asked), doing with each entry's files what removal
// says; unless the files are kept and with the default folder in use, it also deletes the
// downloader's own tracking leftovers from it. True when done.
bool RemoveAllItems(Engine& engine, const DownloadFolder& folder, const FileRemoval& removal = {});

// An Error entry becomes Pending. True when the state changed.
bool ClearError(Engine& engine, int row);

// Copies from to a new file to; false (and no file at to) when to exists or the copy fails.
bool CopyToNewFile(const std::string& from, const std::string& to);

}  // namespace tolvane
