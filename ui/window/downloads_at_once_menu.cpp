/*
 * Builds one checkable entry per count, whose click hands that count to the controller and then
 * reads the controller's value back to place the check mark. No count in force is stored here.
 */
#include "ui/window/downloads_at_once_menu.h"

#include <QActionGroup>

#include "intake/user_settings.h"

namespace tolvane::ui {

DownloadsAtOnceMenu::DownloadsAtOnceMenu(DownloadController& controller, QWidget* parent)
    : QMenu("Downloads at &Once", parent), controller_(controller) {
    auto* group = new QActionGroup(this);
    for (int count = 1; count <= kMaxDownloadsAtOnce; ++count) {
        QAction* action = addAction(QString("&%1").arg(count));
        action->setCheckable(true);
        action->setData(count);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, count] {
            controller_.SetDownloadsAtOnce(count);
            MarkCurrent();
        });
        counts_.append(action);
    }
    connect(this, &QMenu::aboutToShow, this, &DownloadsAtOnceMenu::MarkCurrent);
    MarkCurrent();
}

void DownloadsAtOnceMenu::MarkCurrent() {
    const int current = controller_.DownloadsAtOnce();
    // With 3 in force, only the entry carrying 3 ends up checked; setChecked does not emit
    // triggered, so marking never sets the count.
    for (QAction* action : counts_) action->setChecked(action->data().toInt() == current);
}

}  // namespace tolvane::ui
