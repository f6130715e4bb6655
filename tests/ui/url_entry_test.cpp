// The ways a URL reaches the window: Add URL dialog, address bar, paste, and the download
// folder chooser beside them. Each add is seen through the window's AddAttempted signal.

#include "ui/window/url_entry.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "platform/trace.h"
#include "tests/ui/window_fixture.h"
#include "ui/host/dialog_provider.h"
#include "ui/window/main_window.h"

namespace tolvane::ui {
namespace {

using testing::WindowFixture;

// A shown window whose scheduler never fetches (the test URLs point at a closed port).
struct EntryFixture : WindowFixture {
    // The base fixture has already built the app here. Downloads are stopped before the window is
    // shown, so URLs added by the tests stay in the queue without being fetched.
    EntryFixture() {
        app->Controller().StopDownloads();
        Show();
    }
    MainWindow& window() { return app->Window(); }
    AddressBar* bar() { return app->Window().AddressBar(); }
    // A key pressed while the address bar has the focus, sent where a keyboard sends it.
    void PressInBar(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // A key goes to the focus widget, so the window is activated and the focus awaited first.
        // A failed ASSERT leaves just this helper, and the calling test runs on.
        window().activateWindow();
        bar()->setFocus();
        ASSERT_TRUE(testing::WaitUntil([] { return QApplication::focusWidget() != nullptr; }));
        QWidget* focus = QApplication::focusWidget();
        // The focus may sit on the line edit inside the combo box and not on the bar itself, so
        // both are accepted.
        ASSERT_TRUE(focus == bar() || bar()->isAncestorOf(focus));
        QTest::keyClick(focus, key, modifiers);
    }
    QStringList History() {
        QStringList items;
        for (int i = 0; i < bar()->count(); ++i) items << bar()->itemText(i);
        return items;
    }
};

// Argument 0 of the signal is the text exactly as it was tried. The index must be below
// spy.size(), so the tests check or wait for the count first.
QString Attempt(const QSignalSpy& spy, int i) { return spy.at(i).at(0).toString(); }

// The dialog is not modal, so commands still arrive while it is open. The test shows that a second
// Add URL opens nothing new and that an add from the address bar is held back until the dialog is
// done.
TEST(UrlEntryTest, OneAddUrlDialogAtATimeAndOkPassesTheWholeText) {
    EntryFixture f;
    QSignalSpy adds(&f.window(), &MainWindow::AddAttempted);
    CommandTable& commands = f.app->Commands();
    commands.Trigger(kAddUrl);
    AddUrlDialog* dialog = f.window().Entry().OpenDialog();
    ASSERT_NE(dialog, nullptr);
    commands.Trigger(kAddUrl);
    EXPECT_EQ(f.window().findChildren<AddUrlDialog*>().size(), 1);
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->parentWidget(), &f.window());

    // The main window stays live, but Go's add waits until the dialog closed, and goes first.
    f.bar()->setEditText("http://127.0.0.1:9/go.zip");
    commands.Trigger(kDownloadUrl);
    EXPECT_EQ(adds.size(), 0);

    dialog->Edit()->setText("http://h/a b.zip ");
    dialog->OkButton()->click();
    // Both adds arrive after the click, the held one first. The wait covers the case that they are
    // delivered through the event loop.
    ASSERT_TRUE(testing::WaitUntil([&] { return adds.size() == 2; }));
    EXPECT_EQ(Attempt(adds, 0), "http://127.0.0.1:9/go.zip");
    EXPECT_EQ(Attempt(adds, 1), "http://h/a b.zip ");
    // The dialog's own URL is missing here on purpose: the history belongs to the address bar.
    EXPECT_EQ(f.History(), QStringList{"http://127.0.0.1:9/go.zip"});
    EXPECT_TRUE(f.window().Entry().AddUrlDialogFree());

