/*
 * Builds, appends and removes entries in the account array of SystemSettings, keeping the used
 * entries contiguous from slot 0. Both changing calls take their bound from UsedSlots, so a count
 * byte above the array does not lead outside it, and they write the count back once the slots are
 * in order. A call that fails returns before it has touched the settings or the caller's slot.
 */
#include "setuptool/user_table.h"

#include <algorithm>

#include "setuptool/byte_helpers.h"

namespace falbrek::RearrageSystemUser {

namespace {

Text<10> NameField(std::string_view name) {
    Text<10> field{};
    SetText(field, name);
    return field;
}

} // namespace

int UsedSlots(const SystemSettings& sys) { return std::min<int>(sys.UserCount, static_cast<int>(kUserSlots)); }

std::uint32_t FullMask(int n) {
    if (n < 0)
        return 0;
    // Bits 0 to n are set: n = 7 gives (1 << 8) - 1 = 0x00FF. From 15 up the result is held at 16
    // bits, which also keeps the shift below the width of the type.
    return n >= 15 ? 0xFFFFu : (std::uint32_t{1} << (n + 1)) - 1;
}

UserAccount NewAccount(std::string_view name, std::string_view password, int n) {
    UserAccount a{};
    SetText(a.Name, name);
    SetText(a.Password, password);
    ModPublicVariable::LongToBytes(FullMask(n), a.ChannelMask);
    a.PtzControl = 1;
    a.Playback = 1;
    a.Network = 1;
    a.Backup = 1;
    a.RecordSetupRight = 0;
    a.NetworkAccess = 0;
    return a;
}

std::int16_t AddUser(SystemSettings& sys, const UserAccount& account, std::int16_t& slot) {
    const std::string name = TextOf(account.Name);
    if (name.rfind("SYSTEM", 0) == 0 || name.rfind("UNKNOWN", 0) == 0)
        return kReservedName;
    if (sys.UserCount >= kUserSlots)
        return kTableFull;
    const int used = UsedSlots(sys);
    for (int u = 0; u < used; ++u)
        if (sys.Users[static_cast<std::size_t>(u)].Name == account.Name)
            return kNameUsed;
    sys.Users[static_cast<std::size_t>(used)] = account;
    slot = static_cast<std::int16_t>(used);
    sys.UserCount = static_cast<std::uint8_t>(used + 1);
    return kAdded;
}

std::int16_t DeleteUser(SystemSettings& sys, const std::vector<std::string>& defaultNames, std::string_view name,
                        std::int16_t& slot) {
    if (std::find(defaultNames.begin(), defaultNames.end(), name) != defaultNames.end())
        return kDefaultAccount;
    const Text<10> wanted = NameField(name);
    const int used = UsedSlots(sys);
    int p = 0;
    while (p < used && sys.Users[static_cast<std::size_t>(p)].Name != wanted)
        ++p;
    if (p == used)
        return kNoSuchAccount;
    for (int u = p + 1; u < used; ++u)
        sys.Users[static_cast<std::size_t>(u - 1)] = sys.Users[static_cast<std::size_t>(u)];
    // Starts at the old last slot, which still holds a copy after the shift. With 5 accounts in
    // use, slots 4 to 19 are cleared.
    for (int u = used - 1; u < static_cast<int>(kUserSlots); ++u)
        sys.Users[static_cast<std::size_t>(u)] = UserAccount{};
    sys.UserCount = static_cast<std::uint8_t>(used - 1);
    slot = static_cast<std::int16_t>(p);
    return kAdded;
}

} // namespace falbrek::RearrageSystemUser
