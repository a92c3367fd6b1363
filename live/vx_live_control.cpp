/*
 * Runs the live picture engine: it loads the decoder modules, keeps a picture buffer and a frame
 * record per tile, and decodes H.264 or small-stream payloads. Channels below kLiveTileCount are
 * tiles; those above are playback panes, whose buffers come from the host. An H.264 decode leaves
 * its picture in the module, and fetchPicture copies it into the buffer or marks the fetch as
 * pending for settle to carry out later. A channel's lock guards its buffer and record, and is
 * taken before a pane's or the small decoder's lock.
 */
#include "live/vx_live_control.h"

#include <QFile>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "link/dvr_packet.h"
#include "link/record_services.h"
#include "live/ddraw_renderer.h"
#include "live/deinterlace.h"
#include "live/small_decoder.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace {

std::atomic<VXLiveControl*> g_engine{nullptr};

constexpr std::size_t kTileBytes = static_cast<std::size_t>(kTilePictureWidth) * kTilePictureHeight * 4;
constexpr std::size_t kIdleBytes = static_cast<std::size_t>(kIdleBufferWidth) * kIdleBufferHeight * 4;

const char* const kModuleNames[kDecoderModuleCount] = {
    "DEC_MODULE_1.DLL", "DEC_MODULE_2.DLL", "DEC_MODULE_3.DLL",
    "DEC_MODULE_4.DLL", "DEC_MODULE_5.DLL", "DEC_MODULE_6.DLL"};
constexpr int kProbeModule = 5;   // DEC_MODULE_6
const char* const kMarkerKeys[kMarkerTextCount] = {"MOTION", "SENSOR", "VIDEO_LOSS", "REC", "PTZ"};

// Four bytes per pixel. Sides of zero or less give 0, and the sides are widened first so that the
// product is not computed in int.
std::size_t pictureBytes(int w, int h) {
    return w > 0 && h > 0 ? static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4 : 0;
}

// Scale step of the scaled path for a tile or pane of this width.
int scaleStepForWidth(int width) {
    // The first bound the width reaches decides: 500 misses 720 and 640, reaches 480 and gives 3.
    // Step 0 does not come from here; DecodeH264Scaled uses it when a single tile is shown.
    if (width >= 720) return 1;
    if (width >= 640) return 2;
    if (width >= 480) return 3;
    if (width >= 320) return 4;
    if (width >= 240) return 5;
    return 6;
}

} // namespace

// ---- pictures ---------------------------------------------------------------

int IdlePictureResource(int logoType) {
    return logoType == 0 ? 214 : (logoType == 1 ? 223 : 225);
}

std::string IdlePictureFile(int resource) {
    return "res/Orvanta/" + std::to_string(resource) + ".bmp";
}

// ---- engine host ----------------------------------------------------------------

PictureBuffer* DetachedLiveEngineHost::PanePicture(int pane) {
    CPlaybackDlg* dlg = GetRecordWindows().playbackDlg.load();
    CPlaybackCameo* p = dlg ? dlg->Pane(pane) : nullptr;
    return p ? &p->Picture() : nullptr;
}

void DetachedLiveEngineHost::LockPane(int pane) {
    CPlaybackDlg* dlg = GetRecordWindows().playbackDlg.load();
    if (CPlaybackCameo* p = dlg ? dlg->Pane(pane) : nullptr)
        p->Lock();
}

void DetachedLiveEngineHost::UnlockPane(int pane) {
    CPlaybackDlg* dlg = GetRecordWindows().playbackDlg.load();
    if (CPlaybackCameo* p = dlg ? dlg->Pane(pane) : nullptr)
        p->Unlock();
}

// ---- small-stream decoder ----------------------------------------------------

SmallDecoderLock& SmallDecoderLock::Instance() {
    static SmallDecoderLock* lock = new SmallDecoderLock();   // lives as long as the process
    return *lock;
}

int SmallDecoderLock::Decode(const std::uint8_t* payload, int length, std::uint8_t* out, int channel,
                             int fullSize, int zero, int filterKind, int variant, int option7) {
    if (length <= 0)
        return -1;
    vx::CriticalSectionLock lk(lock_);
    // Set under the same lock as the decode that follows, so another thread cannot change the
    // channel's option 7 in between.
    SmallDecSetOption(channel, 7, option7);
    return SmallDecDecode(payload, length, out, channel, fullSize, zero, filterKind, variant);
}

