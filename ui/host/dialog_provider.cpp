/*
 * Asks the user through Qt's dialogs and turns each outcome into a plain value, a cancelled one
 * into nullopt, false or -1. Each question builds its dialog on the stack and runs it in a nested
 * event loop, listed in open_ meanwhile so that CloseOpenDialogs can reject it from inside that
 * loop. The entry is taken out again before the dialog leaves scope. ShowMessage asks nothing, so
 * it neither waits nor uses the list.
 */
#include "ui/host/dialog_provider.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

namespace tolvane::ui {

WidgetDialogProvider::WidgetDialogProvider(QWidget* owner, std::function<QString()> startFolder)
    : owner_(owner), startFolder_(std::move(startFolder)) {}

// A text that is neither empty, a match-all pattern nor a bare extension goes to Qt as it is, only
// trimmed.
QString WidgetDialogProvider::NameFilter(const QString& filter) {
    QString f = filter.trimmed();
    if (f.isEmpty() || f == "*.*" || f == "*") return QStringLiteral("All Files (*)");
    if (f.startsWith('.')) f.prepend('*');
    return f;
}

std::optional<QString> WidgetDialogProvider::AskSavePath(const SaveRequest& request) {
    QFileDialog dialog(owner_, QStringLiteral("Save As"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's own dialog: the same on every desktop and under the offscreen platform.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (!request.confirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // The download folder, else home; never the folder the program happened to start in.
    const QString start = startFolder_ ? startFolder_() : QString();
    dialog.setDirectory(!start.isEmpty() && QDir(start).exists() ? start : QDir::homePath());
    if (request.proposedName.contains('*')) {
        // A wildcard name is a filter: the user names the file.
        dialog.setNameFilter(NameFilter(request.proposedName));
    } else {
        dialog.setNameFilter(NameFilter(request.filter));
        dialog.selectFile(request.proposedName);
    }
    // Qt adds the suffix to a name typed without one. Leading dots and stars are stripped in
    // whatever order they come: "*.zip" loses "*", then ".", and leaves "zip"; "*.*" leaves
    // nothing, so no suffix is set.
    QString suffix = request.defaultExtension;
    while (suffix.startsWith('.') || suffix.startsWith('*')) suffix.remove(0, 1);
    if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
    open_.push_back(&dialog);
    const int result = dialog.exec();
    // Removed by value, so this does not rely on the dialog being the last in the list.
    open_.erase(std::remove(open_.begin(), open_.end(), QPointer<QWidget>(&dialog)), open_.end());
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

bool WidgetDialogProvider::AskYesNo(const QString& question, const QString& caption) {
    QMessageBox box(QMessageBox::Question, caption, question, QMessageBox::Yes | QMessageBox::No,
                    owner_);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    open_.push_back(&box);
    const int result = box.exec();
    open_.erase(std::remove(open_.begin(), open_.end(), QPointer<QWidget>(&box)), open_.end());
    // Escape and the title bar pick No, and a reject() from CloseOpenDialogs ends the box with no
    // button chosen, so only a real Yes gives true.
    return result == QMessageBox::Yes;
}

int WidgetDialogProvider::AskChoice(const QString& question, const QString& caption,
                                   const QStringList& answers) {
    QMessageBox box(QMessageBox::Question, caption, question, QMessageBox::NoButton, owner_);
    std::vector<QPushButton*> buttons;
    // The vector keeps the order of answers, wherever the platform's layout places the buttons, so
    // a button's position in it is the index to return.
    for (const QString& answer : answers) buttons.push_back(box.addButton(answer, QMessageBox::AcceptRole));
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    if (!buttons.empty()) box.setDefaultButton(buttons.front());
    box.setEscapeButton(cancel);
    open_.push_back(&box);
    box.exec();
    open_.erase(std::remove(open_.begin(), open_.end(), QPointer<QWidget>(&box)), open_.end());
    // Clicking the third answer gives 2. Cancel is not in the vector, and after a reject() the
    // clicked button is null; both are not found and give -1.
    const auto chosen = std::find(buttons.begin(), buttons.end(), box.clickedButton());
    return chosen == buttons.end() ? -1 : static_cast<int>(chosen - buttons.begin());
}

std::optional<QString> WidgetDialogProvider::AskFolder(const QString& title, const QString& start) {
    QFileDialog dialog(owner_, title, start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    open_.push_back(&dialog);
    const int result = dialog.exec();
    open_.erase(std::remove(open_.begin(), open_.end(), QPointer<QWidget>(&dialog)), open_.end());
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

void WidgetDialogProvider::ShowMessage(const QString& text) {
    // On the heap, as this returns while the box is still open. It deletes itself when closed, or
    // goes with its owner.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Tolvane"), text,
                                QMessageBox::Ok, owner_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void WidgetDialogProvider::CloseOpenDialogs() {
    // reject() ends each exec() with "cancelled"/"no"; copies, as each end edits the list.
    std::vector<QPointer<QWidget>> open = open_;
    // A dialog already destroyed reads as null and is skipped. reject() only tells a nested loop
    // to quit; an outer exec() returns after the ones inside it, whatever the order here.
    for (const QPointer<QWidget>& widget : open) {
        if (auto* dialog = qobject_cast<QDialog*>(widget.data())) dialog->reject();
    }
}

}  // namespace tolvane::ui
