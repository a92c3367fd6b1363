#pragma once
// The read's reply table on the transfer state alone, the same for both
// transports: what a reply frame does to the read and what the window
// around it does next. The blocks are checked and decoded at the end.
#include <cstdint>
#include <string_view>

#include "setuptool/hex_frames.h"
#include "setuptool/parameter_image.h"

namespace falbrek::ModUpLoad {

struct ReadReply {
    enum Kind {
        kEnded,     // the read ends with message
        kHeader,    // a good header: its count is the expected count
        kBlock,     // a block kept (or only counted) at block
        kComplete,  // a good end with the counts equal: finish the read
        kIgnored,   // nothing
    };
    Kind kind = kIgnored;
    int message = 0;
    int block = -1;  // the block number, -1 when it does not read
};

// Takes one reply frame (from its "X" on) of a read.
ReadReply TakeReadReply(TransferState& t, std::string_view frame);

// The kept block text of that number passes its checksum; an empty entry,
// a number beyond the table or a text shorter than its length fails.
bool CheckBlockSum(const TransferState& t, std::uint16_t block);

// Checks and writes blocks 0..blockCount-1 into image, in order; false at
// the first that fails (image then partly written).
bool DecodeReadBlocks(const TransferState& t, int blockCount, ParameterImage& image);

} // namespace falbrek::ModUpLoad