// ---- engine ----------------------------------------------------------------

VXLiveControl::VXLiveControl() {
    for (int c = 0; c < kDecoderChannelCount; ++c) {
        moduleBrightness_[c] = VTX_NEUTRAL_BRIGHTNESS;
        moduleContrast_[c] = VTX_NEUTRAL_CONTRAST;
        decoderHandle_[c] = -1;
        // Tiles are spread over the first four modules by number, so tile 6 gets index 2, and the
        // panes share index 4. Index 5 is left to DecodeProbe.
        moduleIndex_[c] = c < kLiveTileCount ? c % 4 : 4;
        lastResult_[c] = 0;
        moduleWidth_[c] = moduleHeight_[c] = 0;
    }
    for (int t = 0; t < kLiveTileCount; ++t) {
        lastWidth_[t] = 0;
        lastHeight_[t] = 0;
    }
    g_engine = this;
}

// Threads end first, then the renderer and recorder go, and the module libraries come last,
// because the function pointers in modules_ lead into them. Freeing a library before the joins
// would take the code away from a running decode.
VXLiveControl::~VXLiveControl() {
    stopDisplay_.Set();
    if (display_.joinable())
        display_.join();
    // Nothing of the engine may go while its decode threads still draw.
    stopWorkers_ = true;
    // stopWorkers_ is set before these events, so a thread they wake can already see it.
    workersStop_.Set();
    for (vx::Event& e : tileWake_)
        e.Set();
    for (std::thread& t : decoders_)
        if (t.joinable())
            t.join();
    if (dispatcher_.joinable())
        dispatcher_.join();
    if (renderer_) {
        renderer_->Release();
        delete renderer_;
        renderer_ = nullptr;
    }
    delete recorder_;
    recorder_ = nullptr;
    VXLiveControl* self = this;
    // Clears the pointer only while it names this engine; a newer engine that has registered
    // itself stays current.
    g_engine.compare_exchange_strong(self, nullptr);
    for (Module& m : modules_)
        if (m.lib)
            vx::FreeLibrary(m.lib);
}

VXLiveControl* VXLiveControl::Current() { return g_engine.load(); }

// Null brings back the built-in host. The engine does not delete a host it was given, so that host
// must live as long as it is set.
void VXLiveControl::SetHost(LiveEngineHost* host) { host_ = host ? host : &defaultHost_; }

void VXLiveControl::SetDrawHost(LiveDrawHost* host) { drawHost_ = host ? host : &defaultDrawHost_; }

// Prepares the records and pictures first and starts the threads last. It returns 0 even without a
// renderer; that case shows in directDrawReady_ and makes UseDirectDraw return 0.
int VXLiveControl::Init() {
    // Marker texts.
    for (int i = 0; i < kMarkerTextCount; ++i) {
        std::memset(markerTexts_[i], 0, kMarkerTextSize);
        // Language texts are UTF-8: a long one loses whole characters.
        const std::string text = host_->LanguageText(kMarkerKeys[i]);
        // One byte stays free for the terminator, which the memset has already written.
        const std::string_view kept = dvr::CutUtf8(text, kMarkerTextSize - 1);
        std::memcpy(markerTexts_[i], kept.data(), kept.size());
    }
    // Renderer.
    directDrawReady_ = createRenderer() == 0 ? 1 : 0;
    // Small-stream decoder and the picture settings.
    {
        vx::CriticalSectionLock lk(SmallDecoderLock::Instance().Lock());
        SmallDecInit(kIdleBufferWidth, kIdleBufferHeight);
        for (int t = 0; t < kLiveTileCount; ++t) {
            SmallDecSetOption(t, 2, 0);
            SmallDecSetOption(t, 3, 0);
        }
    }
    for (int c = 0; c < kDecoderChannelCount; ++c) {
        moduleBrightness_[c] = VTX_NEUTRAL_BRIGHTNESS;
        moduleContrast_[c] = VTX_NEUTRAL_CONTRAST;
        lastResult_[c] = 0;
    }
    // The decoder modules and their decoders wait for the first connect or
    // the first picture (LoadDecoderModules): the start does without them.
    // Small-decoder output format.
    {
        vx::CriticalSectionLock lk(SmallDecoderLock::Instance().Lock());
        // The format is shared by the whole decoder, so setting it through channel 0 is enough.
        // Format 3 has the four bytes per pixel that pictureBytes counts with.
        SmallDecSetOption(0, 5, 3);
    }
    // Tile pictures: each buffer is made when its tile first needs it.
    for (int t = 0; t < kLiveTileCount; ++t) {
        vx::CriticalSectionLock lk(channelLocks_[t]);
        LiveFrame& f = current_[t];
        f = LiveFrame{};
        f.peerIndex = -1;
        f.camera = -1;
        f.playState = -1;
        f.width = kTilePictureWidth;
        f.height = kTilePictureHeight;
        f.length = 0;
    }
    // Blank and idle pictures.
    blank_.reset(new (std::nothrow) std::uint8_t[kIdleBytes]());
    idle_.reset(new (std::nothrow) std::uint8_t[kIdleBytes]());
    loadIdlePicture(readLogoType());
    idleFrame_ = LiveFrame{};
    idleFrame_.peerIndex = -1;
    idleFrame_.camera = -1;
    idleFrame_.playState = -1;
    idleFrame_.width = kIdlePictureWidth;
    idleFrame_.height = kIdlePictureHeight;
    idleFrame_.date = 0;
    idleFrame_.time = 0;
    // Live recorder and the engine's threads.
    startThreads();
    return 0;
}

