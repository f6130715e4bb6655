#include "ui/window/address_bar.h"

#include <QKeyEvent>
#include <QTimer>

namespace tolvane::ui {

AddressBar::AddressBar(QWidget* parent) : QComboBox(parent) {
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (listOpen_ && index >= 0) emit EntryChosen(itemText(index));
    });
}

void AddressBar::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        emit EnterPressed();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void AddressBar::showPopup() {
    listOpen_ = true;
    QComboBox::showPopup();
}

void AddressBar::hidePopup() {
    QComboBox::hidePopup();
    // The choice is reported right after the list closes; after that, nothing counts as one.
    QTimer::singleShot(0, this, [this] { listOpen_ = false; });
}

}  // namespace tolvane::ui
