// The window's side of a hand-over: what becomes of a URL another process gave it, and the
// answer its sender gets.
#include <QFileInfo>
#include <algorithm>

#include "platform/trace.h"
#include "ui/window/hand_over_inbox.h"
#include "ui/window/main_window.h"

namespace tolvane::ui {
namespace {

// Whether deadline (plus slack) has passed; never without a deadline.
bool Passed(const ipc::Deadline& deadline, std::chrono::milliseconds slack = {}) {
    return deadline && std::chrono::steady_clock::now() >= *deadline + slack;
}

}  // namespace

void MainWindow::OnHandedOver(const HandedOver& arrival, HandOverAnswerer answer) {
    host_.Gate().RunWhenFree([this, arrival, answer = std::move(answer)] {
        const ipc::HandOverAnswer settled = AddHandedOver(arrival);
        answer(settled);
        // Only now: a row started before its answer could no longer be taken back. What the
        // user sees comes after the answer too, as a notification may take a while.
        if (settled.reply == ipc::HandOverReply::Taken) controller_.StartHandedOver();
        if (settled.reply == ipc::HandOverReply::Listed) {
            ShowListed(controller_.FindUrl(arrival.url));
        }
        RefreshList();
    });
}

ipc::HandOverAnswer MainWindow::AddHandedOver(const HandedOver& arrival) {
    if (closed_) return {ipc::HandOverReply::Closing, "the window is closing"};
    // The sender reports "not taken" once its deadline passed: a row made now would be a second
    // download of what the browser keeps.
    if (Passed(arrival.deadline)) {
        Trace("\nHand-over too late, dropped: %s", arrival.url.c_str());
        return {ipc::HandOverReply::Late, "the window answered too late"};
    }
    if (arrival.headers) controller_.SetEntryHeaders(*arrival.headers);
    const EntryId listed = controller_.FindUrl(arrival.url);
    if (listed.Valid()) {
        // Sent again after a refusal: the entry tries again, now with the browser's headers.
        if (arrival.headers && controller_.ClearError(listed)) {
            controller_.ClearStopAll();
            controller_.StartDownloads();
        }
        return {ipc::HandOverReply::Listed, "already in the list"};
    }
    // Handed-over URLs are fetched even after the user stopped downloading.
    controller_.ClearStopAll();
    Restore();
    HandOverAdd add;
    add.suppliedName = arrival.fileName;
    const ipc::Deadline deadline = arrival.deadline;
    add.stillWanted = [deadline] { return !Passed(deadline); };
    std::string why;
    const AddResult result = controller_.AddHandedOverUrl(arrival.url, add, why);
    list_->UpdateScrollMetrics();
    emit AddAttempted(QString::fromStdString(arrival.url), result == AddResult::Added);
    switch (result) {
    case AddResult::Added:
        break;
    case AddResult::QueueFull:
        return {ipc::HandOverReply::Full, why};
    case AddResult::Withdrawn:
        return {ipc::HandOverReply::Late, why};
    case AddResult::NoName:
    case AddResult::Refused:
        return {ipc::HandOverReply::Refused, why};
    }
    // Taken means in the queue file, where one is kept.
    if (controller_.KeepsQueueFile() && !controller_.SaveQueueNow()) {
        return {ipc::HandOverReply::Refused, "the queue file could not be written"};
    }
    // Made in time, but the sender may not hear "taken" any more: the row goes again, while
    // nothing of it was fetched, rather than stand beside the browser's own download.
    if (Passed(arrival.deadline, ipc::kAnswerGrace / 2) &&
        controller_.WithdrawHandedOver(arrival.url)) {
        controller_.SaveQueueNow();
        Trace("\nHand-over answered too late, taken back: %s", arrival.url.c_str());
        return {ipc::HandOverReply::Late, "the window answered too late"};
    }
    return {ipc::HandOverReply::Taken, {}};
}

void MainWindow::ShowListed(EntryId entry) {
    if (closed_ || !entry.Valid()) return;
    const ViewSnapshot snapshot = controller_.Snapshot();
    const auto found = std::find_if(snapshot.rows.begin(), snapshot.rows.end(),
                                    [&](const DownloadItem& row) { return row.id == entry; });
    if (found == snapshot.rows.end()) return;
    Restore();
    list_->ShowRow(static_cast<int>(found - snapshot.rows.begin()));
    const QFileInfo target(QString::fromStdString(found->target));
    Notice notice;
    notice.summary = target.fileName() + " is already in the list";
    notice.folder = target.absolutePath();
    notice.body = notice.folder;
    notifier_->TellNotice(notice);
}

}  // namespace tolvane::ui
