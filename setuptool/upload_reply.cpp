/*
 * Turns each reply frame of a read into a change of the TransferState and a ReadReply for the
 * caller. Block texts are only stored and counted as they arrive. Once the end frame has confirmed
 * the count, DecodeReadBlocks checks each text and writes it into the image.
 */
#include "setuptool/upload_reply.h"

namespace falbrek::ModUpLoad {

namespace {
// A kept block text: code, number, address, length, data, checksum.
constexpr std::size_t kBlockTextBase = 14;
} // namespace

ReadReply TakeReadReply(TransferState& t, std::string_view frame) {
    ReadReply r;
    // A frame whose code does not read becomes 0 and falls to the default, which leaves the reply
    // as kIgnored.
    switch (Hex::Code(frame).value_or(0)) {
    case 0x03:
        r.kind = ReadReply::kEnded;
        r.message = Hex::At(frame, 4, 2) == 1u ? 274 : 275;
        break;
    case 0x02:
        if (!Hex::SumHolds(frame, 5)) {
            r.kind = ReadReply::kEnded;
            r.message = 276;
        } else if (Hex::At(frame, 4, 2) != 3u) {
            r.kind = ReadReply::kEnded;
            r.message = 307;
        } else {
            t.ExpectedBlockCount = static_cast<std::uint16_t>(*Hex::At(frame, 8, 4));
            r.kind = ReadReply::kHeader;
        }
        break;
    case 0x15: {
        // The text between "X" and the closing character, a line end or
        // padding after the frame dropped first.
        while (!frame.empty() && (frame.back() == '\r' || frame.back() == '\0'))
            frame.remove_suffix(1);
        const auto number = Hex::At(frame, 4, 4);
        if (number && *number < t.ReceivedBlocks.size() && frame.size() >= 2)
            t.ReceivedBlocks[*number] = std::string(frame.substr(1, frame.size() - 2));
        // Counts every block frame, also one whose number does not read or lies beyond the table;
        // the end frame compares this count with the header's.
        ++t.ReceivedBlockCount;
        r.kind = ReadReply::kBlock;
        r.block = number ? static_cast<int>(*number) : -1;
        break;
    }
    case 0x05:
        // Starts as ended; only a good checksum with equal counts turns it into kComplete.
        r.kind = ReadReply::kEnded;
        if (!Hex::SumHolds(frame, 3))
            r.message = 279;
        else if (t.ReceivedBlockCount != t.ExpectedBlockCount)
            r.message = 278;
        else
            r.kind = ReadReply::kComplete;
        break;
    default:
        break;
    }
    return r;
}

bool CheckBlockSum(const TransferState& t, std::uint16_t block) {
    if (block >= t.ReceivedBlocks.size())
        return false;
    // The kept text lost its "X" when it was stored; putting it back gives the same positions as
    // in a whole frame.
    const std::string& text = t.ReceivedBlocks[block];
    // The length is held against the text before any data is read.
    const auto n = Hex::At("X" + text, 12, 2);
    // Two characters per data byte: a length of 16 needs 14 + 32 = 46 characters.
    if (!n || text.size() < kBlockTextBase + 2 * *n)
        return false;
    return CheckBlockText(text);
}

bool DecodeReadBlocks(const TransferState& t, int blockCount, ParameterImage& image) {
    // A count of zero or less returns true and leaves the image alone.
    for (int n = 0; n < blockCount; ++n) {
        const auto block = static_cast<std::uint16_t>(n);
        if (!CheckBlockSum(t, block) || !DecodeBlockText(t.ReceivedBlocks[block], image))
            return false;
    }
    return true;
}

} // namespace falbrek::ModUpLoad
