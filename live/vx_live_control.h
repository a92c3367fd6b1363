#pragma once
// The live client's decode and display engine: decoder bindings of the 64
// tiles (channels 0-63) and the 16 playback panes (channels 64-79), the
// tiles' picture buffers and current frames, the blank and idle pictures,
// and the engine's locks.
//
// Locks, in the order they are taken (never the other way round): the
// decoder lock (whole-wall passes), a channel's lock (its decoder instance,
// picture buffer, current frame and drawing cache), a playback pane's busy
// flag, the renderer lock (the renderer's surfaces). Channels decode,
// convert and compose in parallel; only the copy into the back buffer is
// shared.
#include <QFont>
#include <QFontMetrics>
#include <QStaticText>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/live_frame.h"
#include "link/live_sinks.h"
#include "link/picture_buffer.h"
#include "live/live_draw.h"
#include "platform/decmodule/dec_module.h"
#include "platform/dynlib.h"
#include "platform/sync.h"

class DDrawRenderer;
class CLiveRecorder;
class QPainter;
class QRect;
class QImage;

constexpr int kDecoderModuleCount = 6;
constexpr int kProbeInstanceCount = 16;
constexpr int kModuleMissing = -999;
constexpr int kTilePictureWidth = 720;
constexpr int kTilePictureHeight = 576;
constexpr int kIdleBufferWidth = 480;
constexpr int kIdleBufferHeight = 272;
constexpr int kIdlePictureWidth = 336;
constexpr int kIdlePictureHeight = 224;
constexpr int kMarkerTextCount = 5;   // MOTION, SENSOR, VIDEO_LOSS, REC, PTZ
constexpr int kMarkerTextSize = 32;
constexpr int kFrameSurfaceWidth = 1920;
constexpr int kFrameSurfaceHeight = 1080;

// The idle picture's bitmap resource for a LogoType value, and its file in
// the program folder.
int IdlePictureResource(int logoType);
std::string IdlePictureFile(int resource);

// What the engine needs of the windows around it: the video wall, the
// playback window's panes, the language table and the test switches. The
// main window installs its own; without one the engine sees a 16-tile wall
// of unknown tile widths and no playback panes.
class LiveEngineHost {
public:
    virtual ~LiveEngineHost() = default;
    virtual int SplitCount() = 0;              // tiles the wall shows
    virtual int ChannelWidth(int /*channel*/) = 0;   // tile or pane rectangle width
    virtual bool TileVisible(int /*tile*/) = 0;
    virtual bool FrameRateTestGdi() = 0;    // "FRATE_TEST2" / "FRATE_TEST3"
    virtual std::string LanguageText(const char* key) = 0;
    // The picture of playback pane 0-15 (null: none), guarded by its busy flag.
    // The default reaches the panes of the playback window registered in
    // RecordWindows (none: no panes).
    virtual PictureBuffer* PanePicture(int pane) = 0;
    virtual void LockPane(int pane) = 0;
    virtual void UnlockPane(int pane) = 0;
    // For a tile that shows a recorder: its filter setting and the
    // connection's codec values (decode variant; option 7 for the camera).
    virtual bool SmallDecodeParams(int /*tile*/, int* /*filter*/, int* /*variant*/, int* /*option7*/) = 0;
    // The tile's waiting-for-key-frame mark (its live small stream was asked
    // for again); recorded small-stream frames wait for a key frame while it
    // is set, and the key frame clears it.
    virtual bool WaitsForKeyFrame(int /*tile*/) = 0;
    virtual void ClearKeyFrameWait(int /*tile*/) = 0;
};