// call_once makes concurrent first callers wait until loading is finished, so they do not see half
// the modules or handles. It is const because queries such as ModuleLoaded trigger it. A module
// missing at that time is not tried again.
void VXLiveControl::LoadDecoderModules() const {
    std::call_once(modulesOnce_, [this] { const_cast<VXLiveControl*>(this)->loadModules(); });
}

void VXLiveControl::loadModules() {
    // From the program folder.
    for (int i = 0; i < kDecoderModuleCount; ++i) {
        Module& m = modules_[i];
        m.lib = vx::LoadLibrary(kModuleNames[i]);
        // A missing library leaves its entry empty: decodes on its channels answer kModuleMissing,
        // and the remaining modules still load.
        if (!m.lib)
            continue;
        // Looked up once: the modules stay loaded for the engine's life.
        m.init = reinterpret_cast<int (*)(int)>(vx::GetProcAddress(m.lib, "VTX_Init_Decoder"));
        m.setBrightness = reinterpret_cast<int (*)(int, int, int)>(vx::GetProcAddress(m.lib, "VTX_SetBrightness"));
        m.setContrast = reinterpret_cast<int (*)(int, int, int)>(vx::GetProcAddress(m.lib, "VTX_SetContrast"));
        m.decode = reinterpret_cast<int (*)(const unsigned char*, int, unsigned char*, int, int, int)>(
            vx::GetProcAddress(m.lib, "VTX_DecodeH264_Split"));
        m.fetch = reinterpret_cast<int (*)(unsigned char*, int)>(vx::GetProcAddress(m.lib, "VTX_GetDecodeBuffer"));
        m.fetchRows = reinterpret_cast<int (*)(unsigned char*, int, int, int, int)>(
            vx::GetProcAddress(m.lib, "VTX_GetDecodeRows"));
    }
    InitDecoders();
}

void VXLiveControl::InitDecoders() {
    for (int c = 0; c < kDecoderChannelCount; ++c) {
        const Module& m = modules_[moduleIndex_[c]];
        // Each channel gets an instance of its own, so tiles that share a module keep separate
        // decoder handles; -1 marks a channel without one.
        decoderHandle_[c] = m.lib && m.init ? m.init(1) : -1;
    }
    // The probe module's instances are addressed by number (0, 1, ...).
    const Module& probe = modules_[kProbeModule];
    if (probe.lib && probe.init)
        for (int i = 0; i < kProbeInstanceCount; ++i)
            probe.init(1);
}

int VXLiveControl::readLogoType() {
    // Read as text and converted like atoi; missing reads as 0.
    std::string v = vx::RegGetString(vx::HKEY_LOCAL_MACHINE, "Software\\VELK_PRO", "LogoType", "");
    return std::atoi(v.c_str());
}

