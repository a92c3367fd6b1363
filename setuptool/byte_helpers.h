#pragma once
// Byte and bit helpers over the settings records: 32-bit numbers and 16-bit
// masks held as big-endian byte runs, channel-mask bits, transfer blocks.
#include <cstdint>

#include "setuptool/settings_records.h"

namespace falbrek {

namespace ModPublicVariable {
// Most significant byte first.
void LongToBytes(std::uint32_t value, Bytes<4>& bytes);
// Unsigned, so a first byte of 128 or more reads as the number it is.
std::uint32_t BytesToLong(const Bytes<4>& bytes);
} // namespace ModPublicVariable

namespace ModComFunction {
// Index 0 = bits 8-15, index 1 = bits 0-7; higher bits are dropped.
void IntToBytes(std::int32_t value, Bytes<2>& bytes);
// 0..65535.
std::int32_t BytesToInt(const Bytes<2>& bytes);
// Bits 0..30 are meaningful; other bit numbers (-1: a list without a
// selection) give false.
bool IsBitSet(std::int16_t bit, std::int32_t mask);
} // namespace ModComFunction

namespace ModRegistry {
// The mask with channel bit 0..15 set or cleared; any other index (-1: a list
// without a selection) leaves the mask as it is.
std::int32_t SetBit(std::int16_t bit, bool on, std::int32_t mask);
} // namespace ModRegistry

namespace ModComFunction {
// Transfer blocks of the image: each section starts its own 16-byte blocks,
// the last one of a section may be short.
std::int16_t GetBlockCount(const SettingsRecords& r);
} // namespace ModComFunction

} // namespace falbrek
