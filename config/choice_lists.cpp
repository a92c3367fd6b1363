/*
 * Supplies the texts behind the container's choice lists, either copied out of a host's raw
 * structure or taken from the tables here. CopyChoiceList falls back to BuiltInChoiceList when
 * there is nothing to read, and otherwise checks its reads of the structure against the length the
 * host gave. The result owns its strings, so it does not depend on the host's memory after the
 * call.
 */
#include "config/choice_lists.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// The INI texts' limit; a host's text without its NUL is never read past it.
constexpr std::size_t kTextLimit = 259;

const ChoiceTexts kNone = {"NONE"};
const ChoiceTexts kEnglish = {"ENGLISH"};

// The configuration stores a zone as its index here: the order is fixed.
const ChoiceTexts kTimeZones = {
    "GMT-12:00 International Date Line West",
    "GMT-11:00 Midway Island, Samoa",
    "GMT-10:00 Hawaii",
    "GMT-09:00 Alaska",
    "GMT-08:00 Pacific Time(US & Canada); Tijuana",
    "GMT-07:00 Mountain Time (US & Canada)",
    "GMT-07:00 Arizona",
    "GMT-07:00 Chihuahua, Mazatlan",
    "GMT-06:00 Mexico City, Tegucigalpa",
    "GMT-06:00 Saskatchewan",
    "GMT-06:00 Central Time (US & Canada)",
    "GMT-06:00 Central America",
    "GMT-05:00 Eastern Time (US & Canada)",
    "GMT-05:00 Bogota, Lima, Quito",
    "GMT-05:00 Indiana(East)",
    "GMT-04:00 Atlantic Time ( Canada)",
    "GMT-04:00 Santiago",
    "GMT-04:00 Caracas, Las Paz",
    "GMT-03:30 Newfoundland",
    "GMT-03:00 Greenland",
    "GMT-03:00 Buenos Aires, Georgetown",
    "GMT-03:00 Brasilia",
    "GMT-02:00 Mid-Atlantic",
    "GMT-01:00 Cape Verde Is.",
    "GMT-01:00 Azores",
    "GMT-00:00 Greenwich Mean Time :Dublin, Edinbrugh, Lisbon, London",
    "GMT-00:00 Casablanca, Monrovia",
    "GMT+01:00 Belgrade, Bratislava, Budapest, Ljubljana, Prague",
    "GMT+01:00 Brussels, Copenhagen, Madrid, Paris",
    "GMT+01:00 Sarajevo, Skopje, Sofija, Warsaw",
    "GMT+01:00 West Central Africa",
    "GMT+01:00 Amsterdam, Berlin, Bern, Rome, Stockholom, Vienna",
    "GMT+02:00 Bucharest",
    "GMT+02:00 Athens, Istanbul, Minsk",
    "GMT+02:00 Jerusalem",
    "GMT+02:00 Cairo",
    "GMT+02:00 Harare, Pretoria",
    "GMT+02:00 Helsinki, Riga, Tallinn",
    "GMT+03:00 Nairobi",
    "GMT+03:00 Moscow, St.Petersburg, Volgogr",
    "GMT+03:00 Baghdad, Kuwait, Riyadh",
    "GMT+03:00 Kuwait, Riyadh",
    "GMT+03:30 Tehran",
    "GMT+04:00 Baku, Tbilisi",
    "GMT+04:00 Abu Dhabi, Muscat",
    "GMT+04:30 Kabul",
    "GMT+05:00 Ekaterinburg",
    "GMT+05:00 Islamabad, Karachi, Tashkent",
    "GMT+05:30 Bombay, Calcutta, Madras, New Delhi",
    "GMT+05:45 Kathmandu",
    "GMT+06:00 Sri Jayawardenepura",
    "GMT+06:00 Astana, Almaty, Dhaka",
    "GMT+06:00 Almaty, Novosiirsk",
    "GMT+06:30 Rangoon",
    "GMT+07:00 Bangkok, Hanoi, Jakarta",
    "GMT+07:00 Krasnoyarsk",
    "GMT+08:00 Beijing, Chongqing, Hong Kong, Urumqi",
    "GMT+08:00 Irkutsk, Ulaan Bataar",
    "GMT+08:00 Kuala Lumpur, Singapore",
    "GMT+08:00 Taipei",
    "GMT+08:00 Perth",
    "GMT+09:00 Seoul",
    "GMT+09:00 Yakutsk",
    "GMT+09:00 Osaka, Sapporo, Tokyo",
    "GMT+09:30 Darwin",
    "GMT+09:30 Adelaide",
    "GMT+10:00 Guam, Port Moresby",
    "GMT+10:00 Brisbane",
    "GMT+10:00 Vladivostok",
    "GMT+10:00 Canberra, Melbourne, Sydney",
    "GMT+10:00 Hobart",
    "GMT+11:00 Magadan, Solomon Is.., New Caled",
    "GMT+12:00 Auckland, Wellington",
    "GMT+12:00 Fiji, Kamchatka, Marshall Is.",
    "GMT+13:00 Nuku'alofa",
};

// The protocol index stored in the configuration is the position here.
const ChoiceTexts kPtzProtocols = {
    "None",    "Pelco-D",  "Pelco-P",     "NVCC-Z42N", "CyberDome(KALATEL)", "Samsung",
    "Samsung Techwin", "Sungjin", "Dongyang", "VX-RX100", "DS120", "Fastraxll",
    "Sensormatic", "PIH-7600", "Eyeview Dome", "ERNA Tech", "DY-255RXB",
};

} // namespace

// Returns a reference to a table of static lifetime, so it stays valid after the call. DDNS,
// serial models and numbers outside the enum share the default, a list with the single entry NONE.
const ChoiceTexts& BuiltInChoiceList(int kind) {
    switch (kind) {
    case kListLanguages: return kEnglish;
    case kListTimeZones: return kTimeZones;
    case kListPtz: return kPtzProtocols;
    default: return kNone;
    }
}

ChoiceTexts CopyChoiceList(int kind, const ChoiceList* list, int length) {
    // A host's empty list is a different case: a positive length with a count of 0 gives an empty
    // result, not the built-in list.
    if (!list || length <= 0)
        return BuiltInChoiceList(kind);
    const std::size_t size = std::size_t(length);
    // Field by field, and only inside what the host said it handed in.
    std::int32_t count = 0;
    // A length too short to reach the end of count leaves it 0, so the result is empty.
    if (size >= offsetof(ChoiceList, count) + sizeof count)
        std::memcpy(&count, reinterpret_cast<const char*>(list) + offsetof(ChoiceList, count), sizeof count);
    // The count is clamped before the loop: 150 becomes 99, and -1 becomes 0 and reads no slot.
    if (count < 0)
        count = 0;
    if (count > DORVIK_CHOICE_ENTRIES)
        count = DORVIK_CHOICE_ENTRIES;
    ChoiceTexts out;
    for (int i = 0; i < count; ++i) {
        const std::size_t at = offsetof(ChoiceList, entries) + std::size_t(i) * sizeof(const char*);
        // A slot is read only if it lies wholly inside the length. If the length ends in the
        // middle of the fourth slot, three texts come back even when count says ten.
        if (at + sizeof(const char*) > size)
            break;
        const char* text = nullptr;
        // Copying the bytes asks no alignment of the host's buffer.
        std::memcpy(&text, reinterpret_cast<const char*>(list) + at, sizeof text);
        // A null slot still adds an entry, so the texts after it keep their index. A text of 300
        // bytes is cut to its first 259.
        out.emplace_back(text ? std::string(text, strnlen(text, kTextLimit)) : std::string());
    }
    return out;
}