// The answers while no window is attached (before the main window installs
// its host, after it leaves, and in programs of one unit without windows).
class DetachedLiveEngineHost : public LiveEngineHost {
public:
    int SplitCount() { return 16; }
    int ChannelWidth(int /*channel*/) override { return 0; }
    bool TileVisible(int /*tile*/) override { return true; }
    bool FrameRateTestGdi() override { return false; }
    std::string LanguageText(const char* key) override { return key; }
    PictureBuffer* PanePicture(int pane) override;
    void LockPane(int pane) override;
    void UnlockPane(int pane) override;
    bool SmallDecodeParams(int /*tile*/, int* /*filter*/, int* /*variant*/, int* /*option7*/) override {
        return false;
    }
    bool WaitsForKeyFrame(int /*tile*/) override { return false; }
    void ClearKeyFrameWait(int /*tile*/) override {}
};

// Serialises every call into the small-stream decoder.
class SmallDecoderLock {
public:
    static SmallDecoderLock& Instance();
    virtual ~SmallDecoderLock() = default;
    int Decode(const std::uint8_t* payload, int length, std::uint8_t* out, int channel, int fullSize,
               int zero, int filterKind, int variant, int option7);
    vx::CriticalSection& Lock() { return lock_; }

private:
    SmallDecoderLock() = default;
    vx::CriticalSection lock_;
};

using LiveFrameList = std::list<std::unique_ptr<LiveFrame>>;

// The connections reach the engine through LiveFrameSink; its operations
// are the engine's own below, and the wall's answers forwarded to the hosts.
class VXLiveControl final : public LiveFrameSink {
public:
    VXLiveControl();
    virtual ~VXLiveControl();
    VXLiveControl(const VXLiveControl&) = delete;
    VXLiveControl& operator=(const VXLiveControl&) = delete;

    // The one engine, for its own threads (null before construction).
    static VXLiveControl* Current();

    // Before Init; the host must outlive the engine. Null: the default host.
    void SetHost(LiveEngineHost* host);
    LiveEngineHost& Host() const { return *host_; }
    // Before Init, likewise: the wall, items and settings drawing reads.
    void SetDrawHost(LiveDrawHost* host);
    LiveDrawHost& DrawHost() const { return *drawHost_; }
    bool TileCameo(int tile, CameoDrawInfo* out) { return drawHost_->GetCameo(tile, out); }
    bool TileSmallDecodeParams(int tile, int* filter, int* variant, int* option7) {
        return host_->SmallDecodeParams(tile, filter, variant, option7);
    }
    int SplitMode() { return drawHost_->SplitMode(); }
    int SplitCount() { return host_->SplitCount(); }
    int DateType() { return drawHost_->DateType(); }
    bool FrameRateTest() { return drawHost_->FrameRateTest(); }

    int Init();
    void InitDecoders();
    // Loads the decoder modules and makes their decoders, once; the first
    // connect calls it, and every decoding road before it needs them.
    void LoadDecoderModules() const override;

    // Recorded video for the tiles, from the search views' threads: queued
    // centrally, released to the tile that shows it when due (every 33 ms),
    // decoded and drawn by the tile queues' decode threads. source: a
    // recorder's peer index or kPcSource; codec 0 small-stream, 1 scaled
    // H.264, 2 H.264; playState 0-8 a playing recording, 99 a time without
    // data (no payload), -1 live; secondState: the view's frame interval.
    void PushLiveData(int source, int channel, const std::uint8_t* payload, int length, int frameType, int keyId,
                      int fullSizeHint, int ignored, int date, int time, int codec, int decodeOnly, int playState,
                      int secondState);
    // The lowest tile whose live connection and camera match (in use or
    // not), and the lowest tile in playback mode that plays the source's
    // channel; -1 when none.
    int FindLiveCameo(int peer, int camera) const;
    int FindPlaybackCameo(int source, int channel) const;

    // Decode paths; each returns a picture size code, 100,000 or less for no
    // picture, kModuleMissing when the channel's module did not load, or -1
    // (no fetch export, bad channel).
    int DecodeH264Locked(const std::uint8_t* payload, int length, int channel, int frameType, int decodeOnly);
    int DecodeH264Frame(const std::uint8_t* payload, int length, int channel);
    int DecodeH264Scaled(const std::uint8_t* payload, int length, int channel, int ignored);
    int DecodeProbe(const std::uint8_t* payload, int length, std::uint8_t* out, int instance);
    void DecodeSmallFrame(int tile);

