#pragma once
// The live client's application object: prepares the process, reads the
// test switches of the command line into the main window and runs the main
// window modally. The program ends when that dialog ends.
//
// The command line is the program's own: taken before the windowing
// toolkit sees it, so its options never change what counts as an argument
// (the platform is chosen by QT_QPA_PLATFORM instead).
#include <functional>
#include <string>
#include <vector>

class CMainDlg;

class CLiveApp {
public:
    CLiveApp() = default;
    virtual ~CLiveApp() = default;
    CLiveApp(const CLiveApp&) = delete;
    CLiveApp& operator=(const CLiveApp&) = delete;

    // argv[1..]: what followed the program's name.
    void SetArguments(std::vector<std::string> args) { m_args = std::move(args); }
    const std::vector<std::string>& Arguments() const { return m_args; }

    // Needs the application object (QApplication). Always false: the
    // program runs no loop of its own after the main window.
    virtual bool InitInstance();

    // The test switch of a single argument, applied to the main window's
    // fields after a box that shows the argument. Other arguments are left.
    static void ApplyTestSwitch(const std::vector<std::string>& args, CMainDlg& main);

    // Tests: whether sockets can be used (the real probe when empty).
    static void SetSocketProbeForTests(std::function<bool()> probe);

    static constexpr const char* kSocketFailureText = "Windows Sockets could not be started.";

private:
    static bool SocketsAvailable();
    std::vector<std::string> m_args;
};
