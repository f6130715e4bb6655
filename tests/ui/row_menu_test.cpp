// A row's own commands on files downloaded for real from a fault server on 127.0.0.1: Open and
// Open Folder, Copy URL and Ctrl+C, Remove from List (the file stays), Delete (the download's
// files go to the Trash, each with its record), and Remove All with its choice of what becomes
// of the files.

#include <QClipboard>
#include <QDesktopServices>
#include <QUrl>
#include <gtest/gtest.h>

#include "platform/trash.h"
#include "tests/ui/list_fixture.h"
#include "tests/ui/window_fixture.h"
#include "ui/window/main_window.h"

namespace tolvane::ui {
namespace {

QPoint RowText(int row) { return {200, 65 + 80 * row + 40}; }

// Records what the list asks the desktop to open.
class FileOpener : public QObject {
    Q_OBJECT
public:
    FileOpener() { QDesktopServices::setUrlHandler("file", this, "Open"); }
    ~FileOpener() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> opened;

public slots:
    void Open(const QUrl& url) { opened << url; }
};

// The record a file manager reads back: the original path and a deletion date.
void ExpectTrashRecord(const std::string& trash, const std::string& name, const std::string& original) {
    const std::string text = testing::ReadText(trash + "/info/" + name + ".trashinfo");
    EXPECT_EQ(text.rfind("[Trash Info]\nPath=" + TrashInfoPath(original) + "\nDeletionDate=", 0), 0u)
        << text;
    EXPECT_NE(text.find("T"), std::string::npos);
}

TEST_F(ListFixture, RowMenuOpensCopiesRemovesFromTheListAndDeletesToTheTrash) {
    testing::FaultServer server;
    testing::FaultBehaviour fileA;
    fileA.body = testing::MakeBytes(5000, 7);
    server.Set("/a.bin", fileA);
    testing::FaultBehaviour fileB;
    fileB.body = testing::MakeBytes(7000, 8);
    server.Set("/b.bin", fileB);
    DownloadAll(server, {"/a.bin", "/b.bin"});
    const ViewSnapshot done = controller_->Snapshot();
    ASSERT_EQ(done.rows.size(), 2u);
    const DownloadItem b = done.rows[0];  // the newer link is on top
    const DownloadItem a = done.rows[1];
    ASSERT_EQ(a.url, server.Url("/a.bin"));

    FileOpener opener;
    onMenu_ = [&](QMenu& menu) { TriggerItem(menu, "Open"); };
    Press(RowText(1), Qt::RightButton);
    onMenu_ = [&](QMenu& menu) { TriggerItem(menu, "Open Folder"); };
    Press(RowText(1), Qt::RightButton);
    EXPECT_EQ(opener.opened,
              (QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(a.target)),
                           QUrl::fromLocalFile(QString::fromStdString(downloads_.Path()))}));

    onMenu_ = [&](QMenu& menu) { TriggerItem(menu, "Copy URL"); };
    Press(RowText(0), Qt::RightButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), b.url);

    // Remove from List: no question, the entry goes, the file stays whole.
    onMenu_ = [&](QMenu& menu) { TriggerItem(menu, "Remove from List"); };
    Press(RowText(0), Qt::RightButton);
    EXPECT_TRUE(host_.Questions().empty());
    ASSERT_EQ(controller_->Snapshot().rows.size(), 1u);
    EXPECT_EQ(controller_->Snapshot().rows[0].url, a.url);
    EXPECT_EQ(testing::ReadFile(b.target), fileB.body);

    // Delete: asked, then the file is in the Trash with its record, and gone from the folder.
    host_.QueueAnswer(true);
    onMenu_ = [&](QMenu& menu) { TriggerItem(menu, "Delete"); };
    Press(RowText(0), Qt::RightButton);
    EXPECT_EQ(host_.Questions().size(), 1u);
    EXPECT_TRUE(controller_->Snapshot().rows.empty());
    EXPECT_FALSE(testing::FileExists(a.target));
    const std::string trash = home_.File("Trash");
    EXPECT_EQ(testing::ListFolder(trash + "/files"), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(testing::ReadFile(trash + "/files/a.bin"), fileA.body);
    ExpectTrashRecord(trash, "a.bin", a.target);
    EXPECT_EQ(testing::ListFolder(downloads_.Path()), std::vector<std::string>{"b.bin"});
}

