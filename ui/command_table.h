#pragma once
// One QAction per command number, shared by every menu, toolbar and key that offers the command.
// Whoever owns a command's behaviour registers its handler; whoever shows the command asks for
// the action. A command nobody handles does nothing, as Copy does.

#include <QAction>
#include <QObject>
#include <QString>
#include <functional>
#include <map>

#include "ui/command_ids.h"

namespace tolvane::ui {

class CommandTable : public QObject {
    Q_OBJECT
public:
    explicit CommandTable(QObject* parent = nullptr);

    // The action for id, made on first use with its menu text. Throws for an unknown id.
    QAction* Action(int id);
    // The text a menu shows for id (with its "&" where the menus have one).
    static QString MenuText(int id);
    // The toolbar's tooltip for id: the text after the line break of the command's prompt.
    static QString ToolTip(int id);

    void SetHandler(int id, std::function<void()> handler);
    // Runs the handler, as choosing the command anywhere does.
    void Trigger(int id);

private:
    std::map<int, QAction*> actions_;
    std::map<int, std::function<void()>> handlers_;
};

}  // namespace tolvane::ui
