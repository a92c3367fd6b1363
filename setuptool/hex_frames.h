#pragma once
// The hexadecimal text frames the tool and a recorder exchange: request,
// block, end and language frames built from the parameter image, and the
// replies read by character position (counted from 1 at the "X").
//
// Request frames carry the recorder password as hex digits (positions
// 14-29). Never log or show them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setuptool/parameter_image.h"

namespace falbrek {

struct SetupState;
struct SetupTarget;

// Per section: bytes not yet cut into blocks, blocks already cut.
struct SectionCursor {
    std::int32_t BytesLeft = 0;
    std::int32_t BlocksCut = 0;
};

// The state a read or a write shares between its commands, replies and
// timers. The read's own flag is SetupState::UpLoadInProgress.
struct TransferState {
    bool DownLoadInProgress = false;
    bool LanguageVerified = false;
    // The count of the last 0x02 or 0x12 reply.
    std::uint16_t ExpectedBlockCount = 0;
    // 0x15 replies taken in the current read.
    std::uint16_t ReceivedBlockCount = 0;
    // Each received block frame without its "X" and "Y", at its number.
    std::vector<std::string> ReceivedBlocks;
    // The number written into the next block frame.
    std::uint16_t CurrentBlockNumber = 0;
    bool LastBlockBuilt = false;
    std::array<SectionCursor, kSectionCount> Cursor{};
    // The last request frame sent. Holds the password: never log it.
    std::string RequestFrameText;
};

namespace Hex {
// n hexadecimal digits of v, upper case, leading zeros.
std::string Digits(std::uint32_t v, int n);
// The value of width digits from 1-based position pos; nullopt when the
// frame is too short there or a character is no hex digit (either case).
std::optional<std::uint32_t> At(std::string_view frame, std::size_t pos, std::size_t width);
// The reply code at positions 2-3.
std::optional<std::uint8_t> Code(std::string_view frame);
// The checksum of a reply whose first `bytes` bytes (code included) stand
// at positions 2, 4, ... and whose checksum follows them. False when a
// field is missing or not hex.
bool SumHolds(std::string_view frame, std::size_t bytes);
} // namespace Hex

namespace ModNetworkTransmit {
// A request (0x01, 0x11, 0x14) for the target's model code and password.
std::string BuildRequestFrame(std::uint8_t code, const SetupTarget& target, std::uint16_t blockCount);
// The read request; kept as the last request; the received count drops to 0.
std::string MakeUpLoadRequest(SetupState& s);
// 0x11 or 0x14; kept as the last request.
std::string MakeCommandFrame(SetupState& s, std::uint8_t code);
} // namespace ModNetworkTransmit

namespace ModDownLoad {
inline constexpr std::string_view kLanguageRequest = "X3030Y";

// The section cursor for the sizes of the last packing.
void ResetSectionCursor(TransferState& t, const std::array<std::int32_t, kSectionCount>& sizes);
// The body of the next block (address, length, data, checksum), with the
// current block number in its checksum; "" after the last block.
std::string GetBlockData(const ParameterImage& image, TransferState& t);
// "X15" + current number + GetBlockData + "Y"; "" after the last block.
std::string MakeBlockFrame(const ParameterImage& image, TransferState& t);
std::string MakeEndFrame(std::uint16_t blockCount);
} // namespace ModDownLoad

namespace ModUpLoad {
// A kept block text (a block frame without "X" and "Y") passes its checksum.
bool CheckBlockText(std::string_view text);
// Writes the kept block's data into the image from its address; bytes at
// 8192 or beyond are dropped. False, nothing written, when it does not read.
bool DecodeBlockText(std::string_view text, ParameterImage& image);
} // namespace ModUpLoad

// A 0x31 reply read: the letters, and whether its checksum holds (false also
// when the count announces more letters than the frame carries).
struct LanguageList {
    bool SumOk = false;
    std::vector<std::uint8_t> Letters;
};
LanguageList ReadLanguageList(std::string_view frame);
// The first letter equal to the System record's language letter.
bool LanguageMatches(const LanguageList& list, std::uint8_t systemLetter);
// "Language Error!! Selected Language - " and the name of each letter's
// language row, each followed by a blank.
std::string LanguageErrorText(const LanguageList& list);

} // namespace falbrek
