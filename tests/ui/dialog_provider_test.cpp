// Qt's own boxes as the window asks its questions: checked while they are open, then answered.

#include "ui/host/dialog_provider.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "tests/fixtures/temp_dir.h"

namespace tolvane::ui {
namespace {

// Runs look(dialog) on the next modal dialog as soon as it is open.
template <typename Dialog>
void WhenOpen(std::function<void(Dialog*)> look) {
    // Call this before the question is asked: the asking call blocks in the dialog's own event
    // loop, and the timer ticks inside that loop.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, look] {
        // The cast gives null while no modal dialog is open or one of another type is, and the
        // next tick tries again.
        if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            // Stopped first, so no further tick can look at the same dialog. The deletion is
            // deferred because the timer is still emitting and its connection owns the look being
            // called.
            timer->stop();
            timer->deleteLater();
            look(dialog);
        }
    });
    timer->start(10);
}

TEST(DialogProviderTest, SaveAsStartsInTheDownloadFolderWithTheProposal) {
    testing::TempDir folder;
    QWidget owner;
    WidgetDialogProvider provider(&owner, [&] { return QString::fromStdString(folder.Path()); });
    struct Case {
        SaveRequest request;
        QString nameField, filter, suffix;
        bool confirm;
    } cases[] = {
        {{"pack.zip", "*.zip", ".zip", true}, "pack.zip", "*.zip", "zip", true},
        {{"*.*", "*.*", "", false}, "", "All Files (*)", "", false},
    };
    // A plain name is proposed as it stands, and ".zip" becomes the suffix "zip" without its dot.
    // The pattern "*.*" leaves the name field empty and shows the all-files filter.
    for (const Case& c : cases) {
        bool looked = false;
        WhenOpen<QFileDialog>([&](QFileDialog* dialog) {
            looked = true;
            EXPECT_EQ(dialog->windowTitle(), "Save As");
            EXPECT_EQ(dialog->parentWidget(), &owner);
            EXPECT_EQ(dialog->directory().absolutePath(), QString::fromStdString(folder.Path()));
            EXPECT_EQ(dialog->findChild<QLineEdit*>("fileNameEdit")->text(), c.nameField);
            EXPECT_EQ(dialog->selectedNameFilter(), c.filter);
            EXPECT_EQ(dialog->defaultSuffix(), c.suffix);
            // Qt's option is the negative one: set, it suppresses the overwrite question.
            EXPECT_EQ(dialog->testOption(QFileDialog::DontConfirmOverwrite), !c.confirm);
            dialog->reject();
        });
        EXPECT_EQ(provider.AskSavePath(c.request), std::nullopt);
        // Without this, a dialog that never opened would skip every check in the callback
        // unnoticed.
        EXPECT_TRUE(looked);
    }
    // Accepted, the chosen path comes back.
    WhenOpen<QFileDialog>([&](QFileDialog* dialog) {
        // A bare name is resolved against the dialog's directory, so the answer is the full path
        // inside folder.
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText("chosen.zip");
        // QFileDialog declares accept as protected, so it is invoked by name through the
        // meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    EXPECT_EQ(provider.AskSavePath({"pack.zip", "*.zip", ".zip", true}),
              QString::fromStdString(folder.File("chosen.zip")));
}

TEST(DialogProviderTest, YesNoIsAQuestionWhereEscapeMeansNo) {
    QWidget owner;
    // No folder callback is given, as a yes/no question needs none.
    WidgetDialogProvider provider(&owner, {});
    WhenOpen<QMessageBox>([&](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), "Confirm Delete");
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_EQ(box->parentWidget(), &owner);
        // Enter therefore answers Yes, while Escape answers No.
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
        EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::No));
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_TRUE(provider.AskYesNo("Delete the file?", "Confirm Delete"));
    // Dismissing the box without pressing a button has to count as No.
    WhenOpen<QMessageBox>([](QMessageBox* box) { box->reject(); });
    EXPECT_FALSE(provider.AskYesNo("Delete the file?", "Confirm Delete"));
    // Closing ends an open question with No.
    WhenOpen<QMessageBox>([&](QMessageBox*) { provider.CloseOpenDialogs(); });
    EXPECT_FALSE(provider.AskYesNo("Delete the file?", "Confirm Delete"));
}

}  // namespace
}  // namespace tolvane::ui