    // Cancel adds nothing and frees the guard too.
    commands.Trigger(kAddUrl);
    // The pointer is fetched anew, because the dialog from the first half has been closed.
    dialog = f.window().Entry().OpenDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->Edit()->setText("http://127.0.0.1:9/never.zip");
    dialog->CancelButton()->click();
    EXPECT_EQ(adds.size(), 2);
    EXPECT_TRUE(f.window().Entry().AddUrlDialogFree());
}

TEST(UrlEntryTest, AddressBarKeepsInItsHistoryWhatTheQueueTookOrHadNoRoomFor) {
    EntryFixture f;
    QSignalSpy adds(&f.window(), &MainWindow::AddAttempted);
    struct Case {
        QString text;
        // This tells whether the history is expected to grow by the text of this round.
        bool appended;
    } cases[] = {
        {"http://127.0.0.1:9/taken.zip", true},
        {"not a url", false},
        {"http://127.0.0.1:9/second.zip", true},
    };
    QStringList expected;
    for (const Case& c : cases) {
        f.bar()->setEditText(c.text);
        f.app->Commands().Trigger(kDownloadUrl);
        if (c.appended) expected << c.text;
        EXPECT_EQ(f.History(), expected) << c.text.toStdString();
        EXPECT_EQ(f.bar()->currentText(), c.text);  // the field keeps its text
    }

    // A full queue ignores the URL, and the history still takes it.
    for (int i = f.app->Controller().Snapshot().rows.size(); i < 100; ++i) {
        // The loop fills the queue to exactly 100 whatever it held before: with 2 rows present, i
        // runs from 2 to 99 and adds 98. These URLs go straight to the controller and so leave the
        // address bar's history alone.
        f.app->Controller().AddUrl("http://127.0.0.1:9/fill" + std::to_string(i) + ".zip");
    }
    ASSERT_EQ(f.app->Controller().Snapshot().rows.size(), 100u);
    f.bar()->setEditText("http://127.0.0.1:9/overflow.zip");
    f.PressInBar(Qt::Key_Return);  // Enter is the same as Go
    expected << "http://127.0.0.1:9/overflow.zip";
    EXPECT_EQ(f.History(), expected);
    f.bar()->setEditText("http://127.0.0.1:9/keypad.zip");
    f.PressInBar(Qt::Key_Enter, Qt::KeypadModifier);  // and so is the keypad's Enter
    expected << "http://127.0.0.1:9/keypad.zip";
    EXPECT_EQ(f.History(), expected);
    // The history grew by two while the queue stayed at 100, so both URLs were tried and neither
    // got a row.
    EXPECT_EQ(f.app->Controller().Snapshot().rows.size(), 100u);
}

TEST(UrlEntryTest, BlanksGreyGoButEnterStillTriesAndAHistoryChoiceAdds) {
    EntryFixture f;
    QSignalSpy adds(&f.window(), &MainWindow::AddAttempted);
    QAction* go = f.app->Commands().Action(kDownloadUrl);
    f.bar()->setEditText("   ");
    EXPECT_FALSE(go->isEnabled());
    EXPECT_FALSE(f.window().GoButton()->isEnabled());
    // Enter does not depend on the disabled action: the blanks are still tried, untrimmed, and the
    // attempt is signalled with false as its second argument.
    f.PressInBar(Qt::Key_Return);
    ASSERT_EQ(adds.size(), 1);
    EXPECT_EQ(Attempt(adds, 0), "   ");
    EXPECT_FALSE(adds.at(0).at(1).toBool());
    f.bar()->setEditText(" http://x ");
    EXPECT_TRUE(go->isEnabled());

    // Leaving the field with a text that matches a history entry adds nothing.
    f.bar()->addItem("http://127.0.0.1:9/earlier.zip");
    f.bar()->setEditText("http://127.0.0.1:9/earlier.zip");
    // Moving the focus away ends the editing in the combo box, which must not be mistaken for a
    // choice even though the text equals an entry.
    f.window().ListArea()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(adds.size(), 1);
    // Choosing it from the open list does.
    f.bar()->showPopup();
    // The entry is made current in the open list and confirmed with Return, as a person would do
    // with the keyboard.
    f.bar()->view()->setCurrentIndex(f.bar()->model()->index(0, 0));
    QTest::keyClick(f.bar()->view(), Qt::Key_Return);
    ASSERT_EQ(adds.size(), 2);
    EXPECT_EQ(Attempt(adds, 1), "http://127.0.0.1:9/earlier.zip");
    // Choosing an entry that is already in the history must not append it a second time.
    EXPECT_EQ(f.bar()->count(), 1);
}

// "nonsense", Enter: the error tip opens beside the field, clear of the pointer, and takes no
// input; the click into the field closes it and the URL typed next is added.
TEST(UrlEntryTest, AnErrorTipSitsBesideTheFieldAndTheNextClickAndKeysStillReachIt) {
    EntryFixture f;
    QSignalSpy adds(&f.window(), &MainWindow::AddAttempted);
    QLineEdit* field = f.bar()->lineEdit();
    const QPoint inField(field->width() / 2, field->height() / 2);
    QCursor::setPos(field->mapToGlobal(inField));
    f.bar()->setEditText("nonsense");
    f.PressInBar(Qt::Key_Return);
    QLabel* tip = f.app->Tips().Popup();
    ASSERT_NE(tip, nullptr);
    ASSERT_TRUE(testing::WaitUntil([&] { return tip->isVisible(); }));
    ASSERT_EQ(adds.size(), 1);
    EXPECT_FALSE(adds.at(0).at(1).toBool());
    EXPECT_TRUE(tip->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(tip->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    const QRect shown = tip->frameGeometry();
    EXPECT_FALSE(shown.contains(QCursor::pos())) << shown.x() << "," << shown.y();
    // Beside the address field: its left edge in line, just below it.
    const QPoint barCorner = f.bar()->mapToGlobal(QPoint(0, f.bar()->height()));
    EXPECT_EQ(shown.left(), barCorner.x());
    EXPECT_GE(shown.top(), barCorner.y());

    QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, inField);
    EXPECT_FALSE(tip->isVisible());
    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus == f.bar() || f.bar()->isAncestorOf(focus));
    field->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), "http://127.0.0.1:9/after-tip.zip");
    EXPECT_EQ(f.bar()->currentText(), "http://127.0.0.1:9/after-tip.zip");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(adds.size(), 2);
    EXPECT_EQ(Attempt(adds, 1), "http://127.0.0.1:9/after-tip.zip");
    EXPECT_TRUE(adds.at(1).at(1).toBool());

    // A key anywhere closes a tip too, and still types.
    f.app->Tips().ShowTip("again", "Note", std::nullopt);
    ASSERT_TRUE(tip->isVisible());
    QCoreApplication::processEvents();  // the user's key comes after the tip has shown
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_X);
    EXPECT_FALSE(tip->isVisible());
    EXPECT_TRUE(f.bar()->currentText().endsWith('x'));
}

