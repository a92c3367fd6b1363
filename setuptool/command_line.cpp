/*
 * Turns the tool's arguments into one CommandLine, or into a refusal that names the first field at
 * fault. The arguments are joined and split again, so it makes no difference whether the caller
 * passes one string or several. Fields are then checked from left to right, and the first failure
 * ends the parse with Given set, Error filled and Line left empty. The overload without a password
 * argument only supplies the environment variable and hands on to the other.
 */
#include "setuptool/command_line.h"

#include <charconv>
#include <cstdlib>
#include <limits>

#include "platform/setup_handover.h"

namespace falbrek {

namespace {

constexpr std::size_t kPasswordBytes = 8;
constexpr std::size_t kMinFields = 7;
constexpr std::size_t kFieldsWithModel = 8;

// Two blanks in a row yield an empty field between them, so the later positions shift: "a  b"
// gives "a", "" and "b".
std::vector<std::string> splitOnBlanks(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t blank = line.find(' ', start);
        fields.push_back(line.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
        if (blank == std::string::npos)
            return fields;
        start = blank + 1;
    }
}

// field counts from 1, as the error texts do, so fields[3] is reported as field 4; the empty first
// name fills index 0.
std::string fieldName(int field) {
    static const char* const kNames[] = {"", "channel count", "video type", "address", "port",
                                         "password", "language", "notify flag", "model code"};
    return "field " + std::to_string(field) + " (" + kNames[field] + ")";
}

// A whole decimal number within lo..hi.
template <typename T>
bool number(const std::string& text, long long lo, long long hi, T& out) {
    long long v = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars skips no blanks and takes no plus sign. end must reach last, so "80x" is refused,
    // and a value too large for long long is reported in ec.
    const auto [end, ec] = std::from_chars(first, last, v);
    if (text.empty() || ec != std::errc() || end != last || v < lo || v > hi)
        return false;
    out = static_cast<T>(v);
    return true;
}

} // namespace

CommandLineResult ParseCommandLine(const std::vector<std::string>& args, const char* handedPassword) {
    CommandLineResult result;
    std::string joined;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i)
            joined += ' ';
        joined += args[i];
    }
    if (joined.empty())
        return result;
    result.Given = true;

    std::vector<std::string> fields = splitOnBlanks(joined);
    auto refuse = [&](const std::string& why) {
        result.Error = "The command line is not used: " + why;
        return result;
    };
    if (fields.size() < kMinFields)
        return refuse("it has " + std::to_string(fields.size()) + " fields, at least 7 are needed.");
    // Only one dash is taken off, so a negative number survives its opening dash: "--1" becomes
    // "-1".
    for (auto& f : fields)
        if (!f.empty() && f.front() == '-')
            f.erase(0, 1);

    CommandLine line;
    int count = 0;
    if (!number(fields[0], 1, 16, count) || (count != 4 && count != 8 && count != 16))
        return refuse(fieldName(1) + " must be 4, 8 or 16.");
    line.HighestChannel = static_cast<std::int16_t>(count - 1);
    line.VideoType = fields[1] == "NTSC" ? 0 : 1;
    line.Address = fields[2];
    if (!number(fields[3], 0, std::numeric_limits<std::uint16_t>::max(), line.Port))
        return refuse(fieldName(4) + " must be a number from 0 to 65535.");
    if (fields[4] == vx::kSetupPasswordPlaceholder) {
        if (!handedPassword)
            return refuse(fieldName(5) + " was not handed over.");
        line.Password = handedPassword;
    } else {
        line.Password = fields[4];
    }
    // Checked after the substitution, so a handed-over password obeys the same limit.
    if (line.Password.size() > kPasswordBytes)
        return refuse(fieldName(5) + " is longer than 8 bytes.");
    if (!number(fields[5], 0, std::numeric_limits<std::uint16_t>::max(), line.LangId))
        return refuse(fieldName(6) + " must be a number from 0 to 65535.");
    if (!number(fields[6], std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max(),
                line.NotifyFlag))
        return refuse(fieldName(7) + " must be a number from -32768 to 32767.");
    // With nine or more fields ModelCode stays empty and the rest of the line is still accepted.
    if (fields.size() == kFieldsWithModel) {
        std::int16_t code = 0;
        if (!number(fields[7], std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max(),
                    code))
            return refuse(fieldName(8) + " must be a number from -32768 to 32767.");
        line.ModelCode = code;
    }
    // One differing value is enough: port 80 beside the other two placeholders still counts as
    // given.
    line.ConnectInfoGiven = !(line.Password == "00000000" && line.Address == "0.0.0.0" && line.Port == 0);
    result.Line = std::move(line);
    return result;
}

CommandLineResult ParseCommandLine(const std::vector<std::string>& args) {
    return ParseCommandLine(args, std::getenv(vx::kSetupPasswordEnv));
}

} // namespace falbrek
