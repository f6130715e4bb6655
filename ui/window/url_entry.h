#pragma once
// The ways a person hands the window a URL: the Add URL dialog, the address bar (typing, Go,
// Enter and its history), Paste URL, and the Set Download Folder command beside them. Each ends
// in the window's AddUrlAndStart.

#include <QObject>
#include <QPointer>

#include "ui/dialogs/add_url_dialog.h"
#include "ui/host/qt_view_host.h"

namespace tolvane::ui {

class MainWindow;

class UrlEntry : public QObject {
    Q_OBJECT
public:
    UrlEntry(MainWindow& window, QtViewHost& host);

    // The open Add URL dialog, if any.
    AddUrlDialog* OpenDialog() const { return dialog_; }
    bool AddUrlDialogFree() const { return addUrlDialogFree_; }
    // Closes the Add URL dialog as Cancel does (the window is closing).
    void CancelAddUrlDialog();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OpenAddUrlDialog();
    void Drop(class QDropEvent* event);
    void AddFromAddressBar();
    void UpdateGoEnabled();
    void PasteUrl();
    void SetDownloadFolder();

    MainWindow& window_;
    QtViewHost& host_;
    QPointer<AddUrlDialog> dialog_;
    bool addUrlDialogFree_ = true;
};

// "&", "<" and ">" as the tip's markup needs them.
QString EscapeForTip(const QString& text);

}  // namespace tolvane::ui
