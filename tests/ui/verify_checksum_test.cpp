// Verify Checksum… on a completed row: the answers it gives, and a large file read on its own
// thread while the window goes on, with a progress box whose Cancel stops the read.

#include "ui/dialogs/verify_checksum.h"

#include <QProgressDialog>
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/ui/list_fixture.h"
#include "tests/ui/window_fixture.h"

namespace tolvane::ui {
namespace {

class VerifyChecksumTest : public ListFixture {};

TEST_F(VerifyChecksumTest, SaysVerifiedOrMismatchForACompletedRow) {
    testing::FaultServer server;
    testing::FaultBehaviour abc;
    abc.body = {'a', 'b', 'c'};
    server.Set("/abc.txt", abc);
    DownloadAll(server, {"/abc.txt"});
    ASSERT_TRUE(controller_->CanVerifyChecksum(controller_->EntryAt(0)));

    struct Case {
        std::optional<QString> input;  // nullopt: the user cancels
        QString told;  // "title: text", empty when nothing is told
    };
    const Case cases[] = {
        {"sha-256=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         "Verified: Verified (sha-256)"},
        {"900150983cd24fb0d6963f7d28e17f73",
         "Mismatch: Checksum mismatch (expected md5=900150983cd24fb0d6963f7d28e17f73, got "
         "900150983cd24fb0d6963f7d28e17f72)"},
        {"", "Not Checked: No checksum given, and none lies beside abc.txt"},
        {std::nullopt, ""},
    };
    for (const Case& c : cases) {
        QString told;
        VerifyPrompts prompts;
        prompts.ask = [&] { return c.input; };
        prompts.tell = [&](const QString& title, const QString& text) { told = title + ": " + text; };
        QPointer<ChecksumJob> job = VerifyRowChecksum(*controller_, controller_->EntryAt(0), prompts, view_.get());
        EXPECT_EQ(job.isNull(), !c.input.has_value());
        if (job) {
            ASSERT_TRUE(testing::WaitUntil([&] { return job.isNull(); }, 20000));
        }
        EXPECT_EQ(told, c.told);
    }
    // A row that is not a finished download is not read.
    AddPending(1);
    QString told;
    VerifyPrompts prompts;
    prompts.ask = [] { return QString("abc"); };
    prompts.tell = [&](const QString& title, const QString& text) { told = title + ": " + text; };
    EXPECT_EQ(VerifyRowChecksum(*controller_, controller_->EntryAt(0), prompts, view_.get()), nullptr);
    EXPECT_EQ(told, "Not Checked: Not completed");
}

// A file of several GiB (sparse: quick to make, still read byte by byte): while it is read the
// GUI thread runs its timers and paints, the progress box moves, and Cancel ends the read
// without a verdict.
TEST_F(VerifyChecksumTest, ALargeFileIsReadWhileTheWindowAnswersAndCancelStopsIt) {
    testing::FaultServer server;
    testing::FaultBehaviour small;
    small.body = {'x'};
    server.Set("/big.iso", small);
    DownloadAll(server, {"/big.iso"});
    const std::string target = controller_->Snapshot().rows[0].target;
    ASSERT_EQ(truncate(target.c_str(), 8ll << 30), 0);

    bool told = false;
    VerifyPrompts prompts;
    prompts.ask = [] { return QString("sha-512=") + QString(128, '0'); };
    prompts.tell = [&](const QString&, const QString&) { told = true; };
    prompts.showProgress = DialogPrompts(view_.get()).showProgress;
    QPointer<ChecksumJob> job = VerifyRowChecksum(*controller_, controller_->EntryAt(0), prompts, view_.get());
    ASSERT_FALSE(job.isNull());
    ASSERT_TRUE(job->Running());  // the call came back before the file was read

    QProgressDialog* box = view_->findChild<QProgressDialog*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->labelText().contains("big.iso"));
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(0);
    ASSERT_TRUE(testing::WaitUntil([&] { return job.isNull() || (ticks > 10 && box->value() > 0); }, 20000));
    ASSERT_FALSE(job.isNull()) << "the whole file was read before the window looked";
    EXPECT_TRUE(job->Running());
    view_->repaint();  // the list still paints

    QPushButton* cancel = box->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(testing::WaitUntil([&] { return job.isNull(); }, 20000));
    EXPECT_FALSE(told);
    EXPECT_TRUE(view_->findChildren<QProgressDialog*>().isEmpty() ||
                !view_->findChild<QProgressDialog*>()->isVisible());
}

}  // namespace
}  // namespace tolvane::ui
