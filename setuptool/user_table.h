#pragma once
// The recorder's account table, kept packed: accounts 0 to UserCount - 1 are
// in use in list order, the slots after them are not.
//
// A count byte above the 20 slots (from a file or a recorder) is kept as it
// stands until the table changes; every loop stops at the slots there are.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "setuptool/settings_records.h"

namespace falbrek::RearrageSystemUser {

constexpr std::int16_t kAdded = 0;
constexpr std::int16_t kNameUsed = -1;
constexpr std::int16_t kTableFull = -2;
constexpr std::int16_t kNoSuchAccount = -3;
constexpr std::int16_t kDefaultAccount = -4;
constexpr std::int16_t kReservedName = -5;

// The slots in use: UserCount, at most 20.
int UsedSlots(const SystemSettings& sys);

// The 16 channel bits of a model with highest channel n (0x000F for n = 3).
std::uint32_t FullMask(int n);

// A new account for name (bytes of the code page): the password box's
// bytes, every channel of the model, PTZ, playback, network and backup on,
// record setup off, continuous network access, every other byte 0.
UserAccount NewAccount(std::string_view name, std::string_view password, int n);

// Appends the account: kReservedName for a name beginning with "SYSTEM" or
// "UNKNOWN" (case counts), kTableFull with 20 accounts, kNameUsed when an
// account in use has the same name; slot is then the new account's.
std::int16_t AddUser(SystemSettings& sys, const UserAccount& account, std::int16_t& slot);

// Removes the account of that name: kDefaultAccount for one of the default
// names, kNoSuchAccount when no account in use has it; otherwise the later
// accounts move up, the freed slots are zeroed and slot is the one it had.
std::int16_t DeleteUser(SystemSettings& sys, const std::vector<std::string>& defaultNames, std::string_view name,
                        std::int16_t& slot);

} // namespace falbrek::RearrageSystemUser
