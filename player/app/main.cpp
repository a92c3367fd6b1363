// Zentho_Pro, the player.
#include <QApplication>

#include <string>
#include <vector>

#include "player/player_app.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    player::CPlayerApp theApp;
    theApp.SetArguments(std::move(args));
    // Qt sees no argument of ours: the platform comes from QT_QPA_PLATFORM.
    int qtArgc = 1;
    char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("Zentho_Pro"), nullptr};
    QApplication app(qtArgc, qtArgv);
    theApp.InitInstance();
    return 0;
}
