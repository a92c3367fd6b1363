// A stand-in for the setup tool: writes its arguments (one a line), the
// password it was handed in its environment and its own /proc cmdline to
// "falbrek_args.txt" in the program folder, then ends.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/setup_handover.h"

int main(int argc, char** argv) {
    const char* dir = std::getenv("VX_PROGRAM_DIR");
    const std::string file = std::string(dir ? dir : ".") + "/falbrek_args.txt";
    std::ifstream self("/proc/self/cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
    for (char& c : cmdline)
        if (c == '\0')
            c = ' ';
    const char* pw = std::getenv(vx::kSetupPasswordEnv);
    {
        std::ofstream out(file + ".tmp", std::ios::binary);
        for (int i = 1; i < argc; ++i)
            out << "arg " << argv[i] << '\n';
        out << "env " << (pw ? pw : "(none)") << '\n';
        out << "cmdline " << cmdline << '\n';
    }
    std::rename((file + ".tmp").c_str(), file.c_str());
    return 0;
}
