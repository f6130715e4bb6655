/*
 * Runs a checksum check in three steps: ask for the input, let the controller check the row, tell
 * the result. Asking and telling go through VerifyPrompts, so the same sequence works with
 * functions other than the Qt dialogs. The call returns only after the result has been told.
 */
#include "ui/dialogs/verify_checksum.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>

namespace tolvane::ui {

VerifyPrompts DialogPrompts(QWidget* parent) {
    VerifyPrompts prompts;
    // Both lambdas keep the bare parent pointer, so the prompts must not be used once that widget
    // is gone.
    prompts.ask = [parent]() -> std::optional<QString> {
        bool ok = false;
        const QString text = QInputDialog::getText(
            parent, "Verify Checksum",
            "Expected checksum (like sha-256=...), or a checksum file in the download's folder.\n"
            "Left empty, a .sha256, .sha256sum or .md5 file beside the download is used.",
            QLineEdit::Normal, QString(), &ok);
        // OK with an empty field is still an answer and gives an empty string; only a cancelled
        // dialog gives nullopt.
        return ok ? std::optional<QString>(text) : std::nullopt;
    };
    prompts.tell = [parent](const QString& title, const QString& text) {
        // Compares with the title VerifyRowChecksum passes; if the two words differed, a verified
        // file would be shown as a warning.
        if (title == "Verified") {
            QMessageBox::information(parent, title, text);
        } else {
            QMessageBox::warning(parent, title, text);
        }
    };
    return prompts;
}

std::optional<ChecksumVerdict> VerifyRowChecksum(DownloadController& controller, int row,
                                                 const VerifyPrompts& prompts) {
    const std::optional<QString> input = prompts.ask();
    if (!input) return std::nullopt;
    // One read of the whole file: the user waits for the answer they asked for.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const ChecksumCheck check = controller.VerifyChecksum(row, input->toStdString());
    // Taken back before the result is told, or the message box would show the wait cursor too. Qt
    // stacks these cursors, so each set needs its own restore.
    QApplication::restoreOverrideCursor();
    const QString title = check.verdict == ChecksumVerdict::kVerified   ? "Verified"
                          : check.verdict == ChecksumVerdict::kMismatch ? "Mismatch"
                                                                        : "Not Checked";
    prompts.tell(title, QString::fromStdString(check.text));
    return check.verdict;
}

}  // namespace tolvane::ui
