#pragma once
// The player's decode and display engine, VXLiveControl.
//
// LEAST BODY until the engine is built: it binds its decoder (the optional
// DEC_SMALL module by path, else the H.264 kit from the work folder, else
// the kit by its plain name in the program folder) and runs a decode thread
// that only waits for the main window's closing flag. Decoding and drawing
// are not here yet; RedrawAll does nothing.
#include <atomic>
#include <string>
#include <thread>

#include "live/ddraw_renderer.h"
#include "platform/dynlib.h"

namespace player {

class VXLiveControlBase {
public:
    virtual ~VXLiveControlBase() = default;
};

class VXLiveControl : public VXLiveControlBase {
public:
    // Where the engine finds its decoder and when its threads end; the main
    // window owns all three.
    struct Binding {
        std::string* decoderModulePath = nullptr;
        int* decoderModuleInUse = nullptr;
        const std::atomic<int>* closing = nullptr;
    };

    VXLiveControl() = default;
    ~VXLiveControl() override;
    VXLiveControl(const VXLiveControl&) = delete;
    VXLiveControl& operator=(const VXLiveControl&) = delete;

    void Init(const Binding& binding);
    // Frees the kit, unless the decode thread still runs: then it stays
    // loaded for the thread's sake.
    void Unload();
    void RedrawAll();

    // The renderer on the wall's window, frames up to 1920 x 1080.
    int InitRenderer(vx::DrawWindow* wall, int width, int height);
    DDrawRenderer* GetRenderer() { return &m_renderer; }

    bool IsDecodeThreadEnded() const { return m_decodeThreadEnded.load() != 0; }
    // The library bound (kit or module), or null.
    vx::HMODULE Kit() const { return m_kit; }
    vx::HMODULE DecoderModule() const { return m_module; }

private:
    void decodeThread();

    DDrawRenderer m_renderer;
    Binding m_binding;
    vx::HMODULE m_kit = nullptr;
    vx::HMODULE m_module = nullptr;
    std::atomic<int> m_decodeThreadEnded{0};
    std::atomic<bool> m_stop{false};   // the engine goes: its thread ends at once
    std::thread m_decode;
};

} // namespace player
