#pragma once
// The address field with its history list. Choosing a history entry from the open list is told
// apart from the combo box's other ways of reporting an entry (a typed text that happens to match
// one when the field loses focus), which must not add anything.

#include <QComboBox>

namespace tolvane::ui {

class AddressBar : public QComboBox {
    Q_OBJECT
public:
    explicit AddressBar(QWidget* parent = nullptr);

    void showPopup() override;
    void hidePopup() override;

signals:
    // Enter or keypad Enter in the field. The combo box never sees these keys: it would
    // otherwise also count a text already in the history as choosing that entry.
    void EnterPressed();
    // An entry of the open list was chosen, by click or key.
    void EntryChosen(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool listOpen_ = false;
};

}  // namespace tolvane::ui
