// Falbrek_H264, the recorder setup tool.
#include <QApplication>

#include <string>
#include <vector>

#include "platform/fonts.h"

#include "setuptool/falbrek_app.h"
#include "setuptool/setup_state.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    // Qt sees no argument of ours: the platform comes from QT_QPA_PLATFORM.
    int qtArgc = 1;
    char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("Falbrek_H264"), nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setQuitOnLastWindowClosed(false);
    vx::fonts::installSubstitutions();
    falbrek::FalbrekApp tool(falbrek::Setup(), std::move(args), [] { QCoreApplication::exit(0); });
    tool.Start();
    if (tool.ended())
        return 0;
    return app.exec();
}
