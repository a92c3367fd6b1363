#pragma once
// The command line with which the live client starts the tool:
// "-%d -%s -%s -%d -%s -%d -%d -%d", fields split on single blanks, each
// opened by a dash: channel count (4, 8 or 16), "NTSC" or another text for
// PAL, recorder address, HTTP port, password (at most 8 bytes; "*": handed
// over in the environment), LANGID, notify flag, and a model code taken only
// when there are exactly eight fields.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace falbrek {

struct SetupState;

struct CommandLine {
    std::int16_t HighestChannel = 0;
    std::int16_t VideoType = 0;
    std::string Address;
    std::uint16_t Port = 0;
    std::string Password;             // as given, 0..8 bytes
    std::int32_t LangId = 0;
    std::int16_t NotifyFlag = 1;
    std::optional<std::int16_t> ModelCode;
    bool ConnectInfoGiven = false;    // not the placeholder triple
};

struct CommandLineResult {
    bool Given = false;               // the line held anything at all
    std::optional<CommandLine> Line;  // set when it was well formed
    std::string Error;                // else a fixed English text naming the field
};

// argv[1..] joined with blanks and split on single blanks. password reads
// the hand-over variable (nullptr: not handed over).
CommandLineResult ParseCommandLine(const std::vector<std::string>& args, const char* handedPassword);

// The same with the hand-over variable of this process.
CommandLineResult ParseCommandLine(const std::vector<std::string>& args);

} // namespace falbrek
