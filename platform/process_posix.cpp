/*
 * Turns Windows-style program names and command lines into local executables and starts them with
 * posix_spawn. WinExec and ShellExecute both pass the name to locate, which finds a file and says
 * whether it can run, and then to startResolved, which maps that finding to a result code and
 * calls StartProgram. StartProgram does no lookup of its own: it takes a local path, builds the
 * argument and environment arrays, spawns the child and leaves a detached thread to reap it.
 * Failure texts are kept per thread in t_error, so LastStartError has to be called on the thread
 * that made the start.
 */
#include "platform/process.h"

#include <dirent.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <thread>

#include "platform/paths.h"

extern char** environ;

namespace vx {
namespace {

// Written by failure and cleared by a successful start. Being thread-local, it needs no lock, and
// a start on another thread cannot overwrite it.
thread_local std::string t_error;

// A newline does not separate arguments here; it stays part of the argument it occurs in.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The size test comes first because the subtraction in the next line would wrap around for a
// string shorter than the suffix.
bool endsWithNoCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() &&
           strncasecmp(s.data() + s.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

enum class Found { Program, NotProgram, Missing };

// Folders, devices and sockets count as Missing, since only a regular file can be a program. stat
// follows symbolic links, so a link to an executable is a Program.
Found check(const std::string& p) {
    struct stat st {};
    if (stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return Found::Missing;
    return access(p.c_str(), X_OK) == 0 ? Found::Program : Found::NotProgram;
}

// name in folder, exact spelling first, then case-insensitively.
std::string findInFolder(const std::string& folder, std::string_view name, Found* how) {
    // The exact spelling wins even when it is not executable; the folder scan runs only when no
    // regular file has that name.
    std::string exact = folder + "/" + std::string(name);
    Found f = check(exact);
    if (f != Found::Missing) {
        *how = f;
        return exact;
    }
    std::string hit;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            // The lengths are compared first because strncasecmp looks at name.size() characters
            // only: without this test "Tool" would also match "Toolbox".
            if (std::strlen(e->d_name) == name.size() &&
                strncasecmp(e->d_name, name.data(), name.size()) == 0) {
                std::string p = folder + "/" + e->d_name;
                Found g = check(p);
                // An executable match ends the scan. A match that cannot run is remembered only
                // while nothing else was found, so a later executable spelling still replaces it.
                if (g == Found::Program || (g == Found::NotProgram && hit.empty())) {
                    hit = p;
                    *how = g;
                    if (g == Found::Program)
                        break;
                }
            }
        }
        closedir(d);
    }
    if (hit.empty())
        *how = Found::Missing;
    return hit;
}

// The file a Windows program path stands for and whether it can run.
std::string locate(std::string_view windowsPath, Found* how) {
    *how = Found::Missing;
    if (windowsPath.empty())
        return {};
    std::string_view base = windowsPath;
    std::string_view dir;
    // "C:\VTX\Zentho_Pro.exe" is cut into dir "C:\VTX\" and base "Zentho_Pro.exe"; a bare name
    // leaves dir empty.
    size_t cut = windowsPath.find_last_of("\\/");
    if (cut != std::string_view::npos) {
        base = windowsPath.substr(cut + 1);
        dir = windowsPath.substr(0, cut + 1);
    }
    if (base.empty() || !paths::isSafeName(base))
        return {};
    if (endsWithNoCase(base, ".exe")) {
        std::string_view stem = base.substr(0, base.size() - 4);
        if (stem.empty())
            return {};
        // Our programs live in the program folder, whatever folder the
        // Windows path names (the install folder is that folder here).
        std::string p = findInFolder(paths::programDir(), stem, how);
        if (*how == Found::Program || dir.empty())
            return p;
        // The folder named in the path is the second choice. Its file is taken when it can run, or
        // when it cannot run but the program folder had nothing at all; otherwise the program
        // folder's finding stands.
        Found other;
        std::string q = findInFolder(paths::resolve(dir), stem, &other);
        if (other == Found::Program || (other == Found::NotProgram && *how == Found::Missing)) {
            *how = other;
            return q;
        }
        return p;
    }
    if (dir.empty())
        return findInFolder(paths::programDir(), base, how);
    std::string p = paths::resolve(windowsPath);
    *how = check(p);
    return *how == Found::Missing ? std::string() : p;
}

// Arguments after the program name (the msvcrt rules).
std::vector<std::string> splitArgs(std::string_view s) {
    // Each pass of the outer loop builds one argument. It is stored even when empty, so a ""
    // between blanks arrives as an empty argument instead of vanishing.
    std::vector<std::string> out;
    size_t i = 0, n = s.size();
    for (;;) {
        while (i < n && isBlank(s[i]))
            ++i;
        if (i >= n)
            break;
        std::string arg;
        bool quoted = false;
        while (i < n) {
            char c = s[i];
            if (c == '\\') {
                // Backslashes are counted as a run because their meaning depends on what follows.
                // Three before a quote give 3 / 2 = 1 backslash and, 3 being odd, a literal quote.
                // Two give one backslash and leave the quote unread, so that the next round treats
                // it as opening or closing.
                size_t k = 0;
                while (i < n && s[i] == '\\') {
                    ++k;
                    ++i;
                }
                if (i < n && s[i] == '"') {
                    arg.append(k / 2, '\\');
                    if (k % 2 == 1) {
                        arg.push_back('"');
                        ++i;
                    }
                } else {
                    arg.append(k, '\\');
                }
                continue;
            }
            if (c == '"') {
                // A doubled quote inside quotes adds one quote and the quoting goes on, so both
                // characters are skipped without toggling the state.
                if (quoted && i + 1 < n && s[i + 1] == '"') {
                    arg.push_back('"');
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            if (!quoted && isBlank(c))
                break;
            arg.push_back(c);
            ++i;
        }
        out.push_back(std::move(arg));
    }
    return out;
}

// Splits off the program part: a quoted first token ends at its quote, an
// unquoted one at a blank.
size_t programEnd(std::string_view s, size_t start, std::string* program) {
    if (start < s.size() && s[start] == '"') {
        // A missing closing quote makes the rest of the line the program name. The result is the
        // index just past the closing quote, where the arguments begin.
        size_t close = s.find('"', start + 1);
        size_t end = close == std::string_view::npos ? s.size() : close;
        *program = std::string(s.substr(start + 1, end - start - 1));
        return close == std::string_view::npos ? s.size() : close + 1;
    }
    size_t end = start;
    while (end < s.size() && !isBlank(s[end]))
        ++end;
    *program = std::string(s.substr(start, end - start));
    return end;
}

// Stores the reason and hands back the code, so that callers can fail in a single return
// statement.
int failure(int code, std::string why) {
    t_error = std::move(why);
    return code;
}

// The shared last step of WinExec and ShellExecute. They differ in the code for a file that cannot
// run, hence notProgramCode: kExecBadFormat for the first, kExecNoAssociation for the second. When
// StartProgram fails, its own text stays in t_error.
int startResolved(const std::string& shown, const std::string& exe, Found how,
                  const std::vector<std::string>& args, const Environment& env,
                  const std::string& workDir, int notProgramCode) {
    if (how == Found::Missing)
        return failure(kExecFileNotFound, "program not found: " + shown);
    if (how == Found::NotProgram)
        return failure(notProgramCode, "not a program that runs here: " + exe);
    if (StartProgram(exe, args, env, workDir) < 0)
        return kExecOutOfResources;
    t_error.clear();
    return kExecStarted;
}

} // namespace

std::vector<std::string> SplitCommandLine(std::string_view cmdLine) {
    size_t i = 0;
    while (i < cmdLine.size() && isBlank(cmdLine[i]))
        ++i;
    if (i >= cmdLine.size())
        return {};
    std::string program;
    size_t end = programEnd(cmdLine, i, &program);
    std::vector<std::string> out{program};
    // The program part was already cut off, because its backslashes are literal while those of the
    // arguments follow the quote rules.
    for (auto& a : splitArgs(cmdLine.substr(end)))
        out.push_back(std::move(a));
    return out;
}

// Only looks up; the text of LastStartError is left as it was.
std::string ProgramPathFor(std::string_view windowsPath) {
    Found how;
    std::string p = locate(windowsPath, &how);
    return how == Found::Program ? p : std::string();
}

int StartProgram(const std::string& exe, const std::vector<std::string>& args, const Environment& env,
                 const std::string& workDir) {
    // argStore must be complete before pointers into it are taken: a later push_back could move
    // the strings and leave argv dangling. envStore and envp follow the same order.
    std::vector<std::string> argStore;
    argStore.push_back(exe);
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // A map gives each name one entry, so a variable from env replaces the inherited one instead
    // of standing beside it. Inherited entries without "=" are dropped.
    std::map<std::string, std::string> vars;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq)
            vars[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
    }
    for (auto& [k, v] : env) {
        // An "=" in the name would shift the border between name and value, and a NUL would cut
        // the entry short, so such names fail the start before anything is spawned.
        if (k.empty() || k.find('=') != std::string::npos || k.find('\0') != std::string::npos)
            return failure(-1, "bad environment variable name: " + k);
        vars[k] = v;
    }
    std::vector<std::string> envStore;
    for (auto& [k, v] : vars)
        envStore.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    // The change of folder happens in the child before the program runs; the working folder of
    // this process, which its threads share, is not touched.
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(&fa, workDir.c_str());
    // The child starts with default signal handling and an empty mask, whatever
    // this process ignores or blocks.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Ignored signals stay ignored across exec, so these two are reset explicitly.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Without these flags posix_spawn would disregard the mask and the default set given above.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, exe.c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself, so rc and not errno is turned into text.
    if (rc != 0)
        return failure(-1, "cannot start " + exe + ": " + std::strerror(rc));

    // One thread waits for this one pid, so it cannot collect the status of other children. The
    // exit status is dropped, and a short-lived child may already be reaped when the caller
    // receives its pid.
    std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    t_error.clear();
    return pid;
}

int WinExec(std::string_view cmdLine, int /*show*/, const Environment& env) {
    size_t i = 0;
    while (i < cmdLine.size() && isBlank(cmdLine[i]))
        ++i;
    if (i >= cmdLine.size())
        return failure(kExecFileNotFound, "empty command line");

    std::string program;
    size_t end = programEnd(cmdLine, i, &program);
    Found how = Found::Missing;
    std::string exe = locate(program, &how);
    // A quoted name is taken as it stands. An unquoted one is extended also when the first word
    // names a file that cannot run.
    if (how != Found::Program && cmdLine[i] != '"') {
        // An unquoted path with blanks ("C:\Program Files\VTX\Upgrade.exe x"):
        // try ever longer prefixes up to each blank, as Windows does.
        for (size_t j = end; j < cmdLine.size(); ++j) {
            // Only the last blank of a run counts, and trailing blanks are skipped, so each try
            // adds exactly one word. In the example the first word ends at 10 and gives
            // "C:\Program"; the next try ends at 32, after "Upgrade.exe", and leaves " x" for the
            // arguments.
            if (!isBlank(cmdLine[j]) || j + 1 >= cmdLine.size() || isBlank(cmdLine[j + 1]))
                continue;
            size_t k = j + 1;
            while (k < cmdLine.size() && !isBlank(cmdLine[k]))
                ++k;
            std::string longer(cmdLine.substr(i, k - i));
            Found h;
            std::string p = locate(longer, &h);
            // If no longer prefix can run, program, exe and end keep the values of the first word,
            // and the error names that word.
            if (h == Found::Program) {
                program = longer;
                exe = p;
                how = h;
                end = k;
                break;
            }
        }
    }
    return startResolved(program, exe, how, splitArgs(cmdLine.substr(end)), env, {}, kExecBadFormat);
}

int ShellExecute(std::string_view verb, std::string_view file, std::string_view params, std::string_view dir,
                 int /*show*/, const Environment& env) {
    // The length is tested first so that a longer verb which merely begins with "open" is refused.
    if (!verb.empty() && !(verb.size() == 4 && strncasecmp(verb.data(), "open", 4) == 0))
        return failure(kExecNoAssociation, "verb not handled: " + std::string(verb));
    std::string workDir;
    // Checking the folder here gives the caller kExecPathNotFound; left to the spawn, it would
    // surface as kExecOutOfResources.
    if (!dir.empty()) {
        workDir = paths::resolve(dir);
        struct stat st {};
        if (stat(workDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return failure(kExecPathNotFound, "folder not found: " + workDir);
    }
    Found how;
    std::string exe = locate(file, &how);
    return startResolved(std::string(file), exe, how, splitArgs(params), env, workDir, kExecNoAssociation);
}

std::string LastStartError() { return t_error; }

} // namespace vx
