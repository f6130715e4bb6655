#pragma once
// Verify Checksum… on a completed row: asks for the expected checksum (or the name of a
// checksum file in the download's folder; left empty, a sidecar beside the file is used), reads
// the file once and says Verified or Mismatch.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "control/download_controller.h"

namespace tolvane::ui {

struct VerifyPrompts {
    // The user's input; nullopt when cancelled.
    std::function<std::optional<QString>()> ask;
    // Shows the result: its title ("Verified", "Mismatch", "Not Checked") and text.
    std::function<void(const QString& title, const QString& text)> tell;
};

// Dialogs owned by parent.
VerifyPrompts DialogPrompts(QWidget* parent);

// Asks, checks the row's target and tells; the verdict, or nullopt when the user cancelled.
std::optional<ChecksumVerdict> VerifyRowChecksum(DownloadController& controller, int row,
                                                 const VerifyPrompts& prompts);

}  // namespace tolvane::ui
