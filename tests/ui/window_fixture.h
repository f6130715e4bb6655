#pragma once
// The whole window program in the test process: a temporary program folder, the window shown on
// the offscreen platform, and helpers to let queued work run.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <sys/stat.h>

#include "tests/fixtures/temp_dir.h"
#include "ui/app/window_app.h"

namespace tolvane::testing {

// Runs the event loop until done() holds or limitMs passed; true when it held.
inline bool WaitUntil(const std::function<bool()>& done, int limitMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

// Answers from a script; with holdOpen, a question stays open (in a nested loop, as a real
// dialog's) until CloseOpenDialogs.
class ScriptedDialogs : public ui::DialogProvider {
public:
    bool yes = true;
    std::optional<QString> path = QString("/tmp/chosen.zip");
    bool holdOpen = false;
    std::atomic<bool> guiThreadOnly{true};
    std::atomic<int> questions{0};
    ui::SaveRequest lastSave;
    QStringList messages;
    // Every question in the order asked: "save:<proposed name>", "yesno".
    QStringList asked;
    // Run (queued) inside each held-open question's loop; the count says which question it is.
    std::function<void(int)> whileOpen;

    std::optional<QString> AskSavePath(const ui::SaveRequest& request) override {
        Note();
        asked << "save:" + request.proposedName;
        lastSave = request;
        Hold();
        return path;
    }
    bool AskYesNo(const QString&, const QString&) override {
        Note();
        asked << "yesno";
        Hold();
        return yes;
    }
    // The answer AskChoice gives (-1: cancelled), and what it was asked.
    int choice = -1;
    QString choiceText;
    QStringList choiceAnswers;
    int AskChoice(const QString& question, const QString&, const QStringList& answers) override {
        Note();
        asked << "choice";
        choiceText = question;
        choiceAnswers = answers;
        Hold();
        return choice;
    }
    std::optional<QString> folder;
    QString folderTitle, folderStart;
    std::optional<QString> AskFolder(const QString& title, const QString& start) override {
        Note();
        folderTitle = title;
        folderStart = start;
        return folder;
    }
    void ShowMessage(const QString& text) override {
        Note();
        messages << text;
    }
    void CloseOpenDialogs() override {
        if (loop_) loop_->quit();
    }

private:
    void Note() {
        ++questions;
        if (QThread::currentThread() != qApp->thread()) guiThreadOnly = false;
    }
    void Hold() {
        if (!holdOpen) return;
        QEventLoop loop;
        QEventLoop* outer = loop_;
        loop_ = &loop;
        if (whileOpen) {
            const int count = ++held_;
            QTimer::singleShot(0, &loop, [this, count] { whileOpen(count); });
        }
        loop.exec();
        loop_ = outer;
    }
    QEventLoop* loop_ = nullptr;
    int held_ = 0;
};

struct WindowSetup {
    std::vector<std::string> pendingUrls;
    bool assumeNetwork = true;
    std::string webBase = "http://www.tolvane.example/";
};

class WindowFixture {
public:
    explicit WindowFixture(WindowSetup setup = {}) {
        ui::WindowAppOptions options;
        options.pendingUrls = setup.pendingUrls;
        options.controller.programFolder = home.Path();
        options.controller.assumeNetwork = setup.assumeNetwork;
        options.controller.trashFolder = home.File("Trash");  // never the user's own
        options.controller.settings.webBase = setup.webBase;
        options.dataFolder = QString::fromStdString(home.Path() + "/share");
        // The default download folder exists, so naming never needs the save dialog unasked.
        mkdir(home.File("Download").c_str(), 0700);
        app = std::make_unique<ui::WindowApp>(std::move(options));
        dialogs.path.reset();
        app->Host().SetDialogProvider(dialogs);
    }

    void Show() {
        app->Window().show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&app->Window()));
        QCoreApplication::processEvents();
    }

    TempDir home;
    ScriptedDialogs dialogs;
    std::unique_ptr<ui::WindowApp> app;
};

}  // namespace tolvane::testing
