#pragma once
// The player's application object: one instance per user runs; a second
// start hands its start file to the running window and ends. Otherwise it
// runs the main window modally; the program ends when that window ends.
#include <string>
#include <vector>

namespace player {

class CPlayerApp {
public:
    static constexpr const char* kMutexName = "Zentho_Pro";
    static constexpr const char* kNoStartFile = "(null)";

    // argv[1..]: what followed the program's name; the first is the start file.
    void SetArguments(std::vector<std::string> args) { m_args = std::move(args); }

    // Needs the application object (QApplication). Always false.
    bool InitInstance();

private:
    std::string startFile() const;
    void handOver(const std::string& startFile) const;
    std::vector<std::string> m_args;
};

} // namespace player
