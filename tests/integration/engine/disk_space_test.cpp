// A download needs room for its file once, not twice: on a file system that holds the file and a
// little more it completes; on one that cannot hold it, it ends at once with how much it needs
// and has, before a byte of the file is fetched. Needs a small file system of its own (tmpfs,
// mounted here when the test runs as root).

#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "engine/scheduler.h"
#include "engine/server_probe.h"
#include "platform/trace.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

constexpr size_t kFileSize = 100 * 1024 * 1024;

// A tmpfs of the given size at a fresh folder, unmounted at the end.
class SmallDisk {
  public:
    explicit SmallDisk(const std::string& size) {
        const std::string options = "size=" + size;
        mounted_ = mount("tmpfs", dir_.Path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) umount2(dir_.Path().c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return mounted_; }
    std::string File(const std::string& name) const { return dir_.File(name); }
    const std::string& Path() const { return dir_.Path(); }

  private:
    TempDir dir_;
    bool mounted_ = false;
};

TEST(DiskSpace, OneHundredMiBFitsInOneHundredAndFiveAndIsRefusedAtOnceInFifty) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    SmallDisk roomy("105m");
    SmallDisk tight("50m");
    if (!roomy.Mounted() || !tight.Mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here";

    // Before the server, whose threads read it until they are joined.
    testing::FaultBehaviour b;
    b.body = testing::MakeBytes(kFileSize, 71);
    testing::FaultServer server;
    server.Set("/big.bin", b);
    const std::string url = server.Url("/big.bin");

    {
        SCOPED_TRACE("105 MiB free");
        testing::EngineHarness h;
        TraceCapture trace;
        const std::string target = roomy.File("big.bin");
        h.queue.Insert(0, url, target);
        StartNextDownload(h.engine);
        ASSERT_TRUE(testing::WaitUntil(
            [&] { return testing::FirstEntryEnded(h, DownloadState::Completed); }, 300s))
            << h.engine.failure.reason.Get();
        EXPECT_TRUE(testing::ReadFile(target) == b.body);
        EXPECT_EQ(testing::ListFolder(roomy.Path()), std::vector<std::string>{"big.bin"});
    }
    {
        SCOPED_TRACE("50 MiB free");
        const int64_t servedBefore = server.BodyBytesSent("/big.bin");
        testing::EngineHarness h;
        TraceCapture trace;
        h.queue.Insert(0, url, tight.File("big.bin"));
        StartNextDownload(h.engine);
        ASSERT_TRUE(testing::WaitUntil(
            [&] { return testing::FirstEntryEnded(h, DownloadState::Error); }, 60s));
        EXPECT_EQ(h.engine.failure.reason.Get(),
                  "needs 100.0 MB, 50.0 MB free on " + tight.Path());
        // Nothing of the file was asked for beyond the probe's own answer.
        EXPECT_LE(server.BodyBytesSent("/big.bin") - servedBefore, kFirstAnswerBytes);
        EXPECT_TRUE(testing::ListFolder(tight.Path()).empty()) << "nothing left behind";
    }
}

}  // namespace
}  // namespace tolvane
