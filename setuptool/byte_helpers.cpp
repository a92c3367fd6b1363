/*
 * Converts numbers to and from byte arrays with the high byte first, reads and changes single mask
 * bits, and counts the 16-byte blocks of the settings image. The functions keep no state and do
 * not depend on each other.
 */
#include "setuptool/byte_helpers.h"

#include "setuptool/section_sizes.h"

namespace falbrek {

namespace ModPublicVariable {

void LongToBytes(std::uint32_t value, Bytes<4>& bytes) {
    bytes[0] = static_cast<std::uint8_t>(value >> 24);
    bytes[1] = static_cast<std::uint8_t>(value >> 16);
    bytes[2] = static_cast<std::uint8_t>(value >> 8);
    bytes[3] = static_cast<std::uint8_t>(value);
}

std::uint32_t BytesToLong(const Bytes<4>& bytes) {
    // Each byte is widened before the shift; as a plain int, a first byte of 128 or more would run
    // into the sign bit.
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

} // namespace ModPublicVariable

namespace ModComFunction {

void IntToBytes(std::int32_t value, Bytes<2>& bytes) {
    const auto v = static_cast<std::uint32_t>(value);
    bytes[0] = static_cast<std::uint8_t>(v >> 8);
    bytes[1] = static_cast<std::uint8_t>(v);
}

// Bytes 1 and 44 give 1 * 256 + 44 = 300.
std::int32_t BytesToInt(const Bytes<2>& bytes) { return bytes[0] * 256 + bytes[1]; }

bool IsBitSet(std::int16_t bit, std::int32_t mask) {
    if (bit < 0 || bit > 30)
        return false;
    return (mask & (std::int32_t{1} << bit)) != 0;
}

std::int16_t GetBlockCount(const SettingsRecords& r) {
    const std::int32_t sizes[] = {
        Struct::GetCameraSetupSize(r),   Struct::GetRecordSetupSize(r), Struct::GetEventSetupSize(r),
        Struct::GetPlayBackSetupSize(r), Struct::GetDisplaySetupSize(r), Struct::GetNetworkSetupSize(r),
        Struct::GetSystemSetupSize(r),
    };
    std::int32_t blocks = 0;
    for (std::int32_t size : sizes)
        blocks += (size + 15) / 16;
    return static_cast<std::int16_t>(blocks);
}

} // namespace ModComFunction

namespace ModRegistry {

std::int32_t SetBit(std::int16_t bit, bool on, std::int32_t mask) {
    if (bit < 0 || bit > 15)
        return mask;
    const std::int32_t b = std::int32_t{1} << bit;
    return on ? (mask | b) : (mask & ~b);
}

} // namespace ModRegistry

} // namespace falbrek
