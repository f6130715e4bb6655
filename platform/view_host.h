#pragma once
// The core's only way to ask or tell the user something. The window implements it by handing
// each call to its GUI thread; the command-line client and the tests have their own.
//
// Contract (every implementation keeps it):
// - Any core thread may call any method: the UI thread (commands), the scheduler, a start worker,
//   and the monitor (whose redirect step may ask for a save path). Calls never come with an
//   engine lock held, so the front end may call back into the controller while answering.
// - ShowTip and ShowMessage only hand the text over and return at once; they never wait for
//   the user.
// - AskSavePath and AskYesNo wait for the user's answer, for as long as the user takes, unless
//   shutdown has begun: from BeginShutdown on they answer "cancelled" / "no" at once, and a
//   question still waiting is ended with that answer. An implementation that shows the dialog on
//   its UI thread must therefore not wait in a way BeginShutdown cannot end (the UI thread may be
//   the one running the shutdown).
// - BeginShutdown is called once, by the controller's shutdown, before it joins the engine's
//   threads; it must return at once.

#include <optional>
#include <string>

namespace tolvane {

struct ScreenPoint {
    int x = 0;
    int y = 0;
};

class ViewHost {
public:
    virtual ~ViewHost() = default;
    virtual void ShowTip(const std::string& html, const std::string& title,
                         std::optional<ScreenPoint> at) = 0;
    // The Save As dialog: proposedName in the name field, filter the file-type filter,
    // defaultExtension added to a name typed without one (empty: none), confirmOverwrite asks
    // before an existing file is chosen. Empty when the user cancelled.
    virtual std::optional<std::string> AskSavePath(const std::string& proposedName,
                                                   const std::string& filter,
                                                   const std::string& defaultExtension,
                                                   bool confirmOverwrite) = 0;
    // A Yes/No question with its window caption; true only for Yes.
    virtual bool AskYesNo(const std::string& question, const std::string& caption) = 0;
    virtual void ShowMessage(const std::string& text) = 0;
    virtual void BeginShutdown() {}
};

// Does nothing and answers "no" / "cancelled"; for runs without any front end.
class SilentViewHost : public ViewHost {
public:
    void ShowTip(const std::string&, const std::string&, std::optional<ScreenPoint>) override {}
    std::optional<std::string> AskSavePath(const std::string&, const std::string&,
                                           const std::string&, bool) override {
        return std::nullopt;
    }
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
    void ShowMessage(const std::string&) override {}
};

}  // namespace tolvane
