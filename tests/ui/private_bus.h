#pragma once
// A session bus of the test's own (its own dbus-daemon), stopped with the object.

#include <QString>
#include <signal.h>

#include <cstdio>
#include <cstdlib>

namespace tolvane::ui {

class PrivateBus {
public:
    PrivateBus() {
        FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (!out) return;
        char line[512];
        if (fgets(line, sizeof line, out)) address_ = QString::fromUtf8(line).trimmed();
        if (fgets(line, sizeof line, out)) pid_ = atoi(line);
        pclose(out);
    }
    ~PrivateBus() {
        if (pid_ > 0) kill(pid_, SIGTERM);
    }
    QString Address() const { return address_; }

private:
    QString address_;
    pid_t pid_ = 0;
};

}  // namespace tolvane::ui
