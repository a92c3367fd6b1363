#pragma once
// Starting programs (WinExec, ShellExecute). The command line is split into
// an argument vector by the Windows rules and the program is started directly,
// never through a shell. A ".exe" name of one of our programs
// ("C:\VTX\Zentho_Pro.exe", "Falbrek_H264.exe") is the executable of that
// name without ".exe" in the program folder, found case-insensitively. Other
// paths map like vx::paths::resolve; a bare name is looked up in the program
// folder only. Children are reaped when they end.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx {

// Show commands. Accepted for the callers' sake; the child decides how it shows.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

// Results as on Windows: WinExec succeeded when above 31, ShellExecute when
// above 32; otherwise one of these.
constexpr int kExecOutOfResources = 0;
constexpr int kExecFileNotFound = 2;     // ERROR_FILE_NOT_FOUND
constexpr int kExecPathNotFound = 3;     // ERROR_PATH_NOT_FOUND
constexpr int kExecAccessDenied = 5;     // SE_ERR_ACCESSDENIED
constexpr int kExecBadFormat = 11;       // ERROR_BAD_FORMAT: not a program here
constexpr int kExecNoAssociation = 31;   // SE_ERR_NOASSOC: verb or document type not handled
constexpr int kExecStarted = 33;

// Extra variables for the child, on top of (and replacing names of) ours.
using Environment = std::vector<std::pair<std::string, std::string>>;

int WinExec(std::string_view cmdLine, int show, const Environment& env = {});

// verb "open" or empty starts file with params (a Windows-style argument
// string); dir is the child's working folder (empty: ours).
int ShellExecute(std::string_view verb, std::string_view file, std::string_view params,
                 std::string_view dir, int show, const Environment& env = {});

// Why the last start of the calling thread failed.
std::string LastStartError();

// A Windows command line split into arguments: blanks separate; "..." groups
// (a "" inside quotes is one quote); 2n backslashes before a quote give n and
// the quote acts, 2n+1 give n and a literal quote; other backslashes are
// plain. The first argument (the program) ends at its closing quote or the
// first blank and takes backslashes literally.
std::vector<std::string> SplitCommandLine(std::string_view cmdLine);

// The executable a Windows program path stands for, or empty when there is none.
std::string ProgramPathFor(std::string_view windowsPath);

// Starts exe with argv[0] = exe and args after it; returns the child's pid,
// or -1 (LastStartError says why). The child is reaped when it ends.
int StartProgram(const std::string& exe, const std::vector<std::string>& args,
                 const Environment& env = {}, const std::string& workDir = {});

} // namespace vx