void VXLiveControl::loadIdlePicture(int logoType) {
    if (!idle_)
        return;
    std::string path = vx::paths::programFile(IdlePictureFile(IdlePictureResource(logoType)));
    QImage img;
    if (!img.load(QFile::decodeName(QByteArray::fromStdString(path))))
        return;   // no picture: the idle tiles stay black
    img = img.convertToFormat(QImage::Format_RGB32);
    // A larger bitmap is cut at the right and bottom; a smaller one sits in the top left corner
    // and the rest stays black.
    const int w = std::min(img.width(), kIdlePictureWidth);
    const int h = std::min(img.height(), kIdlePictureHeight);
    // The bitmap's rows, packed at its own width, as the idle frame says.
    for (int y = 0; y < h; ++y)
        std::memcpy(idle_.get() + static_cast<std::size_t>(y) * kIdlePictureWidth * 4, img.constScanLine(y),
                    static_cast<std::size_t>(w) * 4);
}

int VXLiveControl::createRenderer() {
    // Made even when there is no wall window; the -1 returned then becomes directDrawReady_ = 0 in
    // Init.
    if (!renderer_)
        renderer_ = new DDrawRenderer();
    // Without a wall window every tile is drawn on the GDI path.
    vx::DrawWindow* wall = drawHost_->WallWindow();
    if (!wall)
        return -1;
    const QSize size = wall->ClientSize();
    vx::CriticalSectionLock lk(renderer_->LockObject());
    return renderer_->Create(wall, size.width(), size.height(), kFrameSurfaceWidth, kFrameSurfaceHeight);
}

void VXLiveControl::startThreads() {
    // The live recorder, the 64 local-playback decode threads and the
    // dispatch thread start here too. The display thread is joined by the
    // destructor, so it never outlives the engine.
    if (!recorder_) {
        recorder_ = CLiveRecorder::Create();
        if (recorder_)
            recorder_->Init();
    }
    // Each decode thread is handed its tile; the thread start index only
    // records the last one started.
    if (!dispatcher_.joinable()) {
        // Set 100 ms into the past before the dispatch thread exists, so the time since the last
        // batch starts at 100 and not at 0.
        lastBatchDraw_ = vx::timeGetTime() - 100;
        for (int t = 0; t < kLiveTileCount; ++t) {
            threadStartIndex_ = t;
            // t is captured by value; by reference the threads would read the loop variable while
            // it changes.
            decoders_[t] = std::thread([this, t] { decodeThread(t); });
        }
    }
    if (!display_.joinable())
        display_ = std::thread([this] { displayThread(); });
    // Started after the decode threads, because a joinable dispatcher_ is the sign that they
    // exist. Without that test a repeated call would assign to running std::thread objects, which
    // ends the process.
    if (!dispatcher_.joinable())
        dispatcher_ = std::thread([this] { dispatchThread(); });
}

const char* VXLiveControl::MarkerText(int i) const {
    return i >= 0 && i < kMarkerTextCount ? markerTexts_[i] : "";
}

bool VXLiveControl::ModuleLoaded(int module) const {
    LoadDecoderModules();
    return module >= 0 && module < kDecoderModuleCount && modules_[module].lib != nullptr;
}

int VXLiveControl::ModuleIndexOf(int channel) const { return validChannel(channel) ? moduleIndex_[channel] : -1; }
int VXLiveControl::DecoderHandleOf(int channel) const {
    LoadDecoderModules();
    return validChannel(channel) ? decoderHandle_[channel] : -1;
}

void VXLiveControl::SetModuleBrightness(int channel, int value) {
    if (validChannel(channel))
        moduleBrightness_[channel] = value;
}
void VXLiveControl::SetModuleContrast(int channel, int value) {
    if (validChannel(channel))
        moduleContrast_[channel] = value;
}
int VXLiveControl::ModuleBrightness(int channel) const { return validChannel(channel) ? moduleBrightness_[channel].load() : 0; }
int VXLiveControl::ModuleContrast(int channel) const { return validChannel(channel) ? moduleContrast_[channel].load() : 0; }
int VXLiveControl::LastDecodeResult(int channel) const { return validChannel(channel) ? lastResult_[channel].load() : 0; }

void VXLiveControl::SetLastPictureSize(int tile, int width, int height) {
    if (tile < 0 || tile >= kLiveTileCount)
        return;
    lastWidth_[tile] = width;
    lastHeight_[tile] = height;
}
int VXLiveControl::LastPictureWidth(int tile) const { return lastWidth_[clampTile(tile)]; }
int VXLiveControl::LastPictureHeight(int tile) const { return lastHeight_[clampTile(tile)]; }

