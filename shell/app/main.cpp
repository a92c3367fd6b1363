// Orvanta, the live client.
#include <QApplication>

#include <string>
#include <vector>

#include "shell/live_app.h"

// The one application object, there before the program's entry.
CLiveApp theApp;

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    theApp.SetArguments(std::move(args));
    // Qt sees no argument of ours: the platform comes from QT_QPA_PLATFORM.
    int qtArgc = 1;
    char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("Orvanta"), nullptr};
    QApplication app(qtArgc, qtArgv);
    theApp.InitInstance();
    return 0;
}
