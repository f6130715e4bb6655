// Whatever arrives while a dialog is open (a hand-over, the address bar's Go, a drop, the engine's
// own save question) waits until the dialog closed and is then handled in arrival order; and
// Exit while a dialog is open cancels it, saves the queue and closes.

#include <QMimeData>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "intake/header_hand_over.h"

#include "tests/ui/window_fixture.h"
#include "ui/host/dialog_gate.h"
#include "ui/window/hand_over_inbox.h"
#include "ui/window/main_window.h"
#include "ui/window/url_entry.h"

namespace tolvane::ui {
namespace {

using testing::WaitUntil;

std::string Join(const QStringList& items) { return items.join('|').toStdString(); }

// What opens the dialog the arrivals meet.
enum class Opener {
    SaveAs,    // an add whose name needs the save dialog (a name too long for a file)
    Question,  // Delete asks whether to delete the file
    AddUrl,    // the Add URL dialog (not modal: no nested loop)
    EngineSaveAs,  // a save question from an engine thread
};

// Its last segment holds backslashes no file name may hold: only the Save As dialog can name it.
const std::string kNamelessUrl = "http://127.0.0.1:9/nameless\\..\\x.zip";

struct ArrivalFixture : testing::WindowFixture {
    ArrivalFixture() {
        app->Window().SetHandOverInbox(&inbox);
        app->Controller().StopDownloads();  // nothing is fetched from port 9
        Show();
        QObject::connect(&app->Window(), &MainWindow::AddAttempted,
                         [this](const QString& url, bool) { log << "add:" + url; });
    }
    // The window goes first: its close still reads the inbox.
    ~ArrivalFixture() { app.reset(); }
    MainWindow& window() { return app->Window(); }

    // Opens the dialog; for a modal one this returns only once it closed, so it is posted.
    void Open(Opener opener) {
        switch (opener) {
        case Opener::SaveAs:
            QTimer::singleShot(0, &window(), [this] { window().AddUrlAndStart(kNamelessUrl); });
            break;
        case Opener::Question:
            ASSERT_EQ(app->Controller().AddUrl("http://127.0.0.1:9/row.zip"), AddResult::Added);
            QTimer::singleShot(0, &window(), [this] { app->Controller().DeleteEntry(app->Controller().EntryAt(0)); });
            break;
        case Opener::AddUrl:
            app->Commands().Trigger(kAddUrl);
            break;
        case Opener::EngineSaveAs:
            AskFromEngine("first.zip");
            break;
        }
    }
    // A save question as the monitor asks it: from a thread of its own, waiting for the answer.
    void AskFromEngine(const std::string& name) {
        engineAsks.emplace_back([this, name] { app->Host().AskSavePath(name, "*.*", "", true); });
    }
    // Its answer comes once the URL is a row (or why not): kept in answers.
    void HandOver(const std::string& url) {
        BrowserRequest request;
        request.url = url;
        const std::string payload = *EncodeHandOverPayload(request, {});
        // From another thread, as the listener calls it.
        std::thread listener([&] {
            inbox.Take({ipc::kHandOverMessage, static_cast<int32_t>(payload.size()), 0}, payload,
                       [this, url](const ipc::HandOverAnswer& answer) {
                           std::lock_guard<std::mutex> lock(answersMutex);
                           answers.emplace_back(url, answer.reply);
                       });
        });
        listener.join();
    }
    std::vector<std::pair<std::string, ipc::HandOverReply>> Answers() {
        std::lock_guard<std::mutex> lock(answersMutex);
        return answers;
    }
    void Drop(const QString& text) {
        QMimeData data;
        data.setText(text);
        QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window().ListArea(), &enter);
        QDropEvent drop(QPointF(200, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window().ListArea(), &drop);
    }
    void JoinEngine() {
        for (std::thread& t : engineAsks) t.join();
        engineAsks.clear();
    }
    // Questions and adds in the order they were handled.
    QStringList Handled() const { return dialogs.asked + log; }

