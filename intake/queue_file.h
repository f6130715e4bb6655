#pragma once
// savedata.dat: the queue and the download-folder setting between runs. Little-endian, 32-bit
// fields, the six columns one after the other, and the high halves of counts of 4 GiB and more
// after the folder (layout in docs/file-formats.md).

#include <cstdio>
#include <string>

#include "engine/state/engine_state.h"
#include "intake/download_folder.h"
#include "queue/download_queue.h"

namespace tolvane {

// Texts of 1000 bytes or more are stored as length 0 and do not come back.
constexpr int32_t kMaxStoredTextBytes = 999;

// Writes the queue (at most 100 rows; a running entry as it will resume) and the folder
// setting. 0, or 1 when a write failed.
int SaveQueue(FILE* out, const DownloadQueue& queue, const DownloadFolder& folder);

// Replaces the queue with the rows of the stream and sets and checks the folder setting.
// 0, or 1 when the stream ended early or held a folder length no path can have; complete rows
// read before the failure are kept. Rows whose URL or target is missing are dropped.
int LoadQueue(FILE* in, DownloadQueue& queue, DownloadFolder& folder);

// The reading half of LoadQueue: fills the queue and hands out the stored folder text (empty
// when the file ends before it or holds none), touching nothing on disk.
int ReadQueue(FILE* in, DownloadQueue& queue, std::string& root);

// AppDirectory() + "/savedata.dat".
std::string QueueFilePath(const DownloadFolder& folder);

// Saves to path through a temporary file beside it that is flushed to disk and renamed over
// the old file, so the old file stays whole until the new one is complete. False when nothing
// was replaced.
bool SaveQueueFile(const std::string& path, const DownloadQueue& queue,
                   const DownloadFolder& folder);

// LoadQueue on the file at path; a missing file changes nothing and gives 1.
int LoadQueueFile(const std::string& path, DownloadQueue& queue, DownloadFolder& folder);

// Start of the run, after networkAvailable was set: loads the queue file and, when it brought
// entries and the network is there, asks the scheduler to start.
void RestoreQueue(Engine& engine, DownloadFolder& folder);

}  // namespace tolvane
