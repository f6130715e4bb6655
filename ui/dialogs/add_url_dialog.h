#pragma once
// The Add URL dialog: a banner, a picture, one line for the URL (preset "http://"), OK and
// Cancel. Non-modal, so the main window stays live while it is open.

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "ui/dialogs/header_banner.h"

namespace tolvane::ui {

class AddUrlDialog : public QDialog {
    Q_OBJECT
public:
    explicit AddUrlDialog(QWidget* owner);

    // The edit's whole text when OK closed the dialog.
    QString Url() const { return url_; }
    QLineEdit* Edit() const { return edit_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    HeaderBanner* Banner() const { return banner_; }

    // Its size before the banner went on.
    static QSize BaseSize();

    void accept() override;

private:
    QLineEdit* edit_;
    QPushButton* ok_;
    QPushButton* cancel_;
    HeaderBanner* banner_;
    QString url_;
};

// The dialog's 32x32 picture beside the prompt.
QPixmap AddUrlPicture();

}  // namespace tolvane::ui
