/*
 * Builds and reads the hexadecimal text frames. Hex::Digits writes fields, while Hex::At reads
 * them by 1-based position and reports bad input as nullopt, which the readers above it turn into
 * false or a partial result. On the writing side, ResetSectionCursor must run before the first
 * MakeBlockFrame, because each call cuts one block and moves the cursor in TransferState on.
 * Checksums add up byte values, not characters, and keep the low eight bits.
 */
#include "setuptool/hex_frames.h"

#include "setuptool/byte_helpers.h"
#include "setuptool/setup_state.h"

namespace falbrek {

namespace Hex {

// Filled from the right, so digits beyond n are lost: Digits(0x1234, 2) gives "34".
std::string Digits(std::uint32_t v, int n) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out(static_cast<std::size_t>(n), '0');
    for (int i = n - 1; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = kDigits[v & 0xF];
        v >>= 4;
    }
    return out;
}

std::optional<std::uint32_t> At(std::string_view frame, std::size_t pos, std::size_t width) {
    // The start is compared with the size before the subtraction, which would otherwise wrap round
    // as an unsigned value. Eight digits are the most that fit 32 bits.
    if (pos < 1 || width == 0 || width > 8 || pos - 1 > frame.size() || frame.size() - (pos - 1) < width)
        return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const char c = frame[pos - 1 + i];
        std::uint32_t d = 0;
        if (c >= '0' && c <= '9')
            d = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            d = static_cast<std::uint32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            d = static_cast<std::uint32_t>(c - 'a' + 10);
        else
            return std::nullopt;
        v = (v << 4) | d;
    }
    return v;
}

std::optional<std::uint8_t> Code(std::string_view frame) {
    const auto c = At(frame, 2, 2);
    if (!c)
        return std::nullopt;
    return static_cast<std::uint8_t>(*c);
}

// Byte i stands at position 2 + 2 * i, so the checksum after 3 bytes is read at position 8.
bool SumHolds(std::string_view frame, std::size_t bytes) {
    if (bytes == 0 || bytes > frame.size())
        return false;
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        const auto b = At(frame, 2 + 2 * i, 2);
        if (!b)
            return false;
        sum += *b;
    }
    const auto check = At(frame, 2 + 2 * bytes, 2);
    return check && *check == (sum & 0xFF);
}

} // namespace Hex

namespace ModNetworkTransmit {

std::string BuildRequestFrame(std::uint8_t code, const SetupTarget& target, std::uint16_t blockCount) {
    const auto model = static_cast<std::uint16_t>(target.ModelCode);
    // The 8 at the end is the value of the "08" field written below; the password bytes join the
    // sum in the loop.
    std::uint32_t sum = code + (model >> 8) + (model & 0xFF) + (blockCount >> 8) + (blockCount & 0xFF) + 8u;
    std::string frame = "X" + Hex::Digits(code, 2) + Hex::Digits(model, 4) + Hex::Digits(blockCount, 4) + "08";
    for (std::uint8_t c : target.Password) {
        frame += Hex::Digits(c, 2);
        sum += c;
    }
    frame += Hex::Digits(sum & 0xFF, 2);
    frame += 'Y';
    return frame;
}

std::string MakeUpLoadRequest(SetupState& s) {
    const auto count = static_cast<std::uint16_t>(ModComFunction::GetBlockCount(s.Records));
    s.Transfer.RequestFrameText = BuildRequestFrame(0x01, s.Target, count);
    s.Transfer.ReceivedBlockCount = 0;
    return s.Transfer.RequestFrameText;
}

std::string MakeCommandFrame(SetupState& s, std::uint8_t code) {
    const auto count = static_cast<std::uint16_t>(ModComFunction::GetBlockCount(s.Records));
    s.Transfer.RequestFrameText = BuildRequestFrame(code, s.Target, count);
    return s.Transfer.RequestFrameText;
}

} // namespace ModNetworkTransmit

