#include "ui/window/url_entry.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QLineEdit>

#include "intake/intake_texts.h"
#include "platform/trace.h"
#include "ui/window/main_window.h"

namespace tolvane::ui {

QString EscapeForTip(const QString& text) { return text.toHtmlEscaped(); }

UrlEntry::UrlEntry(MainWindow& window, QtViewHost& host)
    : QObject(&window), window_(window), host_(host) {
    CommandTable& commands = window_.Commands();
    commands.SetHandler(kAddUrl, [this] { OpenAddUrlDialog(); });
    commands.SetHandler(kDownloadUrl, [this] { AddFromAddressBar(); });
    commands.SetHandler(kSetDownloadFolder, [this] { SetDownloadFolder(); });
    // Paste is handled once the key or click has been dealt with, as a posted message would be.
    commands.SetHandler(kPasteUrl, [this] {
        QMetaObject::invokeMethod(this, &UrlEntry::PasteUrl, Qt::QueuedConnection);
    });

    AddressBar* bar = window_.AddressBar();
    // Every confirmed text goes to the end of the history, repeats too.
    bar->setDuplicatesEnabled(true);
    // Enter and keypad Enter do what Go does (the bar takes them before its field would).
    connect(bar, &AddressBar::EnterPressed, this, &UrlEntry::AddFromAddressBar);

    // Text dragged onto the list is a URL. Only plain text counts: a dragged file carries a URI
    // list, which Qt also reports as text.
    window_.ListArea()->setAcceptDrops(true);
    window_.ListArea()->installEventFilter(this);
    connect(bar, &AddressBar::EntryChosen, this,
            [this](const QString& text) { window_.AddUrlAndStart(text.toStdString()); });
    connect(bar, &QComboBox::editTextChanged, this, &UrlEntry::UpdateGoEnabled);
    UpdateGoEnabled();
}

bool UrlEntry::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.ListArea()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (drag->mimeData()->hasFormat("text/plain")) {
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::Drop:
            Drop(static_cast<QDropEvent*>(event));
            return true;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void UrlEntry::Drop(QDropEvent* event) {
    window_.activateWindow();
    window_.raise();
    if (!event->mimeData()->hasFormat("text/plain")) {
        event->ignore();
        return;
    }
    // The whole text is one URL: not split at line breaks, not trimmed.
    const QString text = QString::fromUtf8(event->mimeData()->data("text/plain"));
    Trace("\n Text :%s", text.toStdString().c_str());
    window_.AddUrlAndStart(text.toStdString());
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void UrlEntry::OpenAddUrlDialog() {
    if (!addUrlDialogFree_) return;
    addUrlDialogFree_ = false;
    auto* dialog = new AddUrlDialog(&window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog_ = dialog;
    // Other arrivals wait while it is open; its own URL comes after them.
    host_.Gate().Enter();
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        if (result == QDialog::Accepted) {
            const std::string url = dialog->Url().toStdString();
            host_.Gate().Leave();
            window_.AddUrlAndStart(url);
        } else {
            host_.Gate().Leave();
        }
        // Free only once the add has returned.
        addUrlDialogFree_ = true;
    });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void UrlEntry::CancelAddUrlDialog() {
    if (dialog_) dialog_->reject();
}

void UrlEntry::AddFromAddressBar() {
    QComboBox* bar = window_.AddressBar();
    const QString text = bar->currentText();
    window_.AddUrlAndStart(text.toStdString(), [bar, text](bool taken) {
        if (!taken) return;
        // The field keeps its text while the history grows.
        const QString shown = bar->currentText();
        bar->addItem(text);
        bar->setEditText(shown);
    });
}

void UrlEntry::UpdateGoEnabled() {
    window_.Commands().Action(kDownloadUrl)->setEnabled(
        !window_.AddressBar()->currentText().trimmed().isEmpty());
}

void UrlEntry::PasteUrl() {
    window_.raise();
    window_.activateWindow();
    const QString text = QApplication::clipboard()->text();
    if (!text.isEmpty()) window_.AddressBar()->setEditText(text);
}

void UrlEntry::SetDownloadFolder() {
    DownloadController& controller = window_.Controller();
    const std::string current = controller.DownloadFolderPath();
    Trace("m_strRoot %s", current.c_str());
    std::optional<QString> chosen;
    {
        DialogGate::Scope open(host_.Gate());
        chosen = host_.Dialogs().AskFolder("Select the default folder for download:",
                                           QString::fromStdString(current));
    }
    if (!chosen) return;
    controller.SetDownloadFolder(chosen->toStdString());
    Trace("new m_strRoot %s", chosen->toStdString().c_str());
    QString text = QString::fromUtf8(texts::kDownloadFolderSet).replace("%s", EscapeForTip(*chosen));
    window_.Tips().ShowTip(text, QString::fromUtf8(texts::kNote), std::nullopt);
}

}  // namespace tolvane::ui
