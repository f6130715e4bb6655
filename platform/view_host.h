#pragma once
// The core's only way to reach the user. The window implements it on its GUI thread;
// the command-line client and the tests have their own.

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
    virtual void Repaint() = 0;
    virtual void ShowTip(const std::string& html, const std::string& title,
                         std::optional<ScreenPoint> at) = 0;
    // Empty when the user cancelled.
    virtual std::optional<std::string> AskSavePath(const std::string& proposedName,
                                                   const std::string& filter,
                                                   bool confirmOverwrite) = 0;
    virtual bool AskYesNo(const std::string& question) = 0;
    virtual void ShowMessage(const std::string& text) = 0;
};

// Does nothing and answers "no" / "cancelled"; for runs without any front end.
class SilentViewHost : public ViewHost {
public:
    void Repaint() override {}
    void ShowTip(const std::string&, const std::string&, std::optional<ScreenPoint>) override {}
    std::optional<std::string> AskSavePath(const std::string&, const std::string&, bool) override {
        return std::nullopt;
    }
    bool AskYesNo(const std::string&) override { return false; }
    void ShowMessage(const std::string&) override {}
};

}  // namespace tolvane
