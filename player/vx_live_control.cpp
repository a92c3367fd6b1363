/*
 * Binds a decoder library, then runs a thread that waits for the closing flag and marks itself
 * ended. Unload frees the kit only after that mark, while the destructor stops the thread early
 * and joins it.
 */
#include "player/vx_live_control.h"

#include "platform/clock.h"
#include "player/trace.h"
#include "player/work_folder.h"

namespace player {

VXLiveControl::~VXLiveControl() {
    m_stop = true;
    if (m_decode.joinable())
        m_decode.join();
}

void VXLiveControl::Init(const Binding& binding) {
    m_binding = binding;
    int* inUse = binding.decoderModuleInUse;
    std::string* modulePath = binding.decoderModulePath;
    if (inUse && modulePath) {
        // The caller's in-use flag also carries the result: an empty path or a failed load clears
        // it, which leads on to the kit below.
        if (modulePath->empty())
            *inUse = 0;
        else if (!(m_module = vx::LoadLibrary(*modulePath)))
            *inUse = 0;
    }
    if (!inUse || *inUse == 0) {
        m_kit = vx::LoadLibraryFile(kKitFile);
        if (!m_kit)
            m_kit = vx::LoadLibrary("VTX_SDK_H264_Dec.dll");
    }
    Trace(std::string("kit ") + (m_kit ? "loaded" : m_module ? "module" : "none"));
    m_decode = std::thread([this] { decodeThread(); });
}

void VXLiveControl::decodeThread() {
    while (!m_stop && (!m_binding.closing || !m_binding.closing->load()))
        vx::Sleep(20);
    // The hold runs in steps of 20 ms, so 50 gives three sleeps, and m_stop cuts it short.
    for (unsigned held = 0, hold = DecodeHoldMsForTests(); held < hold && !m_stop; held += 20)
        vx::Sleep(20);
    m_decodeThreadEnded = 1;
}

void VXLiveControl::Unload() {
    if (!IsDecodeThreadEnded()) {
        Trace("unload kept the kit");
        return;
    }
    if (m_kit)
        vx::FreeLibrary(m_kit);
    m_kit = nullptr;
    Trace("unload freed the kit");
}

void VXLiveControl::RedrawAll() {}

int VXLiveControl::InitRenderer(vx::DrawWindow* wall, int width, int height) {
    return m_renderer.Create(wall, width, height, 1920, 1080);
}

} // namespace player
