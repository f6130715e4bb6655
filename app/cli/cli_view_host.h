#pragma once
// The command-line client's answer to the core's questions: no dialogs, messages to stderr.

#include <mutex>
#include <string>
#include <vector>

#include "platform/view_host.h"

namespace tolvane::cli {

class CliViewHost : public ViewHost {
public:
    // A refused URL's tip, as plain text.
    void ShowTip(const std::string& html, const std::string& title,
                 std::optional<ScreenPoint> at) override;
    // There is no save dialog: the name is reported and the URL refused.
    std::optional<std::string> AskSavePath(const std::string& proposedName, const std::string& filter,
                                           const std::string& defaultExtension,
                                           bool confirmOverwrite) override;
    bool AskYesNo(const std::string& question, const std::string& caption) override;
    void ShowMessage(const std::string& text) override;

    // Messages gathered since the last call, oldest first.
    std::vector<std::string> TakeMessages();

private:
    std::mutex mutex_;
    std::vector<std::string> messages_;
};

// Tip HTML as one plain line: tags dropped, <BR> as a space, entities for < > & " decoded.
std::string PlainText(const std::string& html);

}  // namespace tolvane::cli
