/*
 * Runs the browser host setup, then reports its text in a message box whose icon tells success
 * from failure.
 */
#include "ui/window/browser_integration.h"

#include <QMessageBox>

#include "intake/browser_hosts.h"
#include "platform/settings.h"

namespace tolvane::ui {

QString ShowBrowserIntegration(QWidget* owner) {
    bool failed = false;
    const QString text = QString::fromStdString(SetUpBrowserHosts(ExecutableFolder(), failed));
    auto* box = new QMessageBox(failed ? QMessageBox::Warning : QMessageBox::Information,
                                kBrowserIntegrationTitle, text, QMessageBox::Ok, owner);
    box->setObjectName("browserIntegration");
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // open() returns at once, so the box has to outlive this function and deletes itself when
    // closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return text;
}

}  // namespace tolvane::ui
