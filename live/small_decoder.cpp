/*
 * Decodes one compressed picture payload into planar luma and half-size chroma and, on request,
 * refines it with up to three further layers before converting it for the caller. SmallDecDecode
 * finds each header through BitReader, then passes the bits to DecodePicture or DecodeEnhancement,
 * which read macroblock codes, rebuild coefficients with ReadBlock and run InverseTransform. What
 * lasts between calls sits in the pool's slots: only intra pictures write a slot's reference, and
 * inter pictures predict from it at the same position, without motion. A slot therefore needs an
 * intra picture of the same size first, and layers go in order, since layer 1 refines the base and
 * layer 3 refines layer 2.
 */
#include "live/small_decoder.h"

#include <bit>
#include <cstring>
#include <vector>

#include "live/small_decoder_detail.h"
#include "live/small_picture_pool.h"

namespace smalldec {

namespace {

// Coefficient code tables: length (bits 11-14, sign included), last (bit 10),
// run and level below. Inter: run bits 4-9, level bits 0-3. Intra: run bits
// 5-9, level bits 0-4.
const std::uint16_t kInter0[8] = {0x1801, 0x1801, 0x1801, 0x1801, 0x2011, 0x2011, 0x2821, 0x2802};
// A code shorter than its table's index is repeated for every value of the bits behind it. The
// sign may be one of those index bits, so both signs land on the same entry and ReadCoefficient
// takes the sign from the window instead.
const std::uint16_t kInter1[16] = {0x3891, 0x3881, 0x3871, 0x3861, 0x3812, 0x3803, 0x3051, 0x3051,
                                   0x3041, 0x3041, 0x3031, 0x3031, 0x2C01, 0x2C01, 0x2C01, 0x2C01};
const std::uint16_t kInter2[16] = {0x4481, 0x4471, 0x4461, 0x4451, 0x40C1, 0x40B1, 0x40A1, 0x4004,
                                   0x3C41, 0x3C41, 0x3C31, 0x3C31, 0x3C21, 0x3C21, 0x3C11, 0x3C11};
const std::uint16_t kInter3[32] = {0x5101, 0x50F1, 0x5042, 0x5032, 0x5007, 0x5006, 0x4D01, 0x4D01,
                                   0x4CF1, 0x4CF1, 0x4CE1, 0x4CE1, 0x4CD1, 0x4CD1, 0x4CC1, 0x4CC1,
                                   0x4CB1, 0x4CB1, 0x4CA1, 0x4CA1, 0x4C91, 0x4C91, 0x48E1, 0x48E1,
                                   0x48D1, 0x48D1, 0x4822, 0x4822, 0x4813, 0x4813, 0x4805, 0x4805};
const std::uint16_t kInter4[32] = {0x5809, 0x5808, 0x5581, 0x5581, 0x5571, 0x5571, 0x5561, 0x5561,
                                   0x5551, 0x5551, 0x5541, 0x5541, 0x5531, 0x5531, 0x5521, 0x5521,
                                   0x5511, 0x5511, 0x5402, 0x5402, 0x5161, 0x5161, 0x5151, 0x5151,
                                   0x5141, 0x5141, 0x5131, 0x5131, 0x5121, 0x5121, 0x5111, 0x5111};
const std::uint16_t kInter5[32] = {0x600C, 0x600C, 0x6015, 0x6015, 0x6171, 0x6171, 0x6181, 0x6181,
                                   0x65D1, 0x65D1, 0x65E1, 0x65E1, 0x65F1, 0x65F1, 0x6601, 0x6601,
                                   0x6816, 0x6824, 0x6843, 0x6853, 0x6863, 0x68A2, 0x6991, 0x69A1,
                                   0x6E11, 0x6E21, 0x6E31, 0x6E41, 0x6E51, 0x6E61, 0x6E71, 0x6E81};
const std::uint16_t kInter6[8] = {0x5892, 0x5882, 0x5872, 0x5862, 0x5852, 0x5833, 0x5823, 0x5814};
const std::uint16_t kInter7[8] = {0x5DC1, 0x5DB1, 0x5DA1, 0x5D91, 0x6412, 0x6403, 0x600B, 0x600A};

const std::uint16_t kIntra0[8] = {0x1801, 0x1801, 0x1801, 0x1801, 0x2002, 0x2002, 0x2803, 0x2821};
const std::uint16_t kIntra1[16] = {0x3806, 0x3807, 0x3808, 0x3881, 0x3822, 0x3861, 0x3041, 0x3041,
                                   0x3004, 0x3004, 0x3005, 0x3005, 0x2C01, 0x2C01, 0x2C01, 0x2C01};
const std::uint16_t kIntra2[16] = {0x4403, 0x4481, 0x44C1, 0x44A1, 0x4023, 0x4042, 0x4009, 0x40A1,
                                   0x3C02, 0x3C02, 0x3C61, 0x3C61, 0x3C41, 0x3C41, 0x3C21, 0x3C21};
const std::uint16_t kIntra3[32] = {0x500B, 0x500C, 0x50A2, 0x5082, 0x5121, 0x5101, 0x4C04, 0x4C04,
                                   0x4CE1, 0x4CE1, 0x4D01, 0x4D01, 0x4DA1, 0x4DA1, 0x4D81, 0x4D81,
                                   0x4D61, 0x4D61, 0x4D41, 0x4D41, 0x4D21, 0x4D21, 0x480A, 0x480A,
                                   0x48C1, 0x48C1, 0x4862, 0x4862, 0x4824, 0x4824, 0x48E1, 0x48E1};
const std::uint16_t kIntra4[32] = {0x5961, 0x5941, 0x5405, 0x5405, 0x5406, 0x5406, 0x5422, 0x5422,
                                   0x5442, 0x5442, 0x55E1, 0x55E1, 0x5601, 0x5601, 0x5641, 0x5641,
                                   0x5621, 0x5621, 0x55C1, 0x55C1, 0x500D, 0x500D, 0x500E, 0x500E,
                                   0x500F, 0x500F, 0x5010, 0x5010, 0x5011, 0x5011, 0x5012, 0x5012};
const std::uint16_t kIntra5[32] = {0x61A1, 0x61A1, 0x6026, 0x6026, 0x6014, 0x6014, 0x6013, 0x6013,
                                   0x6443, 0x6443, 0x6424, 0x6424, 0x6409, 0x6409, 0x6408, 0x6408,
                                   0x6827, 0x6864, 0x68A3, 0x6819, 0x6818, 0x6817, 0x6816, 0x6815,
                                   0x6EA1, 0x6EC1, 0x6EE1, 0x6CE2, 0x6CC2, 0x6CA2, 0x6C63, 0x6C0A};
const std::uint16_t kIntra6[8] = {0x5981, 0x5844, 0x5902, 0x58E2, 0x58C2, 0x5863, 0x5843, 0x5825};
const std::uint16_t kIntra7[8] = {0x5C07, 0x5C23, 0x5C62, 0x5C82, 0x6661, 0x6681, 0x6122, 0x6083};

// The part number comes from the count of leading zeros in LookupCoefficient. Both lists must keep
// the same part sizes, because the index is computed without regard to which list is used.
const std::uint16_t* const kInterParts[8] = {kInter0, kInter1, kInter2, kInter3,
                                             kInter4, kInter5, kInter6, kInter7};
const std::uint16_t* const kIntraParts[8] = {kIntra0, kIntra1, kIntra2, kIntra3,
                                             kIntra4, kIntra5, kIntra6, kIntra7};

// The matrices are in raster order, since ReadBlock looks them up by kZigzag[pos]. Entry 0 is not
// used there: position 0 is the DC, which is scaled by 8.
const std::uint8_t kM1[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                              19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                              22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                              26, 27, 29, 34, 38, 46, 56, 70, 27, 29, 35, 38, 46, 56, 70, 88};
const std::uint8_t kM2[64] = {8,  11, 13, 15, 17, 18, 19, 23, 11, 11, 15, 16, 18, 19, 23, 25,
                              13, 15, 17, 18, 19, 23, 23, 25, 15, 15, 17, 18, 19, 23, 25, 27,
                              15, 17, 18, 19, 22, 23, 27, 32, 17, 18, 19, 22, 23, 27, 32, 40,
                              17, 18, 19, 23, 25, 32, 37, 48, 18, 19, 23, 25, 32, 37, 48, 60};
// Twice kM2 in every entry but the first, so it gives a step twice as coarse.
const std::uint8_t kM3[64] = {8,  22, 26, 30, 34, 36, 38, 46, 22, 22, 30, 32, 36, 38, 46, 50,
                              26, 30, 34, 36, 38, 46, 46, 50, 30, 30, 34, 36, 38, 46, 50, 54,
                              30, 34, 36, 38, 44, 46, 54, 64, 34, 36, 38, 44, 46, 54, 64, 80,
                              34, 36, 38, 46, 50, 64, 74, 96, 36, 38, 46, 50, 64, 74, 96, 120};
const std::uint8_t kM4[64] = {8,   18,  24,  48,  100, 100, 100, 100, 18,  22,  26,  68,  100,
                              100, 100, 100, 24,  26,  56,  100, 100, 100, 100, 100, 48,  68,
                              100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100,
                              100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100,
                              100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100};
const std::uint8_t kM5[64] = {8,  8,  8,  8,  8,  8,  12, 12, 8,  8,  8,  8,  11, 12, 12, 16,
                              8,  8,  8,  11, 12, 12, 16, 16, 8,  8,  11, 12, 12, 16, 16, 17,
                              8,  11, 11, 13, 13, 16, 17, 17, 11, 11, 13, 13, 16, 17, 17, 19,
                              11, 13, 13, 16, 17, 19, 19, 19, 13, 13, 17, 17, 19, 19, 19, 19};
// The default intra matrix of MPEG-2.
const std::uint8_t kM6[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                              19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                              22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                              26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
const std::uint8_t kM7[64] = {8,  11, 12, 13, 16, 16, 19, 22, 11, 12, 13, 16, 17, 19, 22, 24,
                              12, 13, 16, 17, 19, 22, 24, 26, 13, 16, 17, 19, 22, 24, 26, 27,
                              16, 17, 19, 22, 24, 26, 27, 29, 17, 19, 22, 24, 26, 27, 29, 32,
                              19, 22, 24, 26, 27, 29, 32, 32, 22, 24, 26, 27, 29, 32, 32, 32};

// Indexed by the 3-bit quant. Some steps share a matrix and differ only by the extra luma shift
// the decoders apply for quant 0, 4 and 5.
const std::uint8_t* const kVariantA[8] = {kM1, kM2, kM1, kM3, kM2, kM1, kM2, kM1};
// Here one matrix serves both luma and chroma, and no step gets an extra shift.
const std::uint8_t* const kVariantB[8] = {kM5, kM7, kM6, kM6, kM7, kM7, kM6, kM6};

// Indexed by the 2-bit height code from the payload's trailer. All four are multiples of 16, so
// the macroblock rows come out whole: 15, 14, 16 and 17.
const int kHeights[4] = {240, 224, 256, 272};

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Bits most significant first. Past the end the stream reads 00 00 FC
// repeated, which is an end marker, so every start-code search ends.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t length) : data_(data), length_(length) {}

    // Returns the next bits without moving. Five bytes make a 40-bit window, and the position
    // starts at most 7 bits into it, so 32 bits fit even in the worst case (7 + 32 = 39). Callers
    // must not ask for more than 32, the width of the result.
    std::uint32_t Peek(int bits) const {
        const std::size_t i = pos_ >> 3;
        const int off = static_cast<int>(pos_ & 7);
        std::uint64_t w;
        // The direct load needs all five bytes inside the buffer; nearer the end each byte goes
        // through Byte(), which supplies the padding.
        if (i + 5 <= length_) {
            w = (std::uint64_t(data_[i]) << 32) | (std::uint64_t(data_[i + 1]) << 24) |
                (std::uint64_t(data_[i + 2]) << 16) | (std::uint64_t(data_[i + 3]) << 8) | data_[i + 4];
        } else {
            w = 0;
            for (std::size_t k = 0; k < 5; ++k)
                w = (w << 8) | Byte(i + k);
        }
        return static_cast<std::uint32_t>((w >> (40 - off - bits)) & ((std::uint64_t(1) << bits) - 1));
    }
    // The position may run past the end of the data. Reads there yield padding, so a truncated
    // picture shows up as odd codes or an end marker and not as a read error.
    void Skip(int bits) { pos_ += static_cast<std::size_t>(bits); }
    std::uint32_t Read(int bits) {
        const std::uint32_t v = Peek(bits);
        pos_ += static_cast<std::size_t>(bits);
        return v;
    }

private:
    std::uint8_t Byte(std::size_t i) const {
        static const std::uint8_t kPad[3] = {0x00, 0x00, 0xFC};
        // The padding is counted from the end of the data, so its first byte is 00 whatever the
        // length. Its 16 zeros and the following ones match the start code and the end-marker bit
        // in ReadStart.
        return i < length_ ? data_[i] : kPad[(i - length_) % 3];
    }

    const std::uint8_t* data_;
    std::size_t length_;
    std::size_t pos_ = 0;
};

enum { kEndMarker = 0, kPictureHeader = 1, kBadHeader = -1 };

// Finds the next start code and reads what follows it.
int ReadStart(BitReader& br, int heightCode, SmallHeader* h) {
    // The start code is 16 zeros and a one. The search moves bit by bit, so it needs no byte
    // alignment and passes over whatever the previous picture left unread.
    while (br.Peek(17) != 1)
        br.Skip(1);
    br.Skip(17);
    // The fifth bit after the start code tells the two cases apart: set means an end marker, clear
    // means a picture header.
    if (br.Peek(5) & 1) {
        br.Skip(11);
        return kEndMarker;
    }
    SmallHeader r;
    r.sequence = static_cast<int>(br.Read(4));
    // The first of these two bits is the one just tested and is known to be 0 here; the second is
    // the picture type, where 1 means intra.
    r.type = static_cast<int>(br.Read(2) & 1);
    br.Skip(1);
    if (br.Read(1) != 1)
        return kBadHeader;
    r.quant = static_cast<int>(br.Read(3));
    // Bit 3 picks the width and bits 1-2 the layer count, but with four layers bit 1 belongs to
    // the layer field too. For example 1110 gives ll = 3, so 4 layers, layer field 2 and width
    // 336; 0011 gives ll = 1, so 2 layers, layer field 1 and width 320.
    const std::uint32_t bits = br.Read(4);
    const int ll = static_cast<int>((bits >> 1) & 3);
    r.layerCount = ll == 0 ? 1 : (ll == 1 ? 2 : 4);
    r.layerField = r.layerCount == 4 ? static_cast<int>(bits & 3) : (r.layerCount == 2 ? static_cast<int>(bits & 1) : 0);
    r.width = (bits & 8) ? 336 : 320;
    r.height = kHeights[heightCode & 3];
    r.halfWidth = r.width / 2;
    r.halfHeight = r.height / 2;
    r.mbAcross = r.width / 16;
    r.mbDown = r.height / 16;
    *h = r;
    return kPictureHeader;
}

// Macroblock-type code of inter pictures: 0-7, or -1.
int ReadInterMbType(BitReader& br) {
    // The codes are 1 for 0, 011 for 1, 010 for 2, 0011 for 3, 0010 for 4, and 0001 followed by
    // 01, 10 or 11 for 5 to 7. In the result bit 2 marks an intra macroblock and the low two bits
    // are the coded flags of the two chroma blocks.
    if (br.Read(1))
        return 0;
    const std::uint32_t two = br.Read(2);
    if (two == 3)
        return 1;
    if (two == 2)
        return 2;
    if (two == 1)
        return br.Read(1) ? 3 : 4;
    if (!br.Read(1))
        return -1;
    const std::uint32_t v = br.Read(2);
    return v == 0 ? -1 : 4 + static_cast<int>(v);
}

// Returns the two chroma coded flags. Zero has the one-bit code, so the long form of zero is
// rejected with -1.
int ReadIntraChroma(BitReader& br) {
    if (br.Read(1))
        return 0;
    const std::uint32_t v = br.Read(2);
    return v == 0 ? -1 : static_cast<int>(v);
}

// Returns the four luma coded flags, block 0 in the highest bit. All blocks coded has the short
// code here, so a long 15 is an error.
int ReadIntraLuma(BitReader& br) {
    if (br.Read(1))
        return 15;
    const std::uint32_t v = br.Read(4);
    return v == 15 ? -1 : static_cast<int>(v);
}

// The counterpart of ReadIntraLuma for predicted macroblocks: here no coded block has the short
// code, and a long 0 is the error.
int ReadInterLuma(BitReader& br) {
    if (br.Read(1))
        return 0;
    const std::uint32_t v = br.Read(4);
    return v == 0 ? -1 : static_cast<int>(v);
}

// Reads one run/level code with its sign, or returns false when the bits match no code, in which
// case nothing is consumed and the outputs are not set.
bool ReadCoefficient(BitReader& br, bool intraTable, int* last, int* run, int* level) {
    const std::uint32_t window = br.Peek(13);
    const CoefCode c = LookupCoefficient(window, intraTable);
    if (c.invalid)
        return false;
    // An escape is the 7-bit prefix, last, a run-present flag, 6 bits of level, the sign and, if
    // flagged, 6 bits of run: 16 or 22 bits in all.
    if (c.escape) {
        br.Skip(7);
        *last = static_cast<int>(br.Read(1));
        const bool runPresent = br.Read(1) != 0;
        int lev = static_cast<int>(br.Read(6));
        const bool negative = br.Read(1) != 0;
        int r = runPresent ? static_cast<int>(br.Read(6)) : 0;
        // When both top bits are set, the pair stands for a larger level with a short run: two run
        // bits move up into the level. Run 37 (0x25) with level 35 (0x23) becomes level 0x40 |
        // 0x03 = 67 and run 5. This reaches levels 64 to 127, and leaves runs of 32 and more only
        // with levels below 32.
        if ((r & 0x20) && (lev & 0x20)) {
            lev = ((r & 0x30) << 1) | (lev & 0x1F);
            r &= 0x0F;
        }
        *run = r;
        *level = negative ? -lev : lev;
        return true;
    }
    br.Skip(c.length);
    // The sign is the last bit of the code, and the table length includes it. It is still in the
    // peeked window, so no second read is needed.
    const bool negative = (window >> (13 - c.length)) & 1;
    *last = c.last;
    *run = c.run;
    *level = negative ? -c.level : c.level;
    return true;
}

// How reading a block ended. Only kBroken makes the decoders give up; after kOverrun (a position
// past 63) they carry on with the next block and do not transform this one.
enum BlockKind { kNotCoded, kDcOnly, kTransformed, kOverrun, kBroken };

struct BlockInfo {
    BlockKind kind = kNotCoded;
    // Says whether a code landed on position 0. The DC level is kept apart from blk because a
    // block that is not transformed can still use it as a flat offset.
    bool dcCoded = false;
    int dcLevel = 0;
};

// Reads the coefficient codes of one block into blk (zig-zag positions from
// start on). A code landing on position 0 is the DC: level x 8, no matrix.
BlockInfo ReadBlock(BitReader& br, bool intraTable, int start, int* blk, const std::uint8_t* matrix,
                    int shift, int multiplier) {
    BlockInfo info;
    // Intra blocks start at 1, as their DC was read separately and is already in blk[0]; the
    // others start at 0. The caller must clear blk first, because only coded positions are
    // written.
    int pos = start;
    for (;;) {
        int last, run, level;
        if (!ReadCoefficient(br, intraTable, &last, &run, &level)) {
            info.kind = kBroken;
            return info;
        }
        // The run counts the zero coefficients skipped before this one. From position 1, a run of
        // 2 lands on scan position 3, which is raster index 16.
        pos += run;
        if (pos > 63) {
            info.kind = kOverrun;
            return info;
        }
        if (pos == 0) {
            blk[0] = level * 8;
            info.dcCoded = true;
            info.dcLevel = level;
            if (last) {
                info.kind = kDcOnly;
                return info;
            }
        } else {
            const int n = kZigzag[pos];
            // The shift rounds negative products down, so -3 >> 1 gives -2 while 3 >> 1 gives 1.
            int v = (level * matrix[n]) >> shift;
            // A multiplier of 0 means no scaling, the same as 1. The DC does not pass through here
            // and is never multiplied.
            if (multiplier)
                v *= multiplier;
            blk[n] = v;
            if (last) {
                info.kind = kTransformed;
                return info;
            }
        }
        // Reached only when the code was not the last one, so at position 63 there is no room for
        // the next. A last code at 63 has already returned.
        if (++pos > 63) {
            info.kind = kOverrun;
            return info;
        }
    }
}

struct BlockPlace {
    std::uint8_t* out;          // first sample in the picture plane
    int stride;
    std::size_t refOffset;      // block in the block-ordered reference
    int planeOffset;            // first sample as an offset into its plane
};

// Works out where block b of a macroblock lies, both in the row-ordered picture planes and in the
// reference, which stores 64 bytes per block and six blocks per macroblock. Blocks 0-3 are luma, 4
// is cb and 5 is cr.
BlockPlace Place(SmallPicture& pic, const SmallHeader& h, int mbIndex, int mx, int my, int b) {
    BlockPlace p;
    p.refOffset = (static_cast<std::size_t>(mbIndex) * 6 + b) * 64;
    if (b < 4) {
        p.stride = h.width;
        // Luma blocks run down the columns: 0 top left, 1 bottom left, 2 top right, 3 bottom
        // right. At width 320, macroblock (1, 0) has block 1 at 8 * 320 + 16 = 2576 and block 2 at
        // 16 + 8 = 24.
        p.planeOffset = (my * 16 + (b & 1) * 8) * h.width + mx * 16 + (b >> 1) * 8;
        p.out = pic.y.data() + p.planeOffset;
    } else {
        p.stride = h.halfWidth;
        p.planeOffset = my * 8 * h.halfWidth + mx * 8;
        p.out = (b == 4 ? pic.cb.data() : pic.cr.data()) + p.planeOffset;
    }
    return p;
}

// The reference is addressed by macroblock number, so one made at another size would put blocks in
// the wrong place; the size must match as well.
bool HasReference(const SmallSlot& s, const SmallHeader& h) {
    return s.haveReference && s.refWidth == h.width && s.refHeight == h.height;
}

// Applies brightness and contrast through a 256-entry table. It works on the output plane only;
// the reference keeps the unadjusted samples of a decoded picture, so the change does not build up
// over later pictures.
void AdjustLuma(std::uint8_t* y, std::size_t n, bool variantA, int brightness, int contrast) {
    if (!brightness && !contrast)
        return;
    std::uint8_t lut[256];
    for (int p = 0; p < 256; ++p) {
        // Variant A scales from black, the other variant around 128 and with a coarser step for
        // positive contrast. With brightness 0, sample 138 and contrast 16, variant A gives 138 +
        // 17 = 155 and the other 138 + 10 = 148.
        int v;
        if (variantA)
            v = p + ((p * contrast) >> 7) + brightness;
        else if (contrast < 0)
            v = brightness + p + (((p - 128) * contrast) >> 7);
        else
            v = brightness + p + (((p - 128) * contrast) >> 4);
        lut[p] = static_cast<std::uint8_t>(Clamp255(v));
    }
    for (std::size_t i = 0; i < n; ++i)
        y[i] = lut[y[i]];
}

void FillChroma(SmallPicture& pic, const SmallHeader& h) {
    const std::size_t n = static_cast<std::size_t>(h.halfWidth) * h.halfHeight;
    // 128 is the neutral chroma value, so the picture turns grey.
    std::memset(pic.cb.data(), 128, n);
    std::memset(pic.cr.data(), 128, n);
}

// A base picture, or layer 2 (copySource = the channel's base picture).
int DecodePicture(BitReader& br, const SmallHeader& h, bool variantA, const SmallOptions& opt,
                  SmallSlot& slot, const SmallPicture* copySource) {
    const bool intraPic = h.type == 1;
    // A layer 2 whose first 32 bits after the header are all ones is a copy layer: its flagged
    // macroblocks come from the base picture. The bits are only peeked at, as the macroblock loop
    // takes them one by one.
    const bool copyLayer = copySource && variantA && br.Peek(32) == 0xFFFFFFFFu;
    const int q = h.quant;
    const std::uint8_t* lumaMatrix = variantA ? kVariantA[q] : kVariantB[q];
    const std::uint8_t* chromaMatrix = variantA ? kM4 : kVariantB[q];
    // These three steps halve the luma coefficients, so quant 0 and 5 use half of kM1 and quant 4
    // half of kM2.
    const int lumaShift = (variantA && (q == 0 || q == 4 || q == 5)) ? 1 : 0;
    const int multiplier = opt.multiplier;
    std::uint8_t* ref = slot.reference.data();
    // An intra picture overwrites the reference block by block. Clearing the flag first means an
    // early error return leaves no half-written reference marked as usable; it is set again only
    // at the end.
    if (intraPic)
        slot.haveReference = false;

    enum { kIntra, kInter, kSkip, kCopyBase };
    int blk[64];
    int mbIndex = 0;
    for (int my = 0; my < h.mbDown; ++my) {
        for (int mx = 0; mx < h.mbAcross; ++mx, ++mbIndex) {
            int mode, cbp = 0;
            if (intraPic) {
                if (copyLayer) {
                    br.Skip(1);
                    mode = kCopyBase;
                } else {
                    const int chroma = ReadIntraChroma(br);
                    if (chroma < 0)
                        return kSmallErrIntraMbType;
                    const int luma = ReadIntraLuma(br);
                    if (luma < 0)
                        return kSmallErrIntraLuma;
                    // Six coded flags, with block 0 in bit 5 and block 5 in bit 0. Luma 8 with
                    // chroma 1 gives 100001, so blocks 0 and 5 carry coefficients.
                    cbp = (luma << 2) | chroma;
                    mode = kIntra;
                }
            } else if (br.Read(1)) {
                // A set bit means the macroblock carries no data. It is taken from the reference
                // or, in a copy layer, from the base picture.
                mode = copyLayer ? kCopyBase : kSkip;
            } else {
                const int v = ReadInterMbType(br);
                if (v < 0)
                    return kSmallErrInterMbType;
                const bool intraMb = (v & 4) != 0;
                const int luma = intraMb ? ReadIntraLuma(br) : ReadInterLuma(br);
                if (luma < 0)
                    return intraMb ? kSmallErrIntraLuma : kSmallErrInterLuma;
                cbp = (luma << 2) | (v & 3);
                mode = intraMb ? kIntra : kInter;
            }

            for (int b = 0; b < 6; ++b) {
                const BlockPlace p = Place(slot.output, h, mbIndex, mx, my, b);
                std::uint8_t* rb = ref + p.refOffset;
                const bool coded = (cbp & (32 >> b)) != 0;
                const std::uint8_t* matrix = b < 4 ? lumaMatrix : chromaMatrix;
                const int shift = b < 4 ? lumaShift : 0;
                if (mode == kIntra) {
                    // Every intra block has its 8-bit DC, coded or not, so this read must come
                    // before the coded test to keep the bit position right.
                    const int dc = static_cast<int>(br.Read(8));
                    BlockInfo info;
                    if (coded) {
                        std::memset(blk, 0, sizeof blk);
                        blk[0] = dc * 8;
                        info = ReadBlock(br, true, 1, blk, matrix, shift, multiplier);
                        if (info.kind == kBroken)
                            return kSmallErrCoefficient;
                    }
                    // A DC of 100 enters as 800 and leaves the transform as 100 everywhere, so
                    // filling with dc gives the same result for a block with no other
                    // coefficients. A block that overran is also shown flat.
                    if (info.kind == kTransformed) {
                        InverseTransform(blk);
                        for (int r = 0; r < 8; ++r)
                            for (int c = 0; c < 8; ++c)
                                p.out[r * p.stride + c] = static_cast<std::uint8_t>(Clamp255(blk[r * 8 + c]));
                    } else {
                        for (int r = 0; r < 8; ++r)
                            std::memset(p.out + r * p.stride, dc, 8);
                    }
                    // Only intra pictures update the reference. Inter pictures therefore all
                    // predict from the last intra picture and not from each other, and an intra
                    // macroblock inside an inter picture changes only the output.
                    if (intraPic)
                        for (int r = 0; r < 8; ++r)
                            std::memcpy(rb + r * 8, p.out + r * p.stride, 8);
                } else if (mode == kInter && coded) {
                    std::memset(blk, 0, sizeof blk);
                    const BlockInfo info = ReadBlock(br, false, 0, blk, matrix, shift, multiplier);
                    if (info.kind == kBroken)
                        return kSmallErrCoefficient;
                    if (info.kind == kTransformed) {
                        InverseTransform(blk);
                        for (int r = 0; r < 8; ++r)
                            for (int c = 0; c < 8; ++c)
                                p.out[r * p.stride + c] = static_cast<std::uint8_t>(Clamp255(rb[r * 8 + c] + blk[r * 8 + c]));
                    } else {
                        // With no transform the coded DC level is added to each predicted sample
                        // directly, which equals transforming level * 8. Without a DC code this is
                        // a plain copy of the reference.
                        const int d = info.dcCoded ? info.dcLevel : 0;
                        for (int r = 0; r < 8; ++r)
                            for (int c = 0; c < 8; ++c)
                                p.out[r * p.stride + c] = static_cast<std::uint8_t>(Clamp255(rb[r * 8 + c] + d));
                    }
                } else if (mode == kCopyBase) {
                    // The base picture and this layer share width and height, so the same plane
                    // offset and stride fit both.
                    const std::uint8_t* src =
                        (b < 4 ? copySource->y.data() : (b == 4 ? copySource->cb.data() : copySource->cr.data())) +
                        p.planeOffset;
                    for (int r = 0; r < 8; ++r) {
                        std::memcpy(p.out + r * p.stride, src + r * p.stride, 8);
                        if (intraPic)
                            std::memcpy(rb + r * 8, src + r * p.stride, 8);
                    }
                } else {
                    // Skipped macroblock or block without coefficients.
                    for (int r = 0; r < 8; ++r)
                        std::memcpy(p.out + r * p.stride, rb + r * 8, 8);
                }
            }
        }
    }
    // A copy layer takes its samples from the base output, which already has these adjustments;
    // applying them again would double them.
    if (!copyLayer) {
        AdjustLuma(slot.output.y.data(), static_cast<std::size_t>(h.width) * h.height, variantA, opt.brightness,
                   opt.contrast);
        if (opt.monochrome)
            FillChroma(slot.output, h);
    }
    if (intraPic) {
        slot.haveReference = true;
        slot.refWidth = h.width;
        slot.refHeight = h.height;
    }
    return 0;
}

// Enhancement layer 1 or 3: residuals against pred written into c0 and c1.
int DecodeEnhancement(BitReader& br, const SmallHeader& h, bool variantA, SmallSlot& slot,
                      SmallPicture& pred, SmallPicture& c0, SmallPicture& c1) {
    const bool intraPic = h.type == 1;
    const int q = h.quant;
    const std::uint8_t* lumaMatrix = variantA ? kVariantA[q] : kVariantB[q];
    const std::uint8_t* chromaMatrix = variantA ? kM4 : kVariantB[q];
    // Each shift is one more than DecodePicture uses for the same quant, so residuals are coded
    // with half the step size.
    const int lumaShift = variantA ? ((q == 0 || q == 4 || q == 5) ? 2 : 1) : 1;
    const int chromaShift = 1;
    std::uint8_t* ref = slot.reference.data();
    if (intraPic)
        slot.haveReference = false;

    int blk[64];
    int mbIndex = 0;
    for (int my = 0; my < h.mbDown; ++my) {
        for (int mx = 0; mx < h.mbAcross; ++mx, ++mbIndex) {
            int cbp = 0;
            bool intraMb = intraPic;
            // A set bit means nothing is coded for this macroblock. In an intra picture that
            // stores zero residuals in the reference; in an inter picture the stored residuals are
            // used unchanged.
            if (!br.Read(1)) {
                const int v = ReadInterMbType(br);
                if (v < 0)
                    return intraPic ? kSmallErrIntraMbType : kSmallErrInterMbType;
                if (intraPic) {
                    const int l = ReadInterLuma(br);
                    if (l < 0)
                        return kSmallErrInterLuma;
                    cbp = v | (l << 2);
                } else {
                    intraMb = (v & 4) != 0;
                    const int l = intraMb ? ReadIntraLuma(br) : ReadInterLuma(br);
                    if (l < 0)
                        return intraMb ? kSmallErrIntraLuma : kSmallErrInterLuma;
                    cbp = (l << 2) | (v & 3);
                }
            }
            for (int b = 0; b < 6; ++b) {
                const BlockPlace p0 = Place(c0, h, mbIndex, mx, my, b);
                const BlockPlace p1 = Place(c1, h, mbIndex, mx, my, b);
                const BlockPlace pp = Place(pred, h, mbIndex, mx, my, b);
                // The reference bytes are read and written as signed here, because they hold
                // residuals. Layers 1 and 3 have slots of their own, so they do not mix with
                // sample references.
                auto* rb = reinterpret_cast<std::int8_t*>(ref + p0.refOffset);
                BlockInfo info;
                if (cbp & (32 >> b)) {
                    std::memset(blk, 0, sizeof blk);
                    info = ReadBlock(br, false, 0, blk, b < 4 ? lumaMatrix : chromaMatrix,
                                     b < 4 ? lumaShift : chromaShift, 0);
                    if (info.kind == kBroken)
                        return kSmallErrCoefficient;
                }
                const bool transformed = info.kind == kTransformed;
                if (transformed) {
                    InverseTransform(blk);
                    // The block already holds residual samples at this point, so this clears the
                    // one at the top left, in intra macroblocks of inter pictures only.
                    if (variantA && !intraPic && intraMb)
                        blk[0] = 0;
                }
                const int d = info.dcCoded ? info.dcLevel : 0;
                for (int r = 0; r < 8; ++r) {
                    for (int c = 0; c < 8; ++c) {
                        const int P = pp.out[r * pp.stride + c];
                        const int s = transformed ? blk[r * 8 + c] : d;
                        int v0, v1;
                        // Intra pictures use and store the new residual, flat when only a DC was
                        // coded. Elsewhere only a transformed block adds anything new: intra
                        // macroblocks apply it alone, the others add it to the stored residual.
                        if (intraPic) {
                            rb[r * 8 + c] = static_cast<std::int8_t>(s);
                            // The half is rounded down. For P = 100 and s = -3, v0 is 98 and v1 is
                            // 97.
                            v0 = P + (s >> 1);
                            v1 = P + s;
                        } else if (intraMb) {
                            v0 = transformed ? P + (s >> 1) : P;
                            v1 = transformed ? P + s : P;
                        } else {
                            const int qv = rb[r * 8 + c];
                            const int e = transformed ? s + qv : qv;
                            v0 = P + (e >> 1);
                            v1 = P + e;
                        }
                        p0.out[r * p0.stride + c] = static_cast<std::uint8_t>(Clamp255(v0));
                        p1.out[r * p1.stride + c] = static_cast<std::uint8_t>(Clamp255(v1));
                    }
                }
            }
        }
    }
    if (intraPic) {
        slot.haveReference = true;
        slot.refWidth = h.width;
        slot.refHeight = h.height;
    }
    return 0;
}

// Sharpens a luma plane in place. The rows are walked as one run of
// samples, as the plane lies in memory: the last column's right neighbours
// are the first samples of the next row.
void Sharpen(std::uint8_t* plane, int width, int height, int kind) {
    const long n = static_cast<long>(width) * height;
    // Neighbours are read from this copy; otherwise samples already sharpened would feed into the
    // ones after them.
    std::vector<std::uint8_t> copy(plane, plane + n);
    // The clamp matters for a single read: the lower right neighbour of the last sample in the
    // last but one row would be index n. The smallest index is 0, reached at x = 1, y = 1, so no
    // lower bound is needed.
    auto at = [&](long i) -> int { return copy[static_cast<std::size_t>(i < n ? i : n - 1)]; };
    // The first and last rows and column 0 keep their values.
    for (int y = 1; y < height - 1; ++y) {
        for (int x = 1; x < width; ++x) {
            const long i = static_cast<long>(y) * width + x;
            const int c = copy[static_cast<std::size_t>(i)];
            const int north = at(i - width), south = at(i + width), west = at(i - 1), east = at(i + 1);
            int sum;
            // Each kernel's weights add up to 1, so flat areas keep their level apart from
            // rounding in kind 1. For a sample of 110 among neighbours of 100, kind 1 gives 330 -
            // 200 = 130, kind 2 gives 550 - 400 = 150 and kind 3 gives 990 - 800 = 190.
            if (kind == 1) {
                sum = ((6 * c + 1) >> 1) + ((1 - north) >> 1) + ((1 - south) >> 1) + ((1 - west) >> 1) +
                      ((1 - east) >> 1);
            } else if (kind == 2) {
                sum = 5 * c - north - south - west - east;
            } else {
                sum = 9 * c - north - south - west - east - at(i - width - 1) - at(i - width + 1) -
                      at(i + width - 1) - at(i + width + 1);
            }
            plane[i] = static_cast<std::uint8_t>(Clamp255(sum));
        }
    }
}

} // namespace

// Maps the scan position of a coefficient to its raster index (row * 8 + column), so position 2 is
// index 8, the start of the second row.
const std::uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                  35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                  58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Gives the bare matrix. The extra luma shift for quant 0, 4 and 5 is applied inside the decoders
// and is not part of the result.
const std::uint8_t* MatrixA(int quant) { return kVariantA[quant & 7]; }
const std::uint8_t* MatrixChroma() { return kM4; }
const std::uint8_t* MatrixB(int quant) { return kVariantB[quant & 7]; }

// Finds the table entry for a 13-bit window without consuming bits. The leading zeros choose the
// part, and the bits after the first one form the index. Window 0x0F00 (0 1111 0000 0000) has one
// leading zero and index 14 in part 1; entry 0x2C01 means length 5, last, run 0, level 1, and
// ReadCoefficient finds the sign bit set, giving -1.
CoefCode LookupCoefficient(std::uint32_t b, bool intraTable) {
    b &= 0x1FFF;
    const int z = std::countl_zero(b) - 19;   // leading zeros of the 13 bits
    int part, index;
    switch (z) {
    case 0: part = 0; index = (b >> 9) & 7; break;
    case 1: part = 1; index = (b >> 7) & 15; break;
    case 2: part = 2; index = (b >> 6) & 15; break;
    case 3: part = 3; index = (b >> 4) & 31; break;
    case 4: part = 4; index = (b >> 3) & 31; break;
    case 5:
        // The prefix 0000011 is the escape. It is tested before the table, so part 5 only covers
        // prefix 0000010.
        if ((b >> 6) & 1) {
            CoefCode e;
            e.escape = true;
            e.length = 7;
            return e;
        }
        part = 5;
        index = (b >> 1) & 31;
        break;
    case 6: part = 6; index = (b >> 3) & 7; break;
    case 7: part = 7; index = (b >> 3) & 3; break;
    // Seven and eight leading zeros share part 7, four entries each; nine or more, including an
    // all-zero window, match no code.
    case 8: part = 7; index = 4 + ((b >> 2) & 3); break;
    default: {
        CoefCode bad;
        bad.invalid = true;
        return bad;
    }
    }
    const std::uint16_t e = (intraTable ? kIntraParts : kInterParts)[part][index];
    CoefCode c;
    c.length = (e >> 11) & 15;
    c.last = (e >> 10) & 1;
    if (intraTable) {
        c.run = (e >> 5) & 31;
        c.level = e & 31;
    } else {
        c.run = (e >> 4) & 63;
        c.level = e & 15;
    }
    return c;
}

// The integer IDCT of the MPEG-2 reference decoder. Wide intermediates keep a
// hostile block (large levels times the multiplier) from overflowing; for
// every block of sane range the results are those of the 32-bit original.
void InverseTransform(int block[64]) {
    constexpr std::int64_t W1 = 2841, W2 = 2676, W3 = 2408, W5 = 1609, W6 = 1108, W7 = 565;
    std::int64_t t[64];
    for (int i = 0; i < 8; ++i) {
        const int* s = block + 8 * i;
        std::int64_t* d = t + 8 * i;
        std::int64_t x1 = std::int64_t(s[4]) * 2048, x2 = s[6], x3 = s[2], x4 = s[1], x5 = s[7], x6 = s[5],
                     x7 = s[3];
        // With only the first coefficient set, the whole row is constant. Times 8 is what the full
        // path would give, since (s * 2048 + 128) >> 8 is s * 8.
        if (!(x1 | x2 | x3 | x4 | x5 | x6 | x7)) {
            for (int k = 0; k < 8; ++k)
                d[k] = std::int64_t(s[0]) * 8;
            continue;
        }
        std::int64_t x0 = std::int64_t(s[0]) * 2048 + 128;
        std::int64_t x8 = W7 * (x4 + x5);
        x4 = x8 + (W1 - W7) * x4;
        x5 = x8 - (W1 + W7) * x5;
        x8 = W3 * (x6 + x7);
        x6 = x8 - (W3 - W5) * x6;
        x7 = x8 - (W3 + W5) * x7;
        x8 = x0 + x1;
        x0 -= x1;
        x1 = W6 * (x3 + x2);
        x2 = x1 - (W2 + W6) * x2;
        x3 = x1 + (W2 - W6) * x3;
        x1 = x4 + x6;
        x4 -= x6;
        x6 = x5 + x7;
        x5 -= x7;
        x7 = x8 + x3;
        x8 -= x3;
        x3 = x0 + x2;
        x0 -= x2;
        // 181 / 256 approximates 1 / sqrt(2), and 128 rounds the division.
        x2 = (181 * (x4 + x5) + 128) >> 8;
        x4 = (181 * (x4 - x5) + 128) >> 8;
        d[0] = (x7 + x1) >> 8;
        d[1] = (x3 + x2) >> 8;
        d[2] = (x0 + x4) >> 8;
        d[3] = (x8 + x6) >> 8;
        d[4] = (x8 - x6) >> 8;
        d[5] = (x0 - x4) >> 8;
        d[6] = (x3 - x2) >> 8;
        d[7] = (x7 - x1) >> 8;
    }
    // Limits results to the 9-bit range -256 to 255, enough for any difference between two
    // samples.
    auto clip = [](std::int64_t v) { return static_cast<int>(v < -256 ? -256 : (v > 255 ? 255 : v)); };
    for (int i = 0; i < 8; ++i) {
        const std::int64_t* s = t + i;
        int* d = block + i;
        std::int64_t x1 = s[8 * 4] * 256, x2 = s[8 * 6], x3 = s[8 * 2], x4 = s[8 * 1], x5 = s[8 * 7],
                     x6 = s[8 * 5], x7 = s[8 * 3];
        if (!(x1 | x2 | x3 | x4 | x5 | x6 | x7)) {
            // The same shortcut for a constant column: (s * 256 + 8192) >> 14 reduces to (s + 32)
            // >> 6, which removes the factor 8 of the row pass and the final factor 8.
            const int v = clip((s[0] + 32) >> 6);
            for (int k = 0; k < 8; ++k)
                d[8 * k] = v;
            continue;
        }
        std::int64_t x0 = s[0] * 256 + 8192;
        std::int64_t x8 = W7 * (x4 + x5) + 4;
        x4 = (x8 + (W1 - W7) * x4) >> 3;
        x5 = (x8 - (W1 + W7) * x5) >> 3;
        x8 = W3 * (x6 + x7) + 4;
        x6 = (x8 - (W3 - W5) * x6) >> 3;
        x7 = (x8 - (W3 + W5) * x7) >> 3;
        x8 = x0 + x1;
        x0 -= x1;
        x1 = W6 * (x3 + x2) + 4;
        x2 = (x1 - (W2 + W6) * x2) >> 3;
        x3 = (x1 + (W2 - W6) * x3) >> 3;
        x1 = x4 + x6;
        x4 -= x6;
        x6 = x5 + x7;
        x5 -= x7;
        x7 = x8 + x3;
        x8 -= x3;
        x3 = x0 + x2;
        x0 -= x2;
        x2 = (181 * (x4 + x5) + 128) >> 8;
        x4 = (181 * (x4 - x5) + 128) >> 8;
        d[8 * 0] = clip((x7 + x1) >> 14);
        d[8 * 1] = clip((x3 + x2) >> 14);
        d[8 * 2] = clip((x0 + x4) >> 14);
        d[8 * 3] = clip((x8 + x6) >> 14);
        d[8 * 4] = clip((x8 - x6) >> 14);
        d[8 * 5] = clip((x0 - x4) >> 14);
        d[8 * 6] = clip((x3 - x2) >> 14);
        d[8 * 7] = clip((x7 - x1) >> 14);
    }
}

} // namespace smalldec

