// Installs the live engine as the connection manager's video side in every
// program that links this library (the link option on vx_live names the
// anchor, so the linker always keeps this file).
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