    void SetCameoFrame(int tile, const LiveFrame* frame);
    void ClearFrameBuffer(int tile);
    std::uint8_t* GetFrameBuffer(int channel);
    int UseDirectDraw() const;

    DDrawRenderer* GetRenderer() const { return renderer_; }
    CLiveRecorder* GetRecorder() const { return recorder_; }
    vx::CriticalSection& GetPendingLock() { return pendingLock_; }
    vx::CriticalSection& GetDecoderLock() { return decoderLock_; }
    // Guards one channel (0-79): its decoder instance, picture buffer and
    // current frame. Taken after the decoder lock, before the renderer lock.
    vx::CriticalSection& GetTileLock(int channel) const {
        return channelLocks_[validChannel(channel) ? channel : 0];
    }
    // A small-stream frame into the tile's picture buffer, under the tile's
    // lock; the small decoder's result, -1 when the buffer cannot be made.
    int DecodeSmallInto(int tile, const std::uint8_t* payload, int length, int fullSize, int filter, int variant,
                        int option7);
    LiveFrameList& GetTileQueue(int tile) { return tileQueues_[clampTile(tile)]; }
    LiveFrameList& GetPendingList() { return pending_; }
    void MarkThreadsEnded() { threadsEnded_ = 1; }
    int ThreadsEnded() const { return threadsEnded_; }
    void Nop() {}

    // Per-channel values other parts set.
    void SetModuleBrightness(int channel, int value);
    void SetModuleContrast(int channel, int value);
    int ModuleBrightness(int channel) const;
    int ModuleContrast(int channel) const;
    int LastDecodeResult(int channel) const;
    void SetLastPictureSize(int tile, int width, int height);
    int LastPictureWidth(int tile) const;
    int LastPictureHeight(int tile) const;
    void SetUseDirectDrawChoice(int on) { useDirectDraw_ = on; }
    int UseDirectDrawChoice() const { return useDirectDraw_; }
    int DirectDrawReady() const { return directDrawReady_; }
    int ThreadStartIndex() const { return threadStartIndex_; }

    // Bindings.
    bool ModuleLoaded(int module) const;   // 0-5
    int ModuleIndexOf(int channel) const;
    int DecoderHandleOf(int channel) const;

    // Drawing. A null frame and picture draw the tile's current frame from
    // its picture buffer; pictureBytes bounds what is read of `picture`.
    // Takes the decoder lock, and the renderer lock on the DirectDraw path.
    void DrawCameo(int tile, LiveFrame* frame, const std::uint8_t* picture, std::size_t pictureBytes,
                   int directDraw);
    void RedrawAll();
    void DrawCameoList(const std::vector<int>& tiles);
    void DrawCameoAt(int tile);
    // Frame, markers and texts of a tile drawn at `rect` of the painter.
    void DrawOsd(int tile, QPainter& dc, const QRect& rect, const LiveFrame& frame, const CameraDrawInfo* camera,
                 const ServerDrawInfo* server = nullptr);
    // The text in black one pixel down and right, then in the colour;
    // align takes the osd:: values.
    static void DrawShadowText(QPainter& dc, int x, int y, vx::COLORREF colour, const QString& text, int align = 0);
    // Above 0 while a whole-wall pass is drawn on the DirectDraw path. A
    // single tile holds no present back: a present leaves out the place of
    // a tile being composed.
    int DrawingInProgress() const { return drawingInProgress_; }
    // Set while the renderer moves to another window: channel threads draw
    // nothing meanwhile (the UI thread still may).
    void SetDrawingBusy(int busy) { drawingBusy_ = busy; }
    int DrawingBusy() const { return drawingBusy_.load(); }

