// Installs the live-audio receiver as the connection manager's audio side in
// every program that links this library (the link option on vx_audio names
// the anchor, so the linker always keeps this file).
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
