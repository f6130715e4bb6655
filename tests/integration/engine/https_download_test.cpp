// Whole downloads over HTTPS against nginx with a certificate the test makes: in eight parts,
// resumed after a stop, reached through a redirect from http, and refused certificates.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/part_worker.h"
#include "engine/scheduler.h"
#include "engine/server_probe.h"
#include "platform/http/url.h"
#include "platform/trace.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/entry_event_recorder.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_certificate.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::EngineHarness;
using testing::FirstEntryEnded;
using testing::NginxServer;
using testing::NginxTls;
using testing::Occurrences;
using testing::PartsBytesDone;
using testing::ReadFile;
using testing::TempDir;
using testing::TestCertificate;
using testing::WaitUntil;

class HttpsDownload : public ::testing::Test {
protected:
    HttpsDownload() {
        testing::WriteFile(served.File("big.bin"), big);
        setenv("TOLVANE_CA_FILE", good.certificate.c_str(), 1);
    }
    // Without this, tests run later in the same process would inherit a CA path inside a folder
    // that is gone with the fixture.
    ~HttpsDownload() override { unsetenv("TOLVANE_CA_FILE"); }

    TempDir served;
    TempDir downloads;
    // Members are initialised in declaration order: the folder must exist before the certificate
    // is made in it, and the certificate before its paths are copied into the server settings.
    TempDir certs;
    // The extra 3 bytes keep the size from dividing evenly by eight: seven parts hold 1048576
    // bytes and the last 1048579, so a lost remainder shows.
    std::vector<char> big = testing::MakeBytes(8 * 1024 * 1024 + 3, 77);
    TestCertificate good = testing::MakeSelfSignedCertificate(certs.Path(), "local", "IP:127.0.0.1");
    NginxTls tls{good.certificate, good.key};
};

TEST_F(HttpsDownload, EightPartsArriveByteForByte) {
    NginxServer nginx(served.Path(), "", tls);
    EngineHarness h;
    TraceCapture trace;
    h.queue.Insert(0, nginx.Url("/big.bin"), downloads.File("big.bin"));
    LaunchScheduler(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return FirstEntryEnded(h, DownloadState::Completed); }, 120s))
        << trace.Text();

    EXPECT_TRUE(ReadFile(downloads.File("big.bin")) == big);
    EXPECT_EQ(h.queue.Resumable(0), 1);
    EXPECT_EQ(h.queue.Size(0), big.size());
    EXPECT_TRUE(trace.Contains("\nPartial Content Match! Resumable Download Detected ! "));
    EXPECT_FALSE(trace.Contains("\nProceed to single download directly"));
    // The probe (the file's head, read on by the first part) and the middle range without a body,
    // and one ranged request per part, each over TLS.
    const std::string log = nginx.AccessLog();
    // With eight parts this is exactly 10, so a part that is retried or split into further ranges
    // fails the check too.
    EXPECT_EQ(Occurrences(log, "https /big.bin 206 bytes="), 2 + kPartCount) << log;
    EXPECT_EQ(Occurrences(log, "http /"), 0);
}

TEST_F(HttpsDownload, StopAndResumeFetchOnlyWhatIsMissing) {
    NginxServer nginx(served.Path(), "256k", tls);
    EngineHarness h;
    TraceCapture trace;
    h.queue.Insert(0, nginx.Url("/big.bin"), downloads.File("big.bin"));
    LaunchScheduler(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return PartsBytesDone(h.engine) > 2 * 1024 * 1024; }, 60s));
    StopDownloads(h.engine);
    ASSERT_TRUE(
        WaitUntil([&] { return FirstEntryEnded(h, DownloadState::PartiallyCompleted); }, 10s))
        << trace.Text();
    const int64_t doneAtStop = PartsBytesDone(h.engine);

    StartDownloads(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return FirstEntryEnded(h, DownloadState::Completed); }, 120s))
        << trace.Text();
    EXPECT_TRUE(ReadFile(downloads.File("big.bin")) == big);
    EXPECT_TRUE(trace.Contains("\nResuming Download"));
    // Every part asked again starts where its earlier bytes end: none starts at its first byte
    // a second time.
    const std::string log = nginx.AccessLog();
    const int64_t part = static_cast<int64_t>(big.size()) / kPartCount;
    for (int i = 0; i < kPartCount; ++i) {
        const int64_t last = i + 1 == kPartCount ? static_cast<int64_t>(big.size()) - 1
                                                 : (i + 1) * part - 1;
        // The first part's own request begins after the bytes the probe's answer brought.
        const int64_t first = i == 0 ? kFirstAnswerBytes : i * part;
        const std::string whole =
            " bytes=" + std::to_string(first) + "-" + std::to_string(last) + " ";
        EXPECT_EQ(Occurrences(log, whole), 1) << whole << "\n" << log;
    }
    EXPECT_GT(doneAtStop, 0);
}

