#pragma once
// The commands that edit the queue from the list: Delete, Move Up, Move Down, Save To,
// Remove All Items and Clear Error. Each takes a row position; each checks its own guard again
// when it runs, because a download may have started since the menu or button was offered.

#include <string>

#include "intake/download_folder.h"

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

// Asks for confirmation, then removes the entry and, withFiles, deletes its files. True when
// removed.
bool DeleteEntry(Engine& engine, int row, bool withFiles = true);

// Swap with the neighbour; false at the ends, outside the queue, or while a download runs.
bool MoveEntryUp(Engine& engine, int row);
bool MoveEntryDown(Engine& engine, int row);

enum class SaveToSource { ContextMenu, SaveButton };

// Copies a Completed entry's file to a path chosen in the save dialog. An existing file at the
// chosen path is never replaced. True when a copy was made.
bool SaveEntryTo(Engine& engine, int row, SaveToSource source);

// Asks for confirmation, then removes every entry with its files; with the default folder in
// use it also clears the downloader's own tracking leftovers from it. True when done.
bool RemoveAllItems(Engine& engine, const DownloadFolder& folder);

// An Error entry becomes Pending. True when the state changed.
bool ClearError(Engine& engine, int row);

// Copies from to a new file to; false (and no file at to) when to exists or the copy fails.
bool CopyToNewFile(const std::string& from, const std::string& to);

}  // namespace tolvane