// Returns 1 when three things hold together: the renderer was created, the host does not ask for
// the GDI frame rate test, and useDirectDraw_ is 1.
int VXLiveControl::UseDirectDraw() const {
    return directDrawReady_ == 1 && !host_->FrameRateTestGdi() && useDirectDraw_ == 1 ? 1 : 0;
}

// The channel is not checked here, so callers test validChannel first. Null means that the
// channel's library did not load.
const VXLiveControl::Module* VXLiveControl::moduleOf(int channel) const {
    LoadDecoderModules();
    const Module& m = modules_[moduleIndex_[channel]];
    return m.lib ? &m : nullptr;
}

void VXLiveControl::applyPictureSettings(const Module& m, int channel) {
    if (m.setBrightness)
        m.setBrightness(0, moduleBrightness_[channel], decoderHandle_[channel]);
    if (m.setContrast)
        m.setContrast(0, moduleContrast_[channel], decoderHandle_[channel]);
}

// Makes the tile's block at first use. When memory runs out the buffer comes back without data, so
// code that writes into it must test Data().
PictureBuffer& VXLiveControl::tileBuffer(int tile) const {
    PictureBuffer& pb = tiles_[tile];
    if (!pb.Data())
        pb.Reallocate(kTilePictureWidth, kTilePictureHeight, kTileBytes);
    return pb;
}

// Carries out a fetch that fetchPicture put off. Call it with the channel's lock held, before the
// buffer is read and before a decode that would replace a picture still wanted. Pane channels
// return at once, since their fetches are not deferred.
void VXLiveControl::settle(int tile) const {
    if (tile < 0 || tile >= kLiveTileCount || !fetchPending_[tile])
        return;
    // Cleared first, so a picture that cannot be fetched is not tried again.
    fetchPending_[tile] = false;
    const Module& m = modules_[moduleIndex_[tile]];
    PictureBuffer& pb = tiles_[tile];
    const std::size_t bytes = pictureBytes(pendingWidth_[tile], pendingRows_[tile]);
    if (!m.lib || !m.fetchRows || !pb.Data() || bytes == 0 || bytes > pb.Capacity())
        return;
    // Bounded by the buffer: the module may hold another picture by now.
    m.fetchRows(pb.Data(), static_cast<int>(std::min<std::size_t>(pb.Capacity(), 0x7FFFFFFF)), decoderHandle_[tile],
                0, pendingRows_[tile]);
}

// Gives the channel's buffer the size width x height (cleared on a change)
// with room for what the module writes, and fetches the module's picture.
// Caller holds the channel's lock.
VXLiveControl::Fetch VXLiveControl::fetchPicture(const Module& m, int channel, int width, int height,
                                                 bool deinterlace480, bool defer) {
    if (!m.fetch)
        return Fetch::NoExport;
    if (width <= 0 || height <= 0)
        return Fetch::NoBuffer;
    // The module's picture can be larger than the size asked for, and the block must hold the
    // larger of the two. When DecodeH264Scaled asks for 704 x 465 of a 704 x 480 picture, that is
    // 1,351,680 bytes and not 1,309,440.
    const std::size_t moduleBytes = pictureBytes(moduleWidth_[channel], moduleHeight_[channel]);
    const std::size_t need = std::max(moduleBytes, pictureBytes(width, height));

    // A changed size clears the buffer; a block of the right size is kept.
    auto refit = [&](PictureBuffer& pb, std::size_t floor) {
        const std::size_t want = std::max(need, floor);
        if (pb.Data() && pb.Capacity() == want)
            return pb.Resize(width, height);
        return pb.Reallocate(width, height, want);
    };

    if (channel < kLiveTileCount) {
        PictureBuffer& pb = tiles_[channel];
        LiveFrame& cur = current_[channel];
        if (cur.width != width || cur.height != height || pb.Capacity() < need || !pb.Data()) {
            // Tiles keep at least their first size, which every small-stream
            // picture fits. When memory runs out the old buffer and size stay.
            if (!refit(pb, kTileBytes))
                return Fetch::NoBuffer;
            cur.width = width;
            cur.height = height;
            cur.length = 0;
        }
        // Deferring needs fetchRows, which settle calls, and is ruled out for deinterlacing, which
        // works on the pixels in the buffer.
        if (defer && m.fetchRows && !deinterlace480) {
            // Most pictures are only drawn: the drawing takes them from the
            // module, and the buffer gets them when something reads it.
            fetchPending_[channel] = true;
            pendingWidth_[channel] = width;
            pendingRows_[channel] = height;
            return Fetch::Done;
        }
        // A fetch left pending would later run over the picture copied here.
        fetchPending_[channel] = false;
        m.fetch(pb.Data(), decoderHandle_[channel]);
        if (deinterlace480 && height == 480)
            DeinterlaceFrame(pb.Data(), 0, width, height, 1);
        return Fetch::Done;
    }

    const int pane = channel - kLiveTileCount;
    PictureBuffer* pb = host_->PanePicture(pane);
    if (!pb)
        return Fetch::NoBuffer;
    // The pane stays locked over the size test, the refit and the fetch, so a reader taking the
    // same lock does not meet a half-changed buffer. A failed refit sets ok instead of returning,
    // because the unlock must still run.
    host_->LockPane(pane);
    bool ok = true;
    if (pb->Width() != width || pb->Height() != height || pb->Capacity() < need || !pb->Data())
        ok = refit(*pb, 0);
    if (ok) {
        m.fetch(pb->Data(), decoderHandle_[channel]);
        if (deinterlace480 && height == 480)
            DeinterlaceFrame(pb->Data(), 0, width, height, 1);
    }
    host_->UnlockPane(pane);
    return ok ? Fetch::Done : Fetch::NoBuffer;
}

