#pragma once
// Verify Checksum… on a completed row: asks for the expected checksum (or the name of a
// checksum file in the download's folder; left empty, a sidecar beside the file is used), reads
// the file once on a thread of its own while a progress box offers Cancel, and says Verified or
// Mismatch.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "control/download_controller.h"
#include "ui/dialogs/checksum_job.h"

namespace tolvane::ui {

struct VerifyPrompts {
    // The user's input; nullopt when cancelled.
    std::function<std::optional<QString>()> ask;
    // Shows the result: its title ("Verified", "Mismatch", "Not Checked") and text. Not called
    // when the user cancelled the read.
    std::function<void(const QString& title, const QString& text)> tell;
    // Shows the read going on (and offers to cancel it); may be left empty.
    std::function<void(ChecksumJob& job)> showProgress;
};

// Dialogs owned by parent: the input box, a progress box with Cancel, the result box.
VerifyPrompts DialogPrompts(QWidget* parent);

// The title a verdict is told with.
QString VerdictTitle(ChecksumVerdict verdict);

// Asks, then starts reading the row's target; the job (a child of owner, deleted once it has
// told) or nullptr when the user cancelled the question or the row is no completed download
// (which is told at once).
ChecksumJob* VerifyRowChecksum(DownloadController& controller, EntryId entry, const VerifyPrompts& prompts,
                               QObject* owner);

}  // namespace tolvane::ui
