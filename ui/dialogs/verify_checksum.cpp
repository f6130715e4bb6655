/*
 * Takes one checksum check from question to verdict: the input is asked for, the row's target
 * looked up, a ChecksumJob started on it, and its Finished signal tells the result and ends the
 * job. VerifyRowChecksum reaches the user only through the function objects in VerifyPrompts;
 * DialogPrompts fills them with Qt boxes. The progress box and the job have separate lifetimes and
 * are tied together by signal connections alone.
 */
#include "ui/dialogs/verify_checksum.h"

#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>

namespace tolvane::ui {
namespace {

// The bar counts thousandths, not bytes, as QProgressDialog takes an int and a file's size may not
// fit one: 500 of 2000 bytes gives 500 * 1000 / 2000 = 250.
constexpr int kProgressSteps = 1000;

}  // namespace

QString VerdictTitle(ChecksumVerdict verdict) {
    return verdict == ChecksumVerdict::kVerified   ? "Verified"
           : verdict == ChecksumVerdict::kMismatch ? "Mismatch"
                                                   : "Not Checked";
}

VerifyPrompts DialogPrompts(QWidget* parent) {
    VerifyPrompts prompts;
    prompts.ask = [parent]() -> std::optional<QString> {
        bool ok = false;
        const QString text = QInputDialog::getText(
            parent, "Verify Checksum",
            "Expected checksum (like sha-256=...), or a checksum file in the download's folder.\n"
            "Left empty, a .sha256, .sha256sum or .md5 file beside the download is used.",
            QLineEdit::Normal, QString(), &ok);
        return ok ? std::optional<QString>(text) : std::nullopt;
    };
    // The result may come long after this call. If the parent is gone by then, the QPointer reads
    // null and the boxes open without an owner.
    QPointer<QWidget> owner(parent);
    prompts.tell = [owner](const QString& title, const QString& text) {
        // Not waited for: the result is news, not a question.
        auto* box = new QMessageBox(title == "Verified" ? QMessageBox::Information : QMessageBox::Warning,
                                    title, text, QMessageBox::Ok, owner);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    };
    prompts.showProgress = [owner](ChecksumJob& job) {
        const QString name = QFileInfo(QString::fromStdString(job.Target())).fileName();
        auto* box = new QProgressDialog("Verifying the checksum of " + name + "...", "Cancel", 0,
                                        kProgressSteps, owner);
        box->setWindowTitle("Verify Checksum");
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        // With these two on, a full bar would reset and hide the box before Finished arrives.
        box->setAutoClose(false);
        box->setAutoReset(false);
        box->setMinimumDuration(0);
        box->setValue(0);
        QPointer<QProgressDialog> shown(box);
        // Closing the box by its title bar emits canceled as well, so that stops the read too.
        QObject::connect(box, &QProgressDialog::canceled, &job, &ChecksumJob::Cancel);
        QObject::connect(&job, &ChecksumJob::Progress, box, [box](qint64 done, qint64 total) {
            // The total is 0 until the reader's first report, and stays 0 for an empty file.
            if (total > 0) box->setValue(static_cast<int>(done * kProgressSteps / total));
        });
        QObject::connect(&job, &ChecksumJob::Finished, box, [shown] {
            if (shown) shown->close();
        });
        QObject::connect(&job, &QObject::destroyed, box, [shown] {
            if (shown) shown->close();
        });
        box->show();
    };
    return prompts;
}

ChecksumJob* VerifyRowChecksum(DownloadController& controller, EntryId entry, const VerifyPrompts& prompts,
                               QObject* owner) {
    // The question may run a nested event loop, so the target is looked up after it, when the
    // answer is in.
    const std::optional<QString> input = prompts.ask();
    if (!input) return nullptr;
    const std::optional<std::string> target = controller.CompletedTarget(entry);
    if (!target) {
        if (prompts.tell) prompts.tell(VerdictTitle(ChecksumVerdict::kNotChecked), "Not completed");
        return nullptr;
    }
    auto* job = new ChecksumJob(input->toStdString(), *target, owner);
    // Copied, because the caller's prompts may be a temporary that is gone when the read ends.
    const std::function<void(const QString&, const QString&)> tell = prompts.tell;
    // The read has already begun, yet Finished cannot be missed: the result is queued to this
    // thread and waits for its event loop.
    QObject::connect(job, &ChecksumJob::Finished, job, [job, tell](const ChecksumCheck& check) {
        if (!check.cancelled && tell) {
            tell(VerdictTitle(check.verdict), QString::fromStdString(check.text));
        }
        // Not a plain delete, since the job is still emitting the signal that runs this.
        job->deleteLater();
    });
    if (prompts.showProgress) prompts.showProgress(*job);
    return job;
}

}  // namespace tolvane::ui