    // Pictures; read them under the tile's lock. A tile's buffer is made
    // when it is first asked for.
    const LiveFrame& CameoFrame(int tile) const { return current_[clampTile(tile)]; }
    const PictureBuffer& TilePicture(int tile) const { return settledBuffer(clampTile(tile)); }
    const std::uint8_t* BlankPicture() const { return blank_.get(); }
    const std::uint8_t* IdlePicture() const { return idle_.get(); }
    const LiveFrame& IdleFrame() const { return idleFrame_; }
    const char* MarkerText(int i) const;

private:
    struct Module {
        vx::HMODULE lib = nullptr;
        int (*init)(int) = nullptr;
        int (*setBrightness)(int, int, int) = nullptr;
        int (*setContrast)(int, int, int) = nullptr;
        int (*decode)(const unsigned char*, int, unsigned char*, int, int, int) = nullptr;
        int (*fetch)(unsigned char*, int) = nullptr;
        // Optional: rows of the picture a fetch writes, a few at a time.
        int (*fetchRows)(unsigned char*, int, int, int, int) = nullptr;
    };
    enum class Fetch { Done, NoBuffer, NoExport };

    static int clampTile(int tile) { return tile < 0 ? 0 : (tile >= kLiveTileCount ? kLiveTileCount - 1 : tile); }
    static bool validChannel(int channel) { return channel >= 0 && channel < kDecoderChannelCount; }
    const Module* moduleOf(int channel) const;
    void applyPictureSettings(const Module& m, int channel);
    int decodeCore(const std::uint8_t* payload, int length, int channel, int mode);
    Fetch fetchPicture(const Module& m, int channel, int width, int height, bool deinterlace480,
                       bool defer = false);
    // A tile whose module holds a picture its buffer does not have yet
    // fetches it now; tile lock held.
    void settle(int tile) const;
    // The tile's picture part `src` stretched over canvas straight from its
    // module, band by band; false when the module cannot give it (the
    // buffer is then settled). Tile lock held.
    bool stretchFromModule(int tile, int w, const QRect& src, QImage& canvas, bool pastCaches);
    int readLogoType();
    void loadIdlePicture(int logoType);
    int createRenderer();
    void startThreads();
    void displayThread();
    // Recorded video (vx_live_playback.cpp).
    class PlaybackDecoder;
    void dispatchThread();
    void dispatchFrames();
    void decodeThread(int tile);
    int audioDelayMs(const LiveFrame& frame) const;
    // The small decoder writes before it reports the size: the tile's buffer
    // must hold the largest picture it can produce. Decoder lock held.
    bool roomForSmallPicture(int tile);
    void drawRecord(int tile, int inUse, int directDraw);
    template <typename Draw>
    void passThenPresent(Draw& draw, int dd);
    // The tile's picture buffer, made at 720 x 576 on first use; tile lock held.
    PictureBuffer& tileBuffer(int tile) const;
    // The same, holding the tile's newest picture.
    PictureBuffer& settledBuffer(int tile) const {
        settle(tile);
        return tileBuffer(tile);
    }
    // What drawing keeps of a tile between frames (under the tile's lock):
    // its on-screen-text font and metrics for the last face and height.
    // A text of the on-screen text laid out once: most of them stay the
    // same from frame to frame.
    struct ShapedText {
        QString text;
        QStaticText shaped;
        // Characters beyond Latin-1 may come from a fallback font, whose line
        // height would move the laid-out baseline: such texts are drawn
        // directly.
        bool direct = false;
        int width = 0;
        unsigned pass = 0;   // the last draw that used it
    };
    struct DrawCache {
        QString face;
        int height = 0;
        QFont font;
        std::optional<QFontMetrics> metrics;
        double ascent = 0;   // exact, where the laid-out texts hang from
        // Laid-out texts hold the font engine of the thread that laid them
        // out, which only that thread may use: they belong to one thread.
        std::vector<ShapedText> texts;
        std::uint64_t textsThread = 0;
        unsigned pass = 0;
        const ShapedText& Shaped(const QString& text);
    };
    DrawCache& drawCache(int tile, const QString& face, int height);
    static void shadowTextShaped(QPainter& dc, DrawCache& cache, int x, int y, vx::COLORREF colour,
                                 const QString& text, int align);
    // A tile composed beside the back buffer and copied in 1:1 when the
    // back buffer is 32-bit; false: draw through the frame surface.
    bool composeAside(int tile, const std::uint8_t* pic, int w, int h, const QRect& src, const QRect& tileRect,
                      const LiveFrame& f, const CameoDrawInfo& cameo, const CameraDrawInfo* cam,
                      const ServerDrawInfo* srv);
    void drawOsd(int tile, QPainter& dc, const QRect& rect, const LiveFrame& frame, const CameoDrawInfo& cameo,
                 const CameraDrawInfo* camera, const ServerDrawInfo* server);