TEST_F(HttpsDownload, RedirectFromHttpToHttpsIsFetchedInParts) {
    // Started before the plain server is configured, because the redirect needs its port.
    NginxServer secure(served.Path(), "", tls);
    testing::FaultServer plain;
    testing::FaultBehaviour hop;
    hop.redirectTo = secure.Url("/big.bin");
    plain.Set("/go.bin", hop);

    EngineHarness h;
    TraceCapture trace;
    h.queue.Insert(0, plain.Url("/go.bin"), downloads.File("go.bin"));
    LaunchScheduler(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return FirstEntryEnded(h, DownloadState::Completed); }, 120s))
        << trace.Text();
    EXPECT_TRUE(ReadFile(downloads.File("go.bin")) == big);
    EXPECT_EQ(h.queue.Resumable(0), 1);
    // Only the TLS server's log is counted, so this doesn't show how often the redirect itself was
    // followed.
    EXPECT_EQ(Occurrences(secure.AccessLog(), "https /big.bin 206 bytes="), 2 + kPartCount);
}

// A certificate the client must refuse ends the entry as an error with the client's reason,
// before any file is made, and the scheduler does not try again on its own.
TEST_F(HttpsDownload, RefusedCertificatesEndAsErrorWithNothingSaved) {
    TestCertificate other =
        testing::MakeSelfSignedCertificate(certs.Path(), "elsewhere", "DNS:elsewhere.example");
    struct Case {
        const char* name;
        NginxTls served;
        const char* caFile;  // nullptr: none
        const char* reason;
    } cases[] = {
        {"self-signed without a CA file", tls, nullptr, "self-signed certificate"},
        {"for another host", {other.certificate, other.key}, other.certificate.c_str(),
         "no alternative certificate subject name matches target host name '127.0.0.1'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir target;
        if (c.caFile) {
            setenv("TOLVANE_CA_FILE", c.caFile, 1);
        } else {
            unsetenv("TOLVANE_CA_FILE");
        }
        NginxServer nginx(served.Path(), "", c.served);
        EngineHarness h;
        TraceCapture trace;
        testing::EntryEventRecorder events(h.engine.entryEvents);
        h.queue.Insert(0, nginx.Url("/big.bin"), target.File("big.bin"));
        LaunchScheduler(h.engine);
        ASSERT_TRUE(WaitUntil([&] { return FirstEntryEnded(h, DownloadState::Error); }, 30s))
            << trace.Text();
        std::this_thread::sleep_for(1s);

        EXPECT_EQ(h.queue.State(0), DownloadState::Error);
        const std::string reason = h.engine.failure.reason.Get();
        EXPECT_EQ(reason.rfind(std::string(kCertificateRefusedText) + ": ", 0), 0u) << reason;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_TRUE(trace.Contains("\n" + reason));
        // Started once, and failed for the certificate, as libcurl's code says too.
        EXPECT_EQ(events.StartedUrls().size(), 1u);
        std::optional<Failure> failure;
        for (const EntryEvent& event : events.Events()) {
            if (event.kind == EntryEventKind::Failed) failure = event.failure;
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, FailureKind::CertificateRefused);
        EXPECT_NE(failure->curlCode, 0);
        EXPECT_EQ(testing::ListFolder(target.Path()), std::vector<std::string>{});
        EXPECT_EQ(nginx.AccessLog(), "");
    }
}

// One part on its own: fetched over TLS when trusted; a certificate refused at its send makes the
// whole download an error (nothing would be gained by reloading the part).
TEST_F(HttpsDownload, APartFetchesOverTlsAndARefusedCertificateFailsTheDownload) {
    NginxServer nginx(served.Path(), "", tls);
    for (bool trusted : {true, false}) {
        SCOPED_TRACE(trusted);
        if (!trusted) unsetenv("TOLVANE_CA_FILE");
        TempDir dir;
        EngineHarness h;
        PartRecord* record = h.engine.Current()->ranges.PrepareMultipart(2);
        const std::string url = "https://127.0.0.1:" + std::to_string(nginx.Port()) + "/big.bin";
        record->Reset(h.engine, h.engine.MakePlan(url, dir.File("big.bin")), 2, 5000, 70000,
                      dir.File("big.bin2"), std::string());
        DownloadPart(record);

        EXPECT_TRUE(record->threadExited.load());
        if (trusted) {
            EXPECT_EQ(record->status.load(), PartState::Ok);
            EXPECT_FALSE(h.engine.failure.raised.load());
            const std::vector<char> data = ReadFile(dir.File("big.bin.part"));
            ASSERT_EQ(data.size(), 70001u);
            EXPECT_TRUE(std::vector<char>(data.begin() + 5000, data.end()) ==
                        std::vector<char>(big.begin() + 5000, big.begin() + 70001));
        } else {
            EXPECT_EQ(record->status.load(), PartState::Failed);
            EXPECT_TRUE(h.engine.failure.raised.load());
            EXPECT_NE(h.engine.failure.reason.Get().find("self-signed certificate"),
                      std::string::npos)
                << h.engine.failure.reason.Get();
            EXPECT_EQ(ReadFile(dir.File("big.bin.part")).size(), 0u);
        }
    }
}

}  // namespace
}  // namespace tolvane