TEST(HelpTipPlacement, ATipOverThePointerMovesOffIt) {
    const struct {
        QRect tip;
        QPoint pointer;
        QPoint at;
    } cases[] = {
        {{100, 100, 200, 80}, {50, 50}, {100, 100}},     // clear already
        {{100, 100, 200, 80}, {150, 120}, {100, 140}},   // moved below the pointer
        {{100, 100, 200, 80}, {100, 100}, {100, 120}},   // on its corner
        {{100, 100, 200, 80}, {299, 179}, {100, 199}},   // on the far corner
    };
    for (const auto& c : cases) {
        const QPoint at = AwayFromPointer(c.tip, c.pointer);
        EXPECT_EQ(at, c.at);
        EXPECT_FALSE(QRect(at, c.tip.size()).contains(c.pointer));
    }
}

// The keys are sent to the list and not to the address bar, which shows that the paste shortcuts
// work from elsewhere in the window.
TEST(UrlEntryTest, PasteReplacesTheFieldAndAddsNothing) {
    EntryFixture f;
    QSignalSpy adds(&f.window(), &MainWindow::AddAttempted);
    QWidget* list = f.window().ListArea();
    list->setFocus();
    struct Case {
        QString clipboard;
        QString field;
    } cases[] = {{"http://127.0.0.1:9/pasted.zip", "http://127.0.0.1:9/pasted.zip"},
                 {"", "http://127.0.0.1:9/pasted.zip"}};
    // The order of the rounds matters: the empty clipboard of the second must leave the text that
    // the first one pasted.
    for (const Case& c : cases) {
        QApplication::clipboard()->setText(c.clipboard);
        QTest::keyClick(list, Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::processEvents();
        EXPECT_EQ(f.bar()->currentText(), c.field) << c.clipboard.toStdString();
    }
    QApplication::clipboard()->setText("http://127.0.0.1:9/shift.zip");
    QTest::keyClick(list, Qt::Key_Insert, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.bar()->currentText(), "http://127.0.0.1:9/shift.zip");
    EXPECT_EQ(adds.size(), 0);
    EXPECT_TRUE(f.app->Controller().Snapshot().rows.empty());
}

TEST(UrlEntryTest, SetDownloadFolderTracesChangesAndShowsTheFolderEscaped) {
    EntryFixture f;
    TraceCapture trace;
    const std::string before = f.app->Controller().DownloadFolderPath();
    // An empty optional makes the scripted chooser answer as if it had been cancelled.
    f.dialogs.folder.reset();
    f.app->Commands().Trigger(kSetDownloadFolder);
    EXPECT_EQ(f.dialogs.folderTitle, "Select the default folder for download:");
    EXPECT_EQ(f.dialogs.folderStart.toStdString(), before);
    EXPECT_EQ(f.app->Controller().DownloadFolderPath(), before);  // cancelled: nothing changes
    // After a cancel the trace holds just the old folder, with no "new" part.
    EXPECT_EQ(trace.Text(), "m_strRoot " + before);

    // The name contains characters that are markup in rich text. The controller and the trace must
    // get it unchanged, while the tip needs it escaped to show it as it is.
    const std::string chosen = f.home.File("a<b&c");
    f.dialogs.folder = QString::fromStdString(chosen);
    // Clearing here makes the next comparison cover the second command alone.
    trace.Clear();
    f.app->Commands().Trigger(kSetDownloadFolder);
    EXPECT_EQ(f.app->Controller().DownloadFolderPath(), chosen);
    EXPECT_EQ(trace.Text(), "m_strRoot " + before + "new m_strRoot " + chosen);
    QLabel* tip = f.app->Tips().Popup();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_TRUE(tip->text().contains("Default Download Folder is set to <BR>" +
                                     QString::fromStdString(f.home.File("a&lt;b&amp;c"))))
        << tip->text().toStdString();
}

// Sends a drag enter and a drop of data onto the list, as the desktop would.
struct DropResult {
    bool enterAccepted;
    Qt::DropAction enterAction;
    bool dropAccepted;
};
// Both events are sent directly, so their handlers have finished when each sendEvent returns, and
// the caller keeps ownership of data. The drop is sent even after a refused enter, which tests the
// drop's own check too.
DropResult DropOnList(QWidget* list, QMimeData* data) {
    DropResult result{};
    const QPoint at(200, 200);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data,
                          Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &enter);
    result.enterAccepted = enter.isAccepted();
    result.enterAction = enter.dropAction();
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                    Qt::NoModifier);
    // The drop starts out ignored, so an accepted state afterwards comes from whoever handled it.
    drop.ignore();
    QCoreApplication::sendEvent(list, &drop);
    result.dropAccepted = drop.isAccepted();
    return result;
}