namespace ModDownLoad {

void ResetSectionCursor(TransferState& t, const std::array<std::int32_t, kSectionCount>& sizes) {
    // A size of zero or less becomes 0, which GetBlockData passes over.
    for (std::size_t k = 0; k < kSectionCount; ++k)
        t.Cursor[k] = SectionCursor{sizes[k] > 0 ? sizes[k] : 0, 0};
    t.LastBlockBuilt = false;
}

// Takes one block from the first section that still has bytes, so sections go out in index order.
// The block number is only read here; advancing it is left to the caller.
std::string GetBlockData(const ParameterImage& image, TransferState& t) {
    for (std::size_t k = 0; k < kSectionCount; ++k) {
        SectionCursor& c = t.Cursor[k];
        if (c.BytesLeft < 1)
            continue;
        const std::size_t address = kSectionOffsets[k] + 16 * static_cast<std::size_t>(c.BlocksCut);
        std::size_t length = 16;
        // A section of 40 bytes gives blocks of 16, 16 and 8 at offsets 0, 16 and 32. Exactly 16
        // bytes left take the other branch, so no empty block follows a full last one.
        if (c.BytesLeft >= 17) {
            c.BytesLeft -= 16;
            c.BlocksCut += 1;
        } else {
            length = static_cast<std::size_t>(c.BytesLeft);
            c.BytesLeft = 0;
            if (k == kSystemSection)
                t.LastBlockBuilt = true;
        }
        const std::uint16_t n = t.CurrentBlockNumber;
        // 0x15 is the code that MakeBlockFrame puts in front of the body, so code and number count
        // in the checksum although they are not part of the returned text.
        std::uint32_t sum = 0x15u + (n >> 8) + (n & 0xFF) + ((address >> 8) & 0xFF) + (address & 0xFF) + length;
        std::string body = Hex::Digits(static_cast<std::uint32_t>(address), 4) +
                           Hex::Digits(static_cast<std::uint32_t>(length), 2);
        for (std::size_t i = 0; i < length; ++i) {
            // A section never reaches past the image; a cursor that would is cut short.
            const std::uint8_t b = address + i < kImageSize ? image[address + i] : 0;
            body += Hex::Digits(b, 2);
            sum += b;
        }
        body += Hex::Digits(sum & 0xFF, 2);
        return body;
    }
    return {};
}

std::string MakeBlockFrame(const ParameterImage& image, TransferState& t) {
    const std::string body = GetBlockData(image, t);
    if (body.empty())
        return {};
    return "X15" + Hex::Digits(t.CurrentBlockNumber, 4) + body + "Y";
}

// For a count of 0x0102 the sum is 0x16 + 1 + 2 = 0x19 and the frame "X16010219Y".
std::string MakeEndFrame(std::uint16_t blockCount) {
    const std::uint32_t sum = 0x16u + (blockCount >> 8) + (blockCount & 0xFF);
    return "X16" + Hex::Digits(blockCount, 4) + Hex::Digits(sum & 0xFF, 2) + "Y";
}

} // namespace ModDownLoad

namespace ModUpLoad {

namespace {
// The kept text starts with the code: as a frame it reads one position on.
std::string asFrame(std::string_view text) {
    // Putting the "X" back lets the kept text be read with the same positions as a whole frame.
    std::string f = "X";
    f += text;
    return f;
}
} // namespace

bool CheckBlockText(std::string_view text) {
    const std::string f = asFrame(text);
    const auto n = Hex::At(f, 12, 2);
    // Six bytes precede the data: code, number (2), address (2) and length. With 16 data bytes the
    // sum covers 22, and the checksum is read at position 46.
    return n && Hex::SumHolds(f, 6 + *n);
}

bool DecodeBlockText(std::string_view text, ParameterImage& image) {
    const std::string f = asFrame(text);
    const auto address = Hex::At(f, 8, 4);
    const auto n = Hex::At(f, 12, 2);
    if (!address || !n)
        return false;
    // The data is collected here first, so a bad digit halfway through leaves the image untouched.
    std::vector<std::uint8_t> data;
    for (std::uint32_t i = 0; i < *n; ++i) {
        const auto b = Hex::At(f, 14 + 2 * i, 2);
        if (!b)
            return false;
        data.push_back(static_cast<std::uint8_t>(*b));
    }
    for (std::size_t i = 0; i < data.size(); ++i)
        if (*address + i < kImageSize)
            image[*address + i] = data[i];
    return true;
}

} // namespace ModUpLoad

LanguageList ReadLanguageList(std::string_view frame) {
    LanguageList list;
    const auto n = Hex::At(frame, 4, 2);
    if (!n)
        return list;
    // Letters read before a missing or bad one stay in the list, with SumOk still false.
    for (std::uint32_t i = 0; i < *n; ++i) {
        const auto b = Hex::At(frame, 6 + 2 * i, 2);
        if (!b)
            return list;
        list.Letters.push_back(static_cast<std::uint8_t>(*b));
    }
    // The 2 covers the code and the count byte.
    list.SumOk = Hex::SumHolds(frame, 2 + *n);
    return list;
}

// An empty list matches nothing.
bool LanguageMatches(const LanguageList& list, std::uint8_t systemLetter) {
    for (std::uint8_t l : list.Letters)
        if (l == systemLetter)
            return true;
    return false;
}

} // namespace falbrek
