// tolvane-send URL: passes the URL to the running window, or starts the window with it.

#include <string>
#include <vector>

#include "app/send/send_run.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return tolvane::send::RunSend(args);
}