// Mode 0 decodes and fetches, mode 1 only decodes, and mode 2 fetches the picture of the last good
// result again. A result codes the size as width x 1000 + height, 704480 for 704 x 480, or with a
// factor of 10,000 above 10,000,000. Results up to 100,000 carry no picture and are returned
// unchanged. The caller has checked the channel and holds its lock.
int VXLiveControl::decodeCore(const std::uint8_t* payload, int length, int channel, int mode) {
    const Module* m = moduleOf(channel);
    if (!m)
        return kModuleMissing;
    applyPictureSettings(*m, channel);
    int result;
    if (mode == 0 || mode == 1) {
        if (!m->decode)
            return -1;
        // A decode-only frame leaves the buffer's picture as it was.
        if (mode == 1)
            settle(channel);
        // This replaces the picture in the module, so in mode 1 a pending one was taken out just
        // before. Mode 0 skips that, since the new picture takes its place in the buffer.
        result = m->decode(payload, length, nullptr, decoderHandle_[channel], 0, 0);
        if (result <= 100000)
            return result;
        // Written after the test, so a failed decode leaves the last good result and size for mode
        // 2.
        lastResult_[channel] = result;
        ParsePictureSize(result, &moduleWidth_[channel], &moduleHeight_[channel]);
        if (mode == 1)
            return result;
    } else {
        result = lastResult_[channel];
        if (result <= 100000)
            return result;
    }
    int w = 0, h = 0;
    ParsePictureSize(result, &w, &h);
    switch (fetchPicture(*m, channel, w, h, false, mode == 0)) {
    case Fetch::Done: return result;
    case Fetch::NoExport: return -1;
    case Fetch::NoBuffer: return 0;
    }
    return result;
}

int VXLiveControl::DecodeH264Locked(const std::uint8_t* payload, int length, int channel, int frameType,
                                    int decodeOnly) {
    (void)frameType;
    if (!validChannel(channel))
        return -1;
    vx::CriticalSectionLock lk(channelLocks_[channel]);
    // A null payload wins over decodeOnly and asks for the last picture again.
    int mode = !payload ? 2 : (decodeOnly == 1 ? 1 : 0);
    return decodeCore(payload, length, channel, mode);
}

