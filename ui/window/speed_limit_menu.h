#pragma once
// "Speed Limit": the one limit for all downloads, offered in the File menu and the tray menu.
// Each menu marks the limit in force when it opens; Custom… asks for any value in KiB/s.

#include <QMenu>
#include <functional>

#include "control/download_controller.h"

namespace tolvane::ui {

class SpeedLimitMenu : public QMenu {
    Q_OBJECT
public:
    // askCustom asks for a limit in KiB/s, given the one in force; nullopt when cancelled. Tests
    // answer it themselves.
    using AskCustom = std::function<std::optional<int>(int currentKiB)>;
    SpeedLimitMenu(DownloadController& controller, QWidget* parent);

    void SetAskCustom(AskCustom ask) { askCustom_ = std::move(ask); }
    // Puts the check mark on the entry for the limit in force (Custom… for any other value).
    void MarkCurrent();

    // The fixed choices in KiB/s; 0 is Unlimited.
    static constexpr int kChoicesKiB[] = {0, 128, 512, 1024, 4096};

private:
    void Choose(int kib);

    DownloadController& controller_;
    AskCustom askCustom_;
    QList<QAction*> fixed_;
    QAction* custom_ = nullptr;
};

}  // namespace tolvane::ui