using namespace smalldec;

int SmallDecDecode(const std::uint8_t* payload, int length, std::uint8_t* out, int channel, int fullSize,
                   int /*ignored*/, int filterKind, int variant) {
    // This byte pattern is accepted as having nothing to decode. It is tested before the pool, so
    // it returns 0 even when the decoder is not set up, and out is not touched.
    if (payload && length >= 6 && payload[4] == 0x80 && payload[5] == 0x00)
        return 0;
    SmallPicturePool& pool = Pool();
    // Channels use the slots below kLayerSlot; those from there on belong to the enhancement
    // layers.
    if (!pool.Ready() || channel < 0 || channel >= kLayerSlot)
        return kSmallErrNotInitialised;
    if (!payload || length < 6 || payload[0] || payload[1])
        return kSmallErrNoPicture;
    // The last four bytes are a little-endian trailer whose low 16 bits must be zero. The height
    // code is bits 1-2 of the final byte, so a final byte of 0x02 gives code 1, or 224 lines.
    const std::uint8_t* t = payload + length - 4;
    const std::uint32_t trailer = t[0] | (std::uint32_t(t[1]) << 8) | (std::uint32_t(t[2]) << 16) |
                                  (std::uint32_t(t[3]) << 24);
    if (trailer & 0xFFFF)
        return kSmallErrBadHeader;
    const int heightCode = static_cast<int>((trailer >> 25) & 3);
    const bool variantA = variant != 0;
    const SmallOptions& opt = Options(channel);
    SmallHeader& header = Header(channel);

    BitReader br(payload, static_cast<std::size_t>(length));
    SmallHeader base;
    int r = ReadStart(br, heightCode, &base);
    if (r == kEndMarker)
        return kSmallErrNoPicture;
    if (r == kBadHeader)
        return kSmallErrBadHeader;
    // The channel's header is set before decoding, so it shows this picture even if a later step
    // fails. When layers are decoded, each layer's header replaces it.
    header = base;
    // One check covers the layers too: they use the same height code and are rejected if their
    // width differs.
    if (static_cast<std::size_t>(base.width) * base.height > pool.Capacity())
        return kSmallErrBadHeader;
    SmallSlot& slot = pool.Slot(channel);
    if (base.type != 1 && !HasReference(slot, base))
        return kSmallErrNoReference;
    r = DecodePicture(br, base, variantA, opt, slot, nullptr);
    if (r < 0)
        return r;
    SmallHeader next;
    // An end marker must follow each picture, and the search also skips unread bits up to it. If
    // the data simply stops, the reader's padding supplies the marker.
    if (ReadStart(br, heightCode, &next) != kEndMarker)
        return kSmallErrBadHeader;

    // Without fullSize the layers are left unread, and the base picture alone is the result.
    const bool composed = fullSize != 0 && base.layerCount > 1;
    if (composed) {
        for (int layer = 1; layer < base.layerCount; ++layer) {
            SmallHeader lh;
            r = ReadStart(br, heightCode, &lh);
            if (r == kEndMarker)
                return kSmallErrNoPicture;
            if (r == kBadHeader)
                return kSmallErrBadHeader;
            header = lh;
            // Every layer must have the base picture's geometry.
            if (lh.width != base.width || lh.layerCount != base.layerCount)
                return kSmallErrBadHeader;
            // Layer slots are chosen by layer number alone, so they are the same for every
            // channel.
            SmallSlot& ls = pool.Slot(kLayerSlot + layer);
            if (lh.type != 1 && !HasReference(ls, lh))
                return kSmallErrNoReference;
            if (layer == 2) {
                r = DecodePicture(br, lh, variantA, opt, ls, &slot.output);
            } else {
                // Layer 1 refines the base into compositions 0 and 1, and layer 3 refines the
                // output of layer 2 into 2 and 3. Layer 2 must therefore be decoded before layer
                // 3.
                SmallPicture& pred = layer == 1 ? slot.output : pool.Slot(kLayerSlot + 2).output;
                const int first = layer == 1 ? 0 : 2;
                r = DecodeEnhancement(br, lh, variantA, ls, pred, pool.Composition(first),
                                      pool.Composition(first + 1));
            }
            if (r < 0)
                return r;
            if (ReadStart(br, heightCode, &next) != kEndMarker)
                return kSmallErrBadHeader;
        }
        // The enhancement layers add chroma residuals of their own, so the compositions have to be
        // made grey after all layers are done.
        if (opt.monochrome)
            for (int i = 0; i < base.layerCount; ++i)
                FillChroma(pool.Composition(i), base);
    }

    // Sharpening comes last and touches only output planes, so it affects neither the layers nor
    // the reference. In a composed picture only composition 0 is filtered.
    if (filterKind >= 1 && filterKind <= 3)
        Sharpen(composed ? pool.Composition(0).y.data() : slot.output.y.data(), base.width, base.height,
                filterKind);

    // With a null out the picture is still decoded and the references updated; only the conversion
    // is left out.
    if (out) {
        if (composed)
            ConvertComposed(&pool.Composition(0), base.layerCount, base.width, base.height, out, OutputFormat(),
                            opt.bottomUp != 0);
        else
            ConvertPicture(slot.output, base.width, base.height, out, OutputFormat(), opt.bottomUp != 0);
    }
    const int scale = composed ? 2 : 1;
    // Packs the size into one number: 320 x 240 returns 320240, and the same picture composed from
    // its layers returns 640480.
    return base.width * scale * 1000 + base.height * scale;
}