// Works like DecodeH264Locked, except that the module gets 2 as its fifth argument and the picture
// is fetched at once and deinterlaced when it has 480 rows.
int VXLiveControl::DecodeH264Frame(const std::uint8_t* payload, int length, int channel) {
    if (!validChannel(channel))
        return -1;
    vx::CriticalSectionLock lk(channelLocks_[channel]);
    const Module* m = moduleOf(channel);
    if (!m)
        return kModuleMissing;
    applyPictureSettings(*m, channel);
    int result;
    if (payload) {
        if (!m->decode)
            return -1;
        // If this decode yields no picture, the buffer still has the one before it.
        settle(channel);
        result = m->decode(payload, length, nullptr, decoderHandle_[channel], 2, 0);
        if (result <= 100000)
            return result;
        lastResult_[channel] = result;
        ParsePictureSize(result, &moduleWidth_[channel], &moduleHeight_[channel]);
    } else {
        result = lastResult_[channel];
        if (result <= 100000)
            return result;
    }
    int w = 0, h = 0;
    ParsePictureSize(result, &w, &h);
    switch (fetchPicture(*m, channel, w, h, true)) {
    case Fetch::Done: return result;
    case Fetch::NoExport: return -1;
    case Fetch::NoBuffer: return 0;
    }
    return result;
}

int VXLiveControl::DecodeH264Scaled(const std::uint8_t* payload, int length, int channel, int ignored) {
    (void)ignored;
    if (!validChannel(channel))
        return -1;
    int step = host_->SplitCount() == 1 ? 0 : scaleStepForWidth(host_->ChannelWidth(channel));
    const Module* m = moduleOf(channel);
    if (!m)
        return kModuleMissing;
    applyPictureSettings(*m, channel);
    if (!m->decode)
        return -1;
    {
        // The buffer takes the picture the decode replaces.
        vx::CriticalSectionLock lk(channelLocks_[channel]);
        settle(channel);
    }
    // The decode itself runs outside the decoder lock; the module keeps its
    // instances apart.
    int result = m->decode(payload, length, nullptr, decoderHandle_[channel], 2, step);
    if (result <= 100000)
        return result;
    int w = 0, h = 0;
    ParsePictureSize(result, &w, &h);
    // Leaves out the last 3 percent of the rows and rebuilds the result in the coding it came in:
    // 19201080 has 1080 rows, 1080 x 97 / 100 = 1047, so 19201047 is returned, and 704480 becomes
    // 704465.
    const int reduced = static_cast<int>(static_cast<long long>(h) * 97 / 100);
    const int code = result > 10000000 ? w * 10000 + reduced : w * 1000 + reduced;

    // Readers take the channel's lock, so the buffer changes only under it.
    vx::CriticalSectionLock lk(channelLocks_[channel]);
    // The full height and not the reduced one, because fetchPicture sizes the block by it.
    moduleWidth_[channel] = w;
    moduleHeight_[channel] = h;
    switch (fetchPicture(*m, channel, w, reduced, false)) {
    case Fetch::Done: return code;
    case Fetch::NoExport: return -1;
    case Fetch::NoBuffer: return 0;
    }
    return code;
}

// Works apart from the channels: the picture goes straight to out, without a channel lock, picture
// settings or an engine buffer. The caller provides the room and passes an instance number from 0
// to kProbeInstanceCount - 1, as opened by InitDecoders.
int VXLiveControl::DecodeProbe(const std::uint8_t* payload, int length, std::uint8_t* out, int instance) {
    LoadDecoderModules();
    const Module& m = modules_[kProbeModule];
    if (!m.lib)
        return kModuleMissing;
    if (!m.decode)
        return -1;
    return m.decode(payload, length, out, instance, 0, 2);
}

// The picture's size is known only after the decode, so there must be room for the largest one
// beforehand: 672 x 544 x 4 = 1,462,272 bytes. A block that is large enough is kept. Call with the
// channel's lock held.
bool VXLiveControl::roomForSmallPicture(int tile) {
    PictureBuffer& pb = tileBuffer(tile);
    return (pb.Data() && pb.Capacity() >= kSmallDecMaxOutputBytes) ||
           pb.Reallocate(pb.Width(), pb.Height(), std::max(kSmallDecMaxOutputBytes, kTileBytes));
}

