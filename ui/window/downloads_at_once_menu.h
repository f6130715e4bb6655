#pragma once
// "Downloads at Once": how many downloads may run together, 1 to 5, offered in the File menu
// and the tray menu. Each menu marks the value in force when it opens, wherever it was set.

#include <QMenu>

#include "control/download_controller.h"

namespace tolvane::ui {

class DownloadsAtOnceMenu : public QMenu {
    Q_OBJECT
public:
    DownloadsAtOnceMenu(DownloadController& controller, QWidget* parent);

    // Puts the check mark on the count in force.
    void MarkCurrent();

private:
    DownloadController& controller_;
    QList<QAction*> counts_;
};

}  // namespace tolvane::ui