    int directDrawReady_ = 0;
    std::atomic<int> moduleBrightness_[kDecoderChannelCount];
    std::atomic<int> moduleContrast_[kDecoderChannelCount];
    int threadStartIndex_ = 0;
    std::atomic<int> lastWidth_[kLiveTileCount];
    std::atomic<int> lastHeight_[kLiveTileCount];
    void loadModules();
    mutable std::once_flag modulesOnce_;
    Module modules_[kDecoderModuleCount];
    int decoderHandle_[kDecoderChannelCount];
    int moduleIndex_[kDecoderChannelCount];
    std::atomic<int> lastResult_[kDecoderChannelCount];
    // What the module of each channel writes on a fetch: its last picture.
    int moduleWidth_[kDecoderChannelCount];
    int moduleHeight_[kDecoderChannelCount];
    LiveFrameList tileQueues_[kLiveTileCount];
    LiveFrameList pending_;
    mutable PictureBuffer tiles_[kLiveTileCount];
    // Decoded pictures are fetched into a tile's buffer when something
    // reads it; drawing takes them from the module straight into the tile.
    // Set while the module holds a picture of `pendingWidth_` x
    // `pendingRows_` that the buffer lacks (under the tile's lock).
    mutable bool fetchPending_[kLiveTileCount] = {};
    int pendingWidth_[kLiveTileCount] = {};
    int pendingRows_[kLiveTileCount] = {};
    mutable vx::CriticalSection channelLocks_[kDecoderChannelCount];
    std::unique_ptr<DrawCache> drawCaches_[kLiveTileCount];
    LiveFrame current_[kLiveTileCount];
    std::unique_ptr<std::uint8_t[]> blank_;
    std::unique_ptr<std::uint8_t[]> idle_;
    LiveFrame idleFrame_;
    vx::CriticalSection pendingLock_;
    mutable vx::CriticalSection decoderLock_;
    DDrawRenderer* renderer_ = nullptr;
    CLiveRecorder* recorder_ = nullptr;
    std::atomic<int> useDirectDraw_{1};
    std::atomic<int> threadsEnded_{0};
    std::atomic<int> drawingBusy_{0};
    char markerTexts_[kMarkerTextCount][kMarkerTextSize] = {};

    DetachedLiveEngineHost defaultHost_;
    LiveEngineHost* host_ = &defaultHost_;
    DetachedLiveDrawHost defaultDrawHost_;
    LiveDrawHost* drawHost_ = &defaultDrawHost_;
    std::atomic<int> drawingInProgress_{0};
    vx::Event stopDisplay_{true, false};
    std::thread display_;
    // Recorded video: the tile queues' decode threads and the dispatch
    // thread. They end when the main window closes (the first decode thread
    // that ran reports it through Threads ended) or when the engine goes.
    std::atomic<bool> stopWorkers_{false};
    vx::Event workersStop_{true, false};
    std::thread decoders_[kLiveTileCount];
    // Set when a frame lands in the tile's queue; its idle decode thread
    // waits on it.
    vx::Event tileWake_[kLiveTileCount];
    std::thread dispatcher_;
    std::atomic<std::uint32_t> lastBatchDraw_{0};
};
