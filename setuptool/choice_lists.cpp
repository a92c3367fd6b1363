/*
 * Builds the texts of the setup tool's selection lists from the model's channel count, its model
 * code and the video type. The camera page stores the position of a chosen entry and not its text,
 * so the order of the entries gives stored values their meaning. New entries in the middle of such
 * a list would shift the ones after them. Lists with a part per channel grow with the model, so
 * their later positions differ between models.
 */
#include "setuptool/choice_lists.h"

#include <cstdio>

#include "setuptool/language.h"
#include "setuptool/model_table.h"
#include "setuptool/setup_state.h"

namespace falbrek {

namespace {

// Pads with a zero: 3 gives "03". The AUX list uses it, while ChannelLabel() writes the plain
// number.
std::string twoDigits(int number) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", number);
    return buf;
}

// The given text takes position 0, so position i holds the number i: numbered("OFF", 100) has 101
// entries, with "100" at position 100.
ItemList numbered(const char* first, int last) {
    ItemList out{first};
    for (int i = 1; i <= last; ++i)
        out.push_back(std::to_string(i));
    return out;
}

} // namespace

// Numbers count from 1, so the label at list position 0 is "CH  1".
std::string ChannelLabel(int number) { return "CH  " + std::to_string(number); }
std::string SensorLabel(int number) { return "Sensor  " + std::to_string(number); }