    HandOverInbox inbox;
    std::mutex answersMutex;
    std::vector<std::pair<std::string, ipc::HandOverReply>> answers;
    QStringList log;
    std::vector<std::thread> engineAsks;
};

// The arrivals, sent while the dialog is open, each once the one before has reached the window
// (as events in one queue would).
void Arrive(ArrivalFixture& f) {
    DialogGate& gate = f.app->Host().Gate();
    auto reached = [&](size_t held) {
        EXPECT_TRUE(WaitUntil([&] { return gate.Held() == held; })) << gate.Held() << " for " << held;
    };
    f.HandOver("http://127.0.0.1:9/handed.zip");
    reached(1);
    f.window().AddressBar()->setEditText("http://127.0.0.1:9/typed.zip");
    f.app->Commands().Trigger(kDownloadUrl);
    reached(2);
    f.Drop("http://127.0.0.1:9/dropped.zip");
    reached(3);
    f.AskFromEngine("engine.zip");
    reached(4);
    f.HandOver("http://127.0.0.1:9/late.zip");
    reached(5);
    // Not rows yet: not answered yet.
    EXPECT_TRUE(f.Answers().empty());
}

TEST(DialogArrivalsTest, WhatArrivesWhileADialogIsOpenWaitsAndComesInOrder) {
    struct Case {
        Opener opener;
        QStringList before;  // what the opener itself handled by the time it closed
    } cases[] = {
        {Opener::SaveAs, {"save:*.zip"}},
        {Opener::Question, {"yesno"}},
        {Opener::AddUrl, {}},
        {Opener::EngineSaveAs, {"save:first.zip"}},
    };
    const QStringList arrivals = {"add:http://127.0.0.1:9/handed.zip",
                                  "add:http://127.0.0.1:9/typed.zip",
                                  "add:http://127.0.0.1:9/dropped.zip", "save:engine.zip",
                                  "add:http://127.0.0.1:9/late.zip"};
    for (const Case& c : cases) {
        ArrivalFixture f;
        // The Add URL dialog has no nested loop; behind it the engine's question just answers.
        f.dialogs.holdOpen = c.opener != Opener::AddUrl;
        std::vector<QStringList> seenWhileOpen;
        f.dialogs.whileOpen = [&](int count) {
            if (count == 1) {
                Arrive(f);
                // Long enough for anything queued to have run inside this dialog's loop.
                QTest::qWait(200);
                seenWhileOpen.push_back(QStringList() << f.dialogs.asked << f.log);
            }
            f.dialogs.CloseOpenDialogs();
        };
        f.Open(c.opener);
        if (c.opener == Opener::AddUrl) {
            // Not modal: the arrivals come while it is shown, then OK adds its own URL.
            AddUrlDialog* dialog = f.window().Entry().OpenDialog();
            ASSERT_NE(dialog, nullptr);
            Arrive(f);
            QTest::qWait(200);
            seenWhileOpen.push_back(QStringList() << f.dialogs.asked << f.log);
            dialog->Edit()->setText("http://127.0.0.1:9/dialog.zip");
            dialog->OkButton()->click();
        }
        const int tag = static_cast<int>(c.opener);
        ASSERT_TRUE(WaitUntil([&] { return f.dialogs.asked.contains("save:engine.zip"); })) << tag;
        f.JoinEngine();
        ASSERT_TRUE(WaitUntil([&] { return f.log.size() >= 4; })) << tag;
        QTest::qWait(50);

        ASSERT_EQ(seenWhileOpen.size(), 1u) << tag;
        EXPECT_EQ(Join(seenWhileOpen[0]), Join(c.before)) << tag;
        // In one list: the questions and the adds, each in the order it happened.
        QStringList questions, adds;
        for (const QString& a : arrivals) (a.startsWith("save:") ? questions : adds) << a;
        QStringList expectedAsked = c.before;
        expectedAsked << questions;
        QStringList expectedAdds;
        if (c.opener == Opener::SaveAs) expectedAdds << "add:" + QString::fromStdString(kNamelessUrl);
        expectedAdds << adds;
        if (c.opener == Opener::AddUrl) expectedAdds << "add:http://127.0.0.1:9/dialog.zip";
        EXPECT_EQ(Join(f.dialogs.asked), Join(expectedAsked)) << tag;
        EXPECT_EQ(Join(f.log), Join(expectedAdds)) << tag;
        EXPECT_FALSE(f.app->Host().Gate().DialogOpen()) << tag;
        // Answered "taken" once they were rows, in order.
        const std::vector<std::pair<std::string, ipc::HandOverReply>> taken = {
            {"http://127.0.0.1:9/handed.zip", ipc::HandOverReply::Taken},
            {"http://127.0.0.1:9/late.zip", ipc::HandOverReply::Taken}};
        EXPECT_EQ(f.Answers(), taken) << tag;
    }
}

// The engine's question is answered after the adds that arrived before it: the order across
// both kinds.
TEST(DialogArrivalsTest, TheEnginesQuestionWaitsBehindTheAddsThatCameFirst) {
    ArrivalFixture f;
    f.dialogs.holdOpen = true;
    QStringList order;
    QObject::connect(&f.window(), &MainWindow::AddAttempted,
                     [&](const QString& url, bool) { order << "add:" + url; });
    f.dialogs.whileOpen = [&](int count) {
        order << "ask:" + QString::number(count);
        if (count == 1) {
            DialogGate& gate = f.app->Host().Gate();
            f.HandOver("http://127.0.0.1:9/a.zip");
            EXPECT_TRUE(WaitUntil([&] { return gate.Held() == 1; }));
            f.AskFromEngine("engine.zip");
            EXPECT_TRUE(WaitUntil([&] { return gate.Held() == 2; }));
            f.HandOver("http://127.0.0.1:9/b.zip");
            EXPECT_TRUE(WaitUntil([&] { return gate.Held() == 3; }));
        }
        f.dialogs.CloseOpenDialogs();
    };
    f.Open(Opener::Question);
    ASSERT_TRUE(WaitUntil([&] { return order.size() >= 4; }));
    f.JoinEngine();
    EXPECT_EQ(Join(order), "ask:1|add:http://127.0.0.1:9/a.zip|ask:2|add:http://127.0.0.1:9/b.zip");
}

// Exit, from the menu or the tray, while a dialog is open: the dialog ends as cancelled, what
// waited behind it still goes into the queue, the queue is saved and the window closes.
TEST(DialogArrivalsTest, ExitWhileADialogIsOpenCancelsItSavesTheQueueAndCloses) {
    enum class Way { Menu, Tray };
    for (Opener opener : {Opener::SaveAs, Opener::Question, Opener::AddUrl, Opener::EngineSaveAs}) {
        for (Way way : {Way::Menu, Way::Tray}) {
            const std::string tag = std::to_string(static_cast<int>(opener)) + "/" +
                                    std::to_string(static_cast<int>(way));
            ArrivalFixture f;
            f.dialogs.holdOpen = true;
            f.dialogs.path = QString::fromStdString(f.home.File("Download/chosen.zip"));
            ASSERT_EQ(f.app->Controller().AddUrl("http://127.0.0.1:9/kept.zip"), AddResult::Added);
            auto exit = [&] {
                f.HandOver("http://127.0.0.1:9/handed.zip");
                if (way == Way::Menu) {
                    f.app->Commands().Trigger(kExit);
                } else {
                    int exits = 0;
                    for (QAction* action : f.window().Tray().Menu().actions()) {
                        if (action->data().toInt() != kExit) continue;
                        ++exits;
                        action->trigger();
                    }
                    EXPECT_EQ(exits, 1);
                }
            };
            f.dialogs.whileOpen = [&](int count) {
                if (count == 1) exit();
                // Should the exit not end it, the question still ends (and the test fails).
                QTimer::singleShot(10000, &f.window(), [&] { f.dialogs.CloseOpenDialogs(); });
            };
            f.Open(opener);
            if (opener == Opener::AddUrl) exit();
            ASSERT_TRUE(WaitUntil([&] { return !f.window().isVisible(); })) << tag;
            f.JoinEngine();
            EXPECT_FALSE(f.app->Host().Gate().DialogOpen()) << tag;
            const std::string saved = testing::ReadText(f.home.File("savedata.dat"));
            EXPECT_NE(saved.find("kept.zip"), std::string::npos) << tag;
            EXPECT_NE(saved.find("handed.zip"), std::string::npos) << tag;
            const std::vector<std::pair<std::string, ipc::HandOverReply>> taken = {
                {"http://127.0.0.1:9/handed.zip", ipc::HandOverReply::Taken}};
            EXPECT_EQ(f.Answers(), taken) << tag;
            // Cancelled: the chosen name was not taken.
            EXPECT_EQ(saved.find("chosen.zip"), std::string::npos) << tag;
            EXPECT_EQ(saved.find("nameless"), std::string::npos) << tag;
        }
    }
}

}  // namespace
}  // namespace tolvane::ui
