/*
 * Lays out the dialog at fixed places given in dialog units, then puts the banner on top and
 * shifts the rest down. A control has to be created and placed before MoveControls runs, since
 * that moves only the children it finds. Url stays empty until OK is chosen, when accept stores
 * the text.
 */
#include "ui/dialogs/add_url_dialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "ui/pictures/pictures.h"
#include "ui/window/about_dialog.h"

namespace tolvane::ui {

QPixmap AddUrlPicture() {
    QPixmap pixmap(32, 32);
    // A new QPixmap holds undefined pixels, so the area around the drawing has to be cleared
    // first.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A globe with a download arrow over it.
    p.setBrush(QColor(70, 130, 200));
    p.setPen(QPen(QColor(30, 70, 130), 1.5));
    p.drawEllipse(QRectF(2, 2, 24, 24));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(9, 2, 10, 24));
    p.drawLine(QPointF(2, 14), QPointF(26, 14));
    // The shaft is 6 wide (x 21 to 27) down to y 22, where the head spreads to 14 (x 17 to 31) and
    // narrows to its tip at (24, 30).
    QPainterPath arrow;
    arrow.moveTo(21, 14);
    arrow.lineTo(27, 14);
    arrow.lineTo(27, 22);
    arrow.lineTo(31, 22);
    arrow.lineTo(24, 30);
    arrow.lineTo(17, 22);
    arrow.lineTo(21, 22);
    arrow.closeSubpath();
    p.fillPath(arrow, QColor(30, 160, 50));
    return pixmap;
}

QSize AddUrlDialog::BaseSize() { return DialogUnitsToPixels(0, 0, 238, 85).size(); }

AddUrlDialog::AddUrlDialog(QWidget* owner) : QDialog(owner) {
    setWindowTitle("Add URL");
    resize(BaseSize());
    auto* group = new QGroupBox("Add URL", this);
    group->setGeometry(DialogUnitsToPixels(7, 7, 224, 52));
    auto* picture = new QLabel(this);
    picture->setPixmap(AddUrlPicture());
    // Only the corner is converted; the picture keeps its 32x32 pixels whatever size a dialog unit
    // has.
    const QRect pictureAt = DialogUnitsToPixels(14, 20, 0, 0);
    picture->setGeometry(pictureAt.x(), pictureAt.y(), 32, 32);
    auto* prompt = new QLabel("Enter URL to Download", this);
    prompt->setGeometry(DialogUnitsToPixels(50, 20, 170, 8));
    edit_ = new QLineEdit("http://", this);
    edit_->setGeometry(DialogUnitsToPixels(50, 32, 174, 12));
    ok_ = new QPushButton("OK", this);
    ok_->setGeometry(DialogUnitsToPixels(127, 64, 50, 14));
    ok_->setDefault(true);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setGeometry(DialogUnitsToPixels(181, 64, 50, 14));
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    // Made without a parent: Attach gives it the dialog, which then deletes it.
    banner_ = new HeaderBanner;
    banner_->SetTitle("Enter URL");
    banner_->SetText("Type or paste your download link into the text box");
    banner_->SetIcon(AppIcon());
    banner_->SetHeight(50);
    banner_->Attach(this);
    banner_->MoveControls(this);
}

// The OK button is connected to QDialog::accept, which is virtual, so the click lands here. The
// text is stored before the base class closes the dialog and emits its signals, so whoever listens
// to them can already read Url.
void AddUrlDialog::accept() {
    url_ = edit_->text();  // the whole text, blanks included
    QDialog::accept();
}

}  // namespace tolvane::ui
