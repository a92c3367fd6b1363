// Installs the live-audio receiver as the connection manager's audio side. A
// program that links vx_live_media keeps this file (its link option names
// the anchor).
#include "audio/live_audio.h"
#include "link/live_sinks.h"

namespace {

LiveAudioParts makeLiveAudio() {
    auto* receiver = new CLiveAudio();
    receiver->Init();
    return {receiver, receiver};
}

const bool g_installed = (SetLiveAudioMaker(makeLiveAudio), true);

} // namespace

extern "C" const bool vx_audio_maker_anchor = g_installed;
