#pragma once
// A list view on a real controller with its own program and download folders, at the size whose
// list area is 400 px high, and helpers to fill the queue and to download for real from a fault
// server on 127.0.0.1.

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "control/download_controller.h"
#include "intake/url_adding.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/recording_view_host.h"
#include "tests/fixtures/temp_dir.h"
#include "ui/command_table.h"
#include "ui/list/download_list_view.h"
#include "ui/list/list_images.h"
#include "ui/list/row_rules.h"

namespace tolvane::ui {

using namespace std::chrono_literals;

class ListFixture : public ::testing::Test {
protected:
    static ControllerOptions Options(const testing::TempDir& home, const testing::TempDir& downloads) {
        ControllerOptions options;
        options.programFolder = home.Path();
        options.downloadFolder = downloads.Path();
        options.keepQueueFile = false;
        options.assumeNetwork = true;
        options.trashFolder = home.File("Trash");  // never the user's own
        return options;
    }

    void SetUp() override {
        controller_ = std::make_unique<DownloadController>(host_, Options(home_, downloads_));
        controller_->Open();
        view_ = std::make_unique<DownloadListView>(*controller_, commands_);
        view_->resize(480, 498);  // L = (15, 65, 447, 465)
        view_->show();            // a hidden widget gets its resize events only when shown
        view_->SetButtonQuery([this] { return leftHeld_; });
        view_->SetDragStarter([this](const QString& path) { drags_.push_back(path); });
        view_->SetMenuPopup([this](QMenu& menu, QPoint) {
            menuItems_.clear();
            for (QAction* action : menu.actions()) {
                if (!action->isSeparator()) menuItems_.push_back({action->text(), action->isEnabled()});
            }
            if (onMenu_) onMenu_(menu);
        });
    }

    void TearDown() override {
        view_.reset();
        controller_->Shutdown();
    }

    // Pending entries that are never started: URLs on a port nobody listens on.
    void AddPending(int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(controller_->AddUrl("http://127.0.0.1:9/file" + std::to_string(i) + ".bin"),
                      AddResult::Added);
        }
        view_->UpdateScrollMetrics();
        view_->Refresh();
    }

    // Downloads each path from the server until every row is Completed.
    void DownloadAll(testing::FaultServer& server, const std::vector<std::string>& paths) {
        for (const std::string& path : paths)
            ASSERT_EQ(controller_->AddUrl(server.Url(path)), AddResult::Added);
        controller_->LaunchScheduler();
        controller_->StartDownloads();
        ASSERT_TRUE(testing::WaitUntil(
            [&] {
                const ViewSnapshot s = controller_->Snapshot();
                if (s.downloadBusy) return false;
                for (const DownloadItem& row : s.rows) {
                    if (row.state != DownloadState::Completed) return false;
                }
                return true;
            },
            30s));
        view_->UpdateScrollMetrics();
        view_->Refresh();
    }

    QImage Grab() { return view_->grab().toImage(); }
    static QRgb Rgb(int r, int g, int b) { return qRgb(r, g, b); }

    // Sent straight to the view: the offscreen platform has no pointer to move.
    void Move(QPoint p, Qt::MouseButtons held = Qt::NoButton) {
        QMouseEvent event(QEvent::MouseMove, QPointF(p), QPointF(view_->mapToGlobal(p)), Qt::NoButton, held,
                          Qt::NoModifier);
        QApplication::sendEvent(view_.get(), &event);
    }
    void Release(QPoint p) { QTest::mouseRelease(view_.get(), Qt::LeftButton, Qt::NoModifier, p); }
    void Wheel(QPoint p, int angle) {
        QWheelEvent event(QPointF(p), QPointF(view_->mapToGlobal(p)), QPoint(), QPoint(0, angle), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view_.get(), &event);
    }
    void Press(QPoint p, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mousePress(view_.get(), button, Qt::NoModifier, p);
    }
    void Click(QPoint p) { QTest::mouseClick(view_.get(), Qt::LeftButton, Qt::NoModifier, p); }

    // Triggers the menu's item of that text.
    static void TriggerItem(QMenu& menu, const QString& text) {
        for (QAction* action : menu.actions()) {
            if (action->text().remove('&') == text) {
                action->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no menu item " << text.toStdString();
    }

    struct MenuItem {
        QString text;
        bool enabled;
    };

    testing::TempDir home_;
    testing::TempDir downloads_;
    testing::RecordingViewHost host_;
    std::unique_ptr<DownloadController> controller_;
    CommandTable commands_;
    std::unique_ptr<DownloadListView> view_;
    bool leftHeld_ = true;
    std::vector<QString> drags_;
    std::vector<MenuItem> menuItems_;
    std::function<void(QMenu&)> onMenu_;
};

}  // namespace tolvane::ui
