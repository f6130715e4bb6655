#pragma once
// The window's dialogs behind one replaceable object, so tests script the answers. Called on
// the GUI thread only; a question may run a nested event loop until the user answers.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::ui {

struct SaveRequest {
    QString proposedName;
    QString filter;
    QString defaultExtension;
    bool confirmOverwrite = true;
};

class DialogProvider {
public:
    virtual ~DialogProvider() = default;
    virtual std::optional<QString> AskSavePath(const SaveRequest& request) = 0;
    virtual bool AskYesNo(const QString& question, const QString& caption) = 0;
    // A question with its own answers (the first is the default); the index of the one chosen,
    // or -1 when cancelled.
    virtual int AskChoice(const QString& question, const QString& caption, const QStringList& answers) = 0;
    // A folder chooser titled title, opening at start; empty when cancelled.
    virtual std::optional<QString> AskFolder(const QString& title, const QString& start) = 0;
    // Shows the text and returns at once.
    virtual void ShowMessage(const QString& text) = 0;
    // Ends every open question with "cancelled"/"no" (the window is closing).
    virtual void CloseOpenDialogs() = 0;
};

// Qt's own boxes, owned by a window so they never open under an always-on-top frame.
class WidgetDialogProvider : public DialogProvider {
public:
    // startFolder gives the folder the save dialog opens in.
    WidgetDialogProvider(QWidget* owner, std::function<QString()> startFolder);
    void SetOwner(QWidget* owner) { owner_ = owner; }

    std::optional<QString> AskSavePath(const SaveRequest& request) override;
    bool AskYesNo(const QString& question, const QString& caption) override;
    int AskChoice(const QString& question, const QString& caption, const QStringList& answers) override;
    std::optional<QString> AskFolder(const QString& title, const QString& start) override;
    void ShowMessage(const QString& text) override;
    void CloseOpenDialogs() override;

    // The save dialog's file-type filter for a filter text: ".zip" and "*.zip" become "*.zip",
    // "*.*" and an empty one all files.
    static QString NameFilter(const QString& filter);

private:
    QPointer<QWidget> owner_;
    std::function<QString()> startFolder_;
    std::vector<QPointer<QWidget>> open_;
};

}  // namespace tolvane::ui
