#pragma once
// The fixed vocabulary of the main window's lists. The position of an item
// is the code the pages store and the text report reads back, so the order
// is part of the settings file and the recorder's parameter image.
#include <string>
#include <vector>

namespace falbrek {

struct SetupState;

using ItemList = std::vector<std::string>;

struct ChoiceLists {
    ItemList m_FTPImageItem;
    ItemList m_EmailSendItem;
    ItemList m_ChannelLabels;      // "CH  1" .. for positions 0..n
    ItemList m_PTZModelItem;
    ItemList m_BaudRateItem;
    ItemList m_SequenceTimeItem;
    ItemList m_SpotItem;
    ItemList m_QualityItem;
    ItemList m_RecordModeItem;
    ItemList m_ChannelLinkItem;    // channels, "NONE" at position C
    ItemList m_ChannelItem;        // channels, "ALL" at position C
    ItemList m_SensorItem;         // sensors, "ALL" at position C
    ItemList m_EventPopdownItem;
    ItemList m_RelayTimeItem;
    ItemList m_PostAlarmRecordItem;
    ItemList m_StartPointItem;
    ItemList m_NetworkTypeItem;
    ItemList m_BandwidthItem;
    ItemList m_VGAItem;
    ItemList m_MatrixStartItem;
    ItemList m_NetworkAccessItem;
    ItemList m_AutoKeyLockItem;
    ItemList m_DateFormatItem;
    ItemList m_LanguageItem;
    ItemList m_AuxActiveItem;
    ItemList m_AuxFunctionItem;
    ItemList m_ForcedDeletionItem;
    ItemList m_TimezoneItem;
    // The captions of both rows of resolution options.
    ItemList ResolutionCaptions;
};

// "CH " and "Sensor " followed by the number with its sign blank: "CH  1".
std::string ChannelLabel(int number);
std::string SensorLabel(int number);

// Every list for the target's model code, highest channel and video type.
ChoiceLists BuildChoiceLists(const SetupState& s);

} // namespace falbrek