TEST(UrlEntryTest, DroppedPlainTextIsOneUrlAndFilesAreRefused) {
    EntryFixture f;
    QSignalSpy adds(&f.window(), &MainWindow::AddAttempted);
    TraceCapture trace;
    QWidget* list = f.window().ListArea();

    QMimeData text;
    text.setText("http://127.0.0.1:9/dropped.zip\n");
    DropResult dropped = DropOnList(list, &text);
    EXPECT_TRUE(dropped.enterAccepted);
    EXPECT_EQ(dropped.enterAction, Qt::CopyAction);
    EXPECT_TRUE(dropped.dropAccepted);
    // The text with its line break counts as one attempt and is not split or trimmed.
    ASSERT_EQ(adds.size(), 1);
    EXPECT_EQ(Attempt(adds, 0), "http://127.0.0.1:9/dropped.zip\n");  // line break kept
    EXPECT_NE(trace.Text().find("\n Text :http://127.0.0.1:9/dropped.zip\n"), std::string::npos);

    // A refused text is still a taken drop.
    QMimeData junk;
    junk.setText("not a url");
    EXPECT_TRUE(DropOnList(list, &junk).dropAccepted);
    EXPECT_EQ(adds.size(), 2);

    // A dragged file (a URI list, which Qt also calls text) is refused.
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(QString::fromStdString(f.home.File("a.zip")))});
    ASSERT_TRUE(file.hasText() || !file.hasFormat("text/plain"));
    DropResult refused = DropOnList(list, &file);
    EXPECT_FALSE(refused.enterAccepted);
    EXPECT_FALSE(refused.dropAccepted);
    EXPECT_EQ(adds.size(), 2);
}

// An extension gets a star in front unless it has one. An empty filter and "*.*" both become "All
// Files (*)", whose pattern also matches names without a dot.
TEST(DialogProviderTest, SaveFilterNames) {
    struct Case {
        QString filter, expected;
    } cases[] = {{".zip", "*.zip"}, {"*.zip", "*.zip"}, {"*.*", "All Files (*)"},
                 {"", "All Files (*)"}};
    for (const Case& c : cases) {
        EXPECT_EQ(WidgetDialogProvider::NameFilter(c.filter), c.expected) << c.filter.toStdString();
    }
}

}  // namespace
}  // namespace tolvane::ui
