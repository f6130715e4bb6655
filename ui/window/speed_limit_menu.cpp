/*
 * Sets the controller's speed limit from the menu's entries and reads the check mark back from it,
 * so the menu keeps no copy of the limit. The fixed entries and the custom one both go through
 * Choose, which turns KiB/s into bytes per second and marks again. Marking also runs at
 * construction and each time the menu is about to show, which picks up a limit set elsewhere.
 */
#include "ui/window/speed_limit_menu.h"

#include <QActionGroup>
#include <QInputDialog>

namespace tolvane::ui {
namespace {

QString ChoiceText(int kib) {
    // Zero is tested first because it also divides evenly by 1024 and would read "0 MiB/s".
    if (kib == 0) return "Unlimited";
    if (kib % 1024 == 0) return QString("%1 MiB/s").arg(kib / 1024);
    return QString("%1 KiB/s").arg(kib);
}

}  // namespace

SpeedLimitMenu::SpeedLimitMenu(DownloadController& controller, QWidget* parent)
    : QMenu("Speed &Limit", parent), controller_(controller) {
    auto* group = new QActionGroup(this);
    for (int kib : kChoicesKiB) {
        QAction* action = addAction(ChoiceText(kib));
        action->setCheckable(true);
        action->setData(kib);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, kib] { Choose(kib); });
        fixed_.append(action);
    }
    addSeparator();
    custom_ = addAction("Custom...");
    custom_->setCheckable(true);
    group->addAction(custom_);
    askCustom_ = [this](int currentKiB) -> std::optional<int> {
        bool ok = false;
        const int kib = QInputDialog::getInt(parentWidget(), "Speed Limit",
                                             "Limit for all downloads together, in KiB/s "
                                             "(0 for none):",
                                             currentKiB, 0, 1024 * 1024 * 1024, 64, &ok);
        return ok ? std::optional<int>(kib) : std::nullopt;
    };
    connect(custom_, &QAction::triggered, this, [this] {
        const auto current = static_cast<int>(controller_.SpeedLimit() / 1024);
        if (std::optional<int> kib = askCustom_ ? askCustom_(current) : std::nullopt) Choose(*kib);
        // The click has already checked this entry, so after a cancel the mark must go back to the
        // limit in force.
        MarkCurrent();
    });
    connect(this, &QMenu::aboutToShow, this, &SpeedLimitMenu::MarkCurrent);
    MarkCurrent();
}

void SpeedLimitMenu::Choose(int kib) {
    // Widened before multiplying: the dialog's largest value, 1024 * 1024 * 1024 KiB, times 1024
    // would overflow an int.
    controller_.SetSpeedLimit(static_cast<int64_t>(kib) * 1024);
    MarkCurrent();
}

void SpeedLimitMenu::MarkCurrent() {
    const int64_t limit = controller_.SpeedLimit();
    bool fixedOne = false;
    for (QAction* action : fixed_) {
        const bool current = static_cast<int64_t>(action->data().toInt()) * 1024 == limit;
        action->setChecked(current);
        fixedOne = fixedOne || current;
    }
    custom_->setChecked(!fixedOne);
    custom_->setText(fixedOne ? "Custom..."
                              : QString("Custom (%1 KiB/s)...").arg(limit / 1024));
}

}  // namespace tolvane::ui
