/*
 * Holds the player's texts as lines of KEY=Text and looks them up by key. Load cuts the one long
 * built-in string into m_lines, and GetText searches those lines from the top on each call. Load
 * has to run first: until then m_count is 0 and every key gives an empty text. There is no index,
 * so the cost of a lookup grows with the place of the key in the list.
 */
#include "player/language_text.h"

namespace player {

// Load relies on the form of this text. Each line needs its closing line feed, because a line is
// stored only when one is met, and a last line without it would be lost. The key must start the
// line, with no space before the equals sign. A second line with the same key would never be
// found.
const char* LanguageText::BuiltInText() {
    return "SYSTEM_FONT=Microsoft Sans Serif\n"
           "ALL_CHANNEL=All Channel\n"
           "ADJUST_CONTROL=Adjust Control\n"
           "AUDIO_CONTROL=Audio Control\n"
           "AUDIO_IN=Audio In\n"
           "AUDIO_OUT=Audio Out\n"
           "ADMIN_ACCOUNT=Admin Account\n"
           "ALL_CAMERA_VIEW=All Camera View\n"
           "BASE_GROUP=Base Group\n"
           "BRIGHTNESS=Brightness\n"
           "BUFFERING=Buffering...\n"
           "CANCEL=Cancel\n"
           "CLOSE=Close\n"
           "CAMEO=Cameo\n"
           "CUSTOM_VIEW=Custom View\n"
           "CAMERA_NAME=Camera Name\n"
           "CONNECT=Connect\n"
           "CONTRAST=Contrast\n"
           "CHANNEL=Channel\n"
           "CAMERA_INPUT=Camera Input\n"
           "CHANNEL_LIST=Channel List\n"
           "COMPLETE=Complete\n"
           "CAMERA=Camera\n"
           "DVR_NAME=DVR Name\n"
           "DATE=Date\n"
           "DISCONNECT=Disconnect\n"
           "DATE_TIME=Date and Time\n"
           "DIRECT=Direct\n"
           "EXIT=Exit\n"
           "EXIT_PROGRAM=Exit program\n"
           "EXIT_QUESTION=Are you sure exit?\n"
           "ERROR=Error\n"
           "END_TIME=End Time\n"
           "FREEZE=Freeze\n"
           "FRAME_RATE=Frame Rate\n"
           "FILTER=Filter\n"
           "FULL_SCREEN=Full Screen\n"
           "FAIL=Fail\n"
           "HOUR=Hour\n"
           "HIDE=Hide\n"
           "IP=IP\n"
           "ID=ID\n"
           "INVALID_PRINT_INFO=Invalid print info.\n"
           "INFORMATION=Information\n"
           "INFO_LOAD=Information Loading...\n"
           "LOSS=Loss\n"
           "LOG=Log\n"
           "LOAD_LOG=Load Log\n"
           "LOAD=Load\n"
           "MINIMIZE=Minimize\n"
           "MAX_CAMERA=Max Camera\n"
           "MAX_ALARM=Max Alarm\n"
           "MAX_AUDIO=Max Audio\n"
           "MINUTE=Minute\n"
           "MINI_PLAYER=Mini Player\n"
           "MONDAY=Monday\n"
           "MY_PC=My PC\n"
           "NOTIFY=Notify\n"
           "NO_AUDIO_DEVICE=Can not find audio device for play sound. Please check your audio device.\n"
           "NONE=None\n"
           "OK=OK\n"
           "OSD_SETUP=OSD Setup\n"
           "OPEN=Open\n"
           "OPTION_CONTROL=Option Control\n"
           "PB_ACCOUNT=Playback Account\n"
           "PRINT_SAVE=Print / Save\n"
           "PRINT=Print\n"
           "PAUSE=Pause\n"
           "PLAY=Play\n"
           "PREPARE=Prepare...\n"
           "PERCENT=Percent\n"
           "PLEASE_SELECT_CHANNEL=Please select channel\n"
           "PLEASE_SELECT_DAY_OF_WEEK=Please select day of week\n"
           "PLEASE_SELECT_SERVER=Please select DVR server from left combo box\n"
           "PLAY_CONTROL=Play Control\n"
           "PLEASE_WAIT=Please wait...\n"
           "RECORD=Record\n"
           "RECORD_START=Record Start\n"
           "RECORD_STOP=Record Stop\n"
           "REC=REC\n"
           "SERVER_NAME=Server Name\n"
           "SET_CURRENT_VIEW=Set Current View\n"
           "SENSOR=Sensor\n"
           "SEARCH_AUDIO=Search Audio\n"
           "SEQUENCING=Sequencing\n"
           "SEARCH=Search\n"
           "SEARCH_CONTROL=Search Control\n"
           "SELECT_ALL_CAMEO=Select All Cameo\n"
           "SAVE=Save\n"
           "STATUS=Status\n"
           "SAVE_LOG=Save Log\n"
           "SOUND=Sound\n"
           "SIZE=Size\n"
           "SECOND_LEFT=Second Left\n"
           "START=Start\n"
           "STOP=Stop\n"
           "START_TIME=Start Time\n"
           "SETUP=Setup\n"
           "SERVER=Server\n"
           "TIME=Time\n"
           "TIME_LIST=Time List\n"
           "TOTAL_DOWNLOAD_INFO=Total Download Info\n"
           "USE_DIRECTX=Use DirectX\n"
           "VIEW_SINGLE=View Single\n"
           "VIEW_MULTI=View Multi\n"
           "VIEW_LIVE=View Live\n"
           "WAIT=Wait\n"
           "ZOOM_IN=Zoom In\n"
           "ZOOM_OUT=Zoom Out\n";
}

void LanguageText::Load(std::string_view path) {
    (void)path;
    // Loading again starts over from the first slot; slots past the new count may keep old text
    // but are not searched.
    m_count = 0;
    std::string line;
    for (const char* p = BuiltInText(); *p; ++p) {
        // Carriage returns are dropped, so lines ended by CR LF would give the same texts.
        if (*p == '\r')
            continue;
        if (*p != '\n') {
            line += *p;
            continue;
        }
        // Lines past the 350th are dropped without notice.
        if (m_count < kMaxLines)
            m_lines[static_cast<std::size_t>(m_count++)] = std::move(line);
        // Needed after the move, which leaves the string valid but with unspecified content, and
        // also when the full table did not take the line.
        line.clear();
    }
}

std::string LanguageText::GetText(std::string_view key) const {
    // The equals sign is part of the match, so "LOAD" finds "LOAD=Load" and not "LOAD_LOG=Load
    // Log".
    const std::string prefix = std::string(key) + "=";
    for (int i = 0; i < m_count; ++i) {
        const std::string& line = m_lines[static_cast<std::size_t>(i)];
        // A line shorter than the prefix compares unequal, so the substring start is always within
        // the line. The text is cut to 259 bytes, which in a multi-byte encoding could fall inside
        // a character.
        if (line.compare(0, prefix.size(), prefix) == 0 && line.size() >= prefix.size())
            return line.substr(prefix.size(), kMaxText);
    }
    return {};
}

} // namespace player