// A shown window whose downloads come from a fault server, and the files they made.
struct DownloadedWindow : testing::WindowFixture {
    DownloadedWindow() {
        Show();
        for (const char* path : {"/one.bin", "/two.bin"}) {
            testing::FaultBehaviour file;
            file.body = testing::MakeBytes(4000, static_cast<uint32_t>(bodies.size() + 3));
            bodies.push_back(file.body);
            server.Set(path, file);
            app->Window().AddUrlAndStart(server.Url(path));
        }
        EXPECT_TRUE(testing::WaitUntil(
            [&] {
                const ViewSnapshot s = app->Controller().Snapshot();
                if (s.downloadBusy || s.rows.size() != 2) return false;
                for (const DownloadItem& row : s.rows) {
                    if (row.state != DownloadState::Completed) return false;
                }
                return true;
            },
            30000));
        for (const DownloadItem& row : app->Controller().Snapshot().rows) targets.push_back(row.target);
    }
    testing::FaultServer server;
    std::vector<std::vector<char>> bodies;  // one.bin, two.bin
    std::vector<std::string> targets;       // as the rows list them
};

TEST(RowMenuTest, CtrlCCopiesTheUrlOfTheRowClickedLast) {
    DownloadedWindow f;
    DownloadListView* list = f.app->Window().ListArea();
    const ViewSnapshot rows = f.app->Controller().Snapshot();
    QGuiApplication::clipboard()->setText("before");
    for (int row : {1, 0}) {
        f.app->Window().activateWindow();
        QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, RowText(row));
        ASSERT_TRUE(testing::WaitUntil([&] { return QApplication::focusWidget() == list; }));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
                  rows.rows[static_cast<size_t>(row)].url);
    }
}

TEST(RowMenuTest, RemoveAllSaysWhatItDoesAndKeepsOrTrashesTheFiles) {
    const struct {
        int choice;  // -1: cancelled, 0: Keep Files, 1: Move Files to Trash
        size_t rowsLeft;
        bool filesStay;
    } cases[] = {{-1, 2, true}, {0, 0, true}, {1, 0, false}};
    for (const auto& c : cases) {
        DownloadedWindow f;
        f.dialogs.choice = c.choice;
        f.app->Commands().Trigger(kRemoveAllItems);
        EXPECT_EQ(f.dialogs.asked, QStringList{"choice"});
        EXPECT_EQ(f.dialogs.choiceText, RemoveAllQuestion(2));
        EXPECT_TRUE(f.dialogs.choiceText.contains("all 2 entries"));
        EXPECT_EQ(f.dialogs.choiceAnswers, (QStringList{"Keep Files", "Move Files to Trash"}));
        EXPECT_EQ(f.app->Controller().Snapshot().rows.size(), c.rowsLeft) << c.choice;
        const std::string trash = f.home.File("Trash");
        for (const std::string& target : f.targets) {
            EXPECT_EQ(testing::FileExists(target), c.filesStay) << target;
        }
        if (!c.filesStay) {
            EXPECT_EQ(testing::ListFolder(trash + "/files"), (std::vector<std::string>{"one.bin", "two.bin"}));
            EXPECT_EQ(testing::ReadFile(trash + "/files/one.bin"), f.bodies[0]);
            for (const std::string& target : f.targets) {
                ExpectTrashRecord(trash, target.substr(target.rfind('/') + 1), target);
            }
        } else {
            EXPECT_FALSE(testing::FileExists(trash + "/files"));
        }
    }
}

}  // namespace
}  // namespace tolvane::ui

#include "row_menu_test.moc"
