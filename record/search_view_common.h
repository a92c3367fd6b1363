#pragma once
// Small helpers the search view's source files share: the recorder, the
// live engine and the audio player of the running client, the texts of the
// language table, and the day's "HHMMSS" times.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "audio/live_audio.h"
#include "link/net_manager.h"
#include "link/search_panel_host.h"
#include "link/vx_net_server.h"
#include "live/vx_live_control.h"

namespace searchview {

inline VXNetServer* serverOf(int peer) {
    NetManager* m = NetManager::Instance();
    return m && peer >= 0 ? m->FindServer(peer) : nullptr;
}

inline VXLiveControl* liveEngine() {
    NetManager* m = NetManager::Instance();
    return m ? m->GetLiveControl() : nullptr;
}

inline CLiveAudio* liveAudio() {
    NetManager* m = NetManager::Instance();
    return m ? m->GetLiveAudio() : nullptr;
}

inline std::string text(std::string_view key) {
    return GetSearchPanelHost().LanguageText(std::string(key).c_str());
}

inline std::string timeText(int second) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", second / 3600 % 100, second / 60 % 60, second % 60);
    return buf;
}

// The second of the day of an "HHMMSS" text; -1 when it is shorter.
inline int daySecond(const std::string& hhmmss) {
    if (hhmmss.size() < 6)
        return -1;
    return std::atoi(hhmmss.substr(0, 2).c_str()) * 3600 + std::atoi(hhmmss.substr(2, 2).c_str()) * 60 +
           std::atoi(hhmmss.substr(4, 2).c_str());
}

} // namespace searchview
