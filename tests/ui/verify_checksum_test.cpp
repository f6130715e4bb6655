// Verify Checksum… on a completed row: the answers it gives.

#include "ui/dialogs/verify_checksum.h"

#include <gtest/gtest.h>

#include "tests/ui/list_fixture.h"

namespace tolvane::ui {
namespace {

class VerifyChecksumTest : public ListFixture {};

TEST_F(VerifyChecksumTest, SaysVerifiedOrMismatchForACompletedRow) {
    testing::FaultServer server;
    testing::FaultBehaviour abc;
    abc.body = {'a', 'b', 'c'};
    server.Set("/abc.txt", abc);
    DownloadAll(server, {"/abc.txt"});
    ASSERT_TRUE(controller_->CanVerifyChecksum(0));

    struct Case {
        std::optional<QString> input;  // nullopt: the user cancels
        std::optional<ChecksumVerdict> verdict;
        QString told;  // "title: text", empty when nothing is told
    };
    const Case cases[] = {
        {"sha-256=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         ChecksumVerdict::kVerified, "Verified: Verified (sha-256)"},
        {"900150983cd24fb0d6963f7d28e17f73", ChecksumVerdict::kMismatch,
         "Mismatch: Checksum mismatch (expected md5=900150983cd24fb0d6963f7d28e17f73, got "
         "900150983cd24fb0d6963f7d28e17f72)"},
        {"", ChecksumVerdict::kNotChecked,
         "Not Checked: No checksum given, and none lies beside abc.txt"},
        {std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        QString told;
        VerifyPrompts prompts;
        prompts.ask = [&] { return c.input; };
        prompts.tell = [&](const QString& title, const QString& text) { told = title + ": " + text; };
        EXPECT_EQ(VerifyRowChecksum(*controller_, 0, prompts), c.verdict) << c.told.toStdString();
        EXPECT_EQ(told, c.told);
    }
}

}  // namespace
}  // namespace tolvane::ui