ChoiceLists BuildChoiceLists(const SetupState& s) {
    const int n = s.Target.HighestChannel;
    // HighestChannel counts from 0: a value of 15 means 16 channels.
    const int channels = n + 1;
    ChoiceLists l;

    l.m_FTPImageItem = {"5", "6", "7", "8", "9", "10"};
    l.m_EmailSendItem = {"NO", "30 MIN", "1 HOUR", "2 HOUR", "5 HOUR", "12 HOUR", "24 HOUR", "2 min after event"};

    for (int c = 1; c <= channels; ++c)
        l.m_ChannelLabels.push_back(ChannelLabel(c));
    // Both sets keep the same order, so a position stands for the same kind of picture in either
    // video type; only the line counts differ.
    l.ResolutionCaptions = s.CurrentVideoType == kVideoNtsc ? ItemList{"720 x 240", "360 x 240", "720 x 480"}
                                                            : ItemList{"720 x 288", "360 x 288", "720 x 576"};

    // Positions 1, 6 and 7 are protocols whose names are ours.
    l.m_PTZModelItem = {"NONE",    "PELCO-P",  "PELCO-D",          "SENSORMATIC", "VICON",
                        "SUNGJIN", "SAMSUNG",  "PANASONIC",        "HITRON",      "SPECO CVC-927PTZ",
                        "DMP23-H2", "ELMO",    "LG-MULTIX",        "LILIN",       "CANON VC-C50iR"};
    // Positions are what the camera page stores: "9600" is 2, just as "PELCO-D" is 2 among the PTZ
    // models.
    l.m_BaudRateItem = {"2400", "4800", "9600", "19200", "38400", "57600", "115200"};
    l.m_SequenceTimeItem = {"2", "4", "5", "8", "10", "15", "30"};
    l.m_SpotItem = l.m_ChannelLabels;
    // The model's multiplex choices come after the channels: with 16 channels the first of them is
    // at position 16.
    for (const std::string& tail : SpotMultiplexChoices(s.Target.ModelCode))
        l.m_SpotItem.push_back(tail);

    l.m_QualityItem = {"NORMAL", "ENHANCED", "FINE", "SUPER FINE"};
    l.m_RecordModeItem = {"MANUAL", "CONTINUOUS", "MOTION", "SENSOR", "MOTION+SENSOR", "CONT.+EVENT", "SCHEDULE"};

    for (int c = 1; c <= channels; ++c) {
        l.m_ChannelLinkItem.push_back(ChannelLabel(c));
        l.m_ChannelItem.push_back(ChannelLabel(c));
        l.m_SensorItem.push_back(SensorLabel(c));
    }
    // The extra entry goes behind the channels, so its position equals the channel count: 16 means
    // "NONE" here, and "ALL" in the next two lists, on a model with 16 channels.
    l.m_ChannelLinkItem.push_back("NONE");
    l.m_ChannelItem.push_back("ALL");
    l.m_SensorItem.push_back("ALL");
    l.m_EventPopdownItem = {"CONT.", "5 Secs", "10 Secs", "30 Secs"};
    // Thirteen entries from "0" to "60"; the seconds are 5 times the position.
    for (int p = 0; p <= 12; ++p)
        l.m_RelayTimeItem.push_back(std::to_string(5 * p));
    l.m_PostAlarmRecordItem = {"10", "20", "30", "40", "50", "60"};

    l.m_StartPointItem = {" 5 Min ago", "30 Min ago", " 1 Hour ago", " 6 Hour ago", "12 Hour ago", "24 Hour ago",
                          "First"};
    l.m_NetworkTypeItem = {"STATIC", "DHCP", "PPPoE"};
    l.m_BandwidthItem = {"Off",    "100 Kbps", "200 Kbps", "300 Kbps", "500 Kbps",
                         "1 Mbps", "2 Mbps",   "3 Mbps",   "5 Mbps",   "10 Mbps"};
    l.m_VGAItem = {"640 x 480", "800 x 600", "1024 x 768", "1280 x 1024"};

    // "Def." and 1 to 255 make 256 entries, so each position still fits into one byte.
    l.m_MatrixStartItem = numbered("Def.", 255);
    l.m_NetworkAccessItem = {"Continuous", "1 Minute", "5 Minute", "15 Minute", "30 Minute", "1 Hour"};
    l.m_AutoKeyLockItem = {"OFF", "30 SEC", "1 MIN", "3 MIN", "5 MIN", "10 MIN"};
    l.m_DateFormatItem = {"YYYY/MM/DD", "MM/DD/YYYY", "DD/MM/YYYY"};
    // Follows the rows of the language table, so a position here is also a row number there.
    for (const LanguageRow& row : LanguageTable())
        l.m_LanguageItem.push_back(row.Name);

    l.m_AuxActiveItem = {"HIGH", "LOW"};
    l.m_AuxFunctionItem = {"UNUSED", "NET CTRL", "REC FAIL", "REC WARNING", "DISK FULL", "RECORD STATUS",
                           "VLOSS CH-ALL"};
    // The seven fixed entries end with "VLOSS CH-ALL" at position 6, so the entry for channel c is
    // at 6 + c.
    for (int c = 1; c <= channels; ++c)
        l.m_AuxFunctionItem.push_back("VLOSS CH-" + twoDigits(c));
    // Its position is 7 + channels, and the entry for channel c comes c places later. With 16
    // channels "ALARM CH-ALL" is at 23 and "ALARM CH-01" at 24; with 8 channels they are at 15 and
    // 16.
    l.m_AuxFunctionItem.push_back("ALARM CH-ALL");
    for (int c = 1; c <= channels; ++c)
        l.m_AuxFunctionItem.push_back("ALARM CH-" + twoDigits(c));

    l.m_ForcedDeletionItem = numbered("OFF", 100);
    // The zones are not sorted throughout: more named zones follow the Etc/GMT run, from
    // "Europe/Kaliningrad" on. Sorting the list would move entries to other positions.
    l.m_TimezoneItem = {
        "GMT", "America/Anchorage", "America/Chicago", "America/Dawson", "America/Denver", "America/Los_Angeles",
        "America/Mexico_City", "America/New_York", "America/Sao_Paulo", "America/Toronto", "America/Winnipeg",
        "Asia/Dubai", "Asia/Istanbul", "Asia/Seoul", "Asia/Tehran", "Asia/Tokyo", "Australia/Darwin",
        "Australia/Perth", "Australia/Sydney", "Europe/Amsterdam", "Europe/Athens", "Europe/Berlin",
        "Europe/Brussels", "Europe/Copenhagen", "Europe/Dublin", "Europe/Helsinki", "Europe/London",
        "Europe/Madrid", "Europe/Moscow", "Europe/Oslo", "Europe/Paris", "Europe/Prague", "Europe/Rome",
        "Europe/Stockholm", "Europe/Tallinn", "Europe/Vienna", "Europe/Warsaw", "Europe/Zurich",
        "Pacific/Auckland", "Pacific/Chatham", "Etc/GMT+14", "Etc/GMT+13", "Etc/GMT+12", "Etc/GMT+11",
        "Etc/GMT+10", "Etc/GMT+9", "Etc/GMT+8", "Etc/GMT+7", "Etc/GMT+6", "Etc/GMT+5", "Etc/GMT+4", "Etc/GMT+3",
        "Etc/GMT+2", "Etc/GMT+1", "Etc/GMT-1", "Etc/GMT-2", "Etc/GMT-3", "Etc/GMT-4", "Etc/GMT-5", "Etc/GMT-6",
        "Etc/GMT-7", "Etc/GMT-8", "Etc/GMT-9", "Etc/GMT-10", "Etc/GMT-11", "Etc/GMT-12", "Europe/Kaliningrad",
        "Europe/Samara", "Asia/Yekaterinburg", "Asia/Omsk", "Asia/Krasnoyarsk", "Asia/Irkutsk", "Asia/Yakutsk",
        "Asia/Vladivostok", "Asia/Magadan", "Asia/Kamchatka"};
    return l;
}

} // namespace falbrek
