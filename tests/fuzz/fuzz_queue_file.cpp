// The queue file reader, fed arbitrary savedata.dat files. Whatever the bytes, the queue must
// come out consistent (equal columns, at most 100 rows, no repeated URL, only states a saved
// queue holds), saving it and reading it back must give it again, and the folder check may
// write nothing but its probe file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "intake/download_folder.h"
#include "intake/queue_file.h"
#include "queue/download_queue.h"
#include "tests/fuzz/support/fuzz_sandbox.h"

using namespace tolvane;
using namespace tolvane::fuzzing;

namespace {

void CheckConsistent(const DownloadQueue& queue) {
    bool equal = queue.WithColumns([](const DownloadQueue::Columns& c) {
        size_t n = c.urlList.size();
        return c.targetList.size() == n && c.stateList.size() == n && c.sizeList.size() == n &&
               c.doneList.size() == n && c.resumableList.size() == n && c.idList.size() == n &&
               n <= kMaxQueueEntries;
    });
    if (!equal) Fail("columns of different lengths or too many rows");
    std::set<std::string> urls;
    for (const DownloadItem& row : queue.Snapshot()) {
        if (row.url.empty() || row.target.empty()) Fail("a row without URL or target");
        if (!urls.insert(row.url).second) Fail("a repeated URL");
        if (row.state < DownloadState::Pending || row.state > DownloadState::Error)
            Fail("a state no saved queue holds");
        if (row.resumable != 0 && row.resumable != 1) Fail("a resumable flag other than 0 or 1");
    }
}

bool SameRows(const DownloadQueue& a, const DownloadQueue& b) {
    auto x = a.Snapshot();
    auto y = b.Snapshot();
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i) {
        if (x[i].url != y[i].url || x[i].target != y[i].target || x[i].state != y[i].state ||
            x[i].size != y[i].size || x[i].done != y[i].done || x[i].resumable != y[i].resumable) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready =
        (EnterSandbox(), PutFile("home/Download/keep.bin", "keep"), PutFile("home/dl/keep.bin", "keep"), true);
    (void)ready;
    PutFile("home/savedata.dat", std::string(reinterpret_cast<const char*>(data), size));
    RemoveFile("home/dl/testfile.txt");

    DownloadQueue queue;
    std::string root;
    FILE* in = std::fopen("home/savedata.dat", "rb");
    if (!in) Fail("cannot open the input");
    const int result = ReadQueue(in, queue, root);
    std::fclose(in);
    CheckConsistent(queue);
    if (result != 0 && !root.empty()) Fail("a folder from a file that failed to load");

    // What was read survives a save and a second read unchanged.
    DownloadFolder folder("home");
    folder.SetRoot(root);
    FILE* out = std::fopen("home/copy.dat", "wb");
    if (!out || SaveQueue(out, queue, folder) != 0) Fail("cannot save");
    std::fclose(out);
    DownloadQueue again;
    std::string rootAgain;
    in = std::fopen("home/copy.dat", "rb");
    if (!in || ReadQueue(in, again, rootAgain) != 0) Fail("a saved queue does not read back");
    std::fclose(in);
    if (!SameRows(queue, again) || rootAgain != root) Fail("a saved queue reads back different");

    // The whole load with its folder check, when the stored folder is the sandbox's own "dl"
    // (any other folder text is left alone: the check would write a probe file there).
    if (result == 0 && root == "home/dl") {
        auto before = Snapshot();
        DownloadQueue loaded;
        DownloadFolder checked("home");
        in = std::fopen("home/savedata.dat", "rb");
        if (LoadQueue(in, loaded, checked) != 0) Fail("LoadQueue disagrees with ReadQueue");
        std::fclose(in);
        if (!SameRows(loaded, queue)) Fail("LoadQueue read other rows");
        if (checked.Root() != "home/dl") Fail("a usable folder was dropped");
        CheckUntouched(before, {"home/dl/testfile.txt"});
    }
    return 0;
}