// Decodes the payload held in the tile's record, which SetCameoFrame stores. Nothing is reported
// to the caller.
void VXLiveControl::DecodeSmallFrame(int tile) {
    if (tile < 0 || tile >= kLiveTileCount)
        return;
    int filter = 0, variant = 0, option7 = 0;
    if (!host_->SmallDecodeParams(tile, &filter, &variant, &option7))
        return;
    vx::CriticalSectionLock lk(channelLocks_[tile]);
    LiveFrame& cur = current_[tile];
    const int fullSize = host_->SplitCount() == 1 && cur.fullSizeHint > 0 ? 1 : 0;
    // The record's length may be more than the payload holds, so the smaller number is used.
    const int length = std::min<int>(cur.length, static_cast<int>(cur.payload.size()));
    if (!roomForSmallPicture(tile))
        return;
    // The buffer is about to take a small-stream picture; a later settle would put the module's
    // older one over it.
    fetchPending_[tile] = false;
    const int result = SmallDecoderLock::Instance().Decode(cur.payload.data(), length, tiles_[tile].Data(), tile,
                                                           fullSize, 0, filter, variant, option7);
    // A decode without a picture (999 included: the size stays) or one the
    // buffer cannot hold leaves the size of the picture shown before.
    int w = 0, h = 0;
    if (!ParsePictureSize(result, &w, &h) || pictureBytes(w, h) > tiles_[tile].Capacity())
        return;
    cur.width = w;
    cur.height = h;
}

// Decodes the caller's payload into the tile's buffer and returns the decoder's result as it is.
// The tile's record keeps its size and payload, so the new size has to be read from the result.
int VXLiveControl::DecodeSmallInto(int tile, const std::uint8_t* payload, int length, int fullSize, int filter,
                                   int variant, int option7) {
    if (tile < 0 || tile >= kLiveTileCount)
        return -1;
    vx::CriticalSectionLock lk(channelLocks_[tile]);
    if (!roomForSmallPicture(tile))
        return -1;
    fetchPending_[tile] = false;
    return SmallDecoderLock::Instance().Decode(payload, length, tiles_[tile].Data(), tile, fullSize, 0, filter,
                                               variant, option7);
}

void VXLiveControl::SetCameoFrame(int tile, const LiveFrame* frame) {
    if (tile < 0 || tile >= kLiveTileCount)
        return;
    vx::CriticalSectionLock lk(channelLocks_[tile]);
    LiveFrame& cur = current_[tile];
    if (frame) {
        tileBuffer(tile);
        cur = *frame;
        // The record's size is that of the picture drawing reads from the
        // buffer; never more than the buffer holds.
        if (pictureBytes(cur.width, cur.height) > tiles_[tile].Capacity() || cur.width < 0 || cur.height < 0) {
            // A 1280 x 720 record needs 3,686,400 bytes; with a smaller block the buffer's own
            // size is taken. Negative sides are tested separately because pictureBytes turns them
            // into 0.
            cur.width = tiles_[tile].Width();
            cur.height = tiles_[tile].Height();
        }
        return;
    }
    // Without a frame the record goes back to idle; the pixels in the buffer are not touched.
    cur.peerIndex = -1;
    cur.camera = -1;
    cur.playState = -1;
    cur.length = 0;
    cur.payload.clear();
    cur.width = kIdlePictureWidth;
    cur.height = kIdlePictureHeight;
}

void VXLiveControl::ClearFrameBuffer(int tile) {
    if (tile < 0 || tile >= kLiveTileCount)
        return;
    vx::CriticalSectionLock lk(channelLocks_[tile]);
    LiveFrame& cur = current_[tile];
    // Otherwise a later settle would bring the old picture back into the cleared buffer.
    fetchPending_[tile] = false;
    if (cur.width > 0 && cur.height > 0 && tiles_[tile].Data())
        std::memset(tiles_[tile].Data(), 0, std::min(pictureBytes(cur.width, cur.height), tiles_[tile].Capacity()));
    if (host_->TileVisible(tile)) {
        cur.length = 0;
        // With 0 here, a decode call with a null payload returns 0 and does not fetch the old
        // picture again.
        lastResult_[tile] = 0;
    }
}

std::uint8_t* VXLiveControl::GetFrameBuffer(int channel) {
    if (channel >= 0 && channel < kLiveTileCount) {
        // The lock ends with the call, so the pointer is good only until the tile's block is next
        // replaced.
        vx::CriticalSectionLock lk(channelLocks_[channel]);
        return settledBuffer(channel).Data();
    }
    if (channel >= kLiveTileCount && channel < kDecoderChannelCount) {
        // A pane's pointer comes from the host without a lock, and is null when the host has no
        // such pane.
        PictureBuffer* pb = host_->PanePicture(channel - kLiveTileCount);
        return pb ? pb->Data() : nullptr;
    }
    return nullptr;
}
