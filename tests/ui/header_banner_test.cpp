// The dialog banner: its minimum height, where title and text go, how attaching it grows the
// dialog and moves the controls, and what a grab of it shows.

#include "ui/dialogs/header_banner.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "ui/dialogs/add_url_dialog.h"
#include "ui/pictures/pictures.h"

namespace tolvane::ui {
namespace {

TEST(HeaderBannerTest, HeightNeverBelowTheMinimum) {
    HeaderBanner banner;
    banner.SetIcon(AppIcon());
    banner.SetHeight(20);
    EXPECT_EQ(banner.Height(), 43);
    banner.SetHeight(50);
    EXPECT_EQ(banner.Height(), 50);
}

TEST(HeaderBannerTest, TitleLeavesRoomForTheIconAndElidesWhenLong) {
    QDialog dialog;
    dialog.resize(357, 138);
    HeaderBanner* banner = new HeaderBanner;
    banner->SetHeight(50);
    banner->Attach(&dialog);
    // No icon: the room for one is still kept.
    EXPECT_EQ(banner->TitleRect().left(), 47);
    EXPECT_EQ(banner->TitleRect().top(), 5);
    EXPECT_EQ(banner->TitleRect().height(), 15);
    EXPECT_EQ(banner->TextRect().left(), 57);
    EXPECT_EQ(banner->TextRect().top(), 20);
    banner->SetTitle("Enter URL");
    EXPECT_EQ(banner->ShownTitle(), "Enter URL");
    banner->SetTitle(QString("Enter a very long address ").repeated(6));
    EXPECT_TRUE(banner->ShownTitle().endsWith(QChar(0x2026))) << banner->ShownTitle().toStdString();
}

TEST(HeaderBannerTest, AddUrlDialogGrowsAndEveryControlMovesBelowTheBanner) {
    AddUrlDialog dialog(nullptr);
    EXPECT_EQ(dialog.size(), AddUrlDialog::BaseSize() + QSize(0, 50));
    EXPECT_EQ(dialog.Banner()->geometry(), QRect(-1, -1, dialog.frameGeometry().width(), 50));
    // OK and Cancel stand 51 px lower and 1 px further right than their unbannered places.
    EXPECT_EQ(dialog.OkButton()->pos(), QPoint(191, 104) + QPoint(1, 51));
    EXPECT_EQ(dialog.CancelButton()->pos(), QPoint(272, 104) + QPoint(1, 51));
    EXPECT_EQ(dialog.Edit()->text(), "http://");
    EXPECT_EQ(dialog.windowTitle(), "Add URL");
    EXPECT_EQ(dialog.Banner()->Title(), "Enter URL");

    dialog.show();
    QImage grab = dialog.Banner()->grab().toImage();
    EXPECT_EQ(grab.pixelColor(grab.width() / 2, grab.height() - 1), QColor(198, 195, 198));
    EXPECT_EQ(grab.pixelColor(grab.width() / 2, 2), QColor(Qt::white));
}

}  // namespace
}  // namespace tolvane::ui
