// Installs the live engine as the connection manager's video side. A
// program that links vx_live_media keeps this file (its link option names
// the anchor).
#include "link/live_sinks.h"
#include "live/vx_live_control.h"

namespace {

LiveVideoParts makeLiveVideo(LiveEngineHost* engineHost, LiveDrawHost* drawHost) {
    auto* engine = new VXLiveControl();
    engine->SetHost(engineHost);
    engine->SetDrawHost(drawHost);
    engine->Init();
    return {engine, engine};
}

const bool g_installed = (SetLiveVideoMaker(makeLiveVideo), true);

} // namespace

extern "C" const bool vx_live_maker_anchor = g_installed;
