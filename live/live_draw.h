#pragma once
// What the live drawing reads of the windows and items around the engine:
// the wall's tile records, the recorder connections with their tree items,
// the tiles' search views, the on-screen-text settings and the window that
// shows the tiles. The main window installs its own host; without one no
// tile has a rectangle and nothing is drawn. The host is asked from every
// thread that draws (channel threads, the display thread, the UI thread).
#include <QRect>
#include <QString>

#include <atomic>
#include <cstdint>

#include "link/live_sinks.h"
#include "platform/colorref.h"

namespace vx {
class DrawWindow;
}

// A recorder connection found by peer index, with its recorder item.
struct ServerDrawInfo {
    int deviceClass = 0;
    int modelCode = 0;
    bool webCgi = false;             // the web-CGI family
    std::uint32_t channelMask = 0;   // cameras of the login reply, bit n = camera n
    QString recorderName;
};

// The camera item (item type 3) under a recorder item.
struct CameraDrawInfo {
    QString name;
    bool hidden = false;       // the recorder item hides the camera
    bool hasVideo = true;      // no video loss
    bool stateFlag = false;
    bool hasAudio = false;
    bool audioOn = false;
    bool ptzEnabled = false;
    bool motion = false;
    bool sensor = false;
    bool videoLoss = false;
    int secondStreamRate = 0;  // frame-rate test values of the channel
    int frameCounter = 0;
};

// The tile's search view (search and playback of recordings).
struct SearchDrawInfo {
    bool searchMode = false;
    bool pendingRefresh = false;
    bool onRecorder = true;    // false: playing recordings of the PC
    int audioState = 0;        // 2 audio playing, 1 audio present
    bool dataError = false;
    QString recorderName;      // of recordings on the PC
    QString cameraName;
};

// The on-screen-text block of the client settings, in its order.
struct OsdSettings {
    int cameraName = 1;
    int recorderName = 1;
    int date = 1;
    int time = 1;
    int event = 1;
    int color = 16777215;      // Windows colour value, white
    int cameoNumber = 1;
    int baseNumber = 1;
    int sequenceTime = 0;

    // From the settings' block of nine ints.
    static OsdSettings FromBlock(const int* block);
};

class LiveDrawHost {
public:
    virtual ~LiveDrawHost() = default;
    virtual int SplitMode() = 0;
    // False: no such tile.
    virtual bool GetCameo(int /*tile*/, CameoDrawInfo* /*out*/) = 0;
    // The drawing moved a zoomed tile's pan back inside the picture.
    virtual void SetCameoPan(int /*tile*/, int /*x*/, int /*y*/) = 0;
    virtual bool FindServer(int /*peer*/, ServerDrawInfo* /*out*/) = 0;
    virtual bool FindCamera(int /*peer*/, int /*camera*/, CameraDrawInfo* /*out*/) = 0;
    virtual bool GetSearchView(int /*tile*/, SearchDrawInfo* /*out*/) = 0;
    virtual void RefreshSearchView(int /*tile*/) = 0;
    virtual OsdSettings Osd() = 0;
    virtual int DateType() = 0;
    virtual QString FontFace() = 0;
    virtual bool FrameRateTest() = 0;   // "FRATE_TEST"
    virtual bool IsClosing() = 0;
    // The window the GDI path draws into: the wall, or the full-screen
    // view while it is shown.
    virtual vx::DrawWindow* TargetWindow() = 0;
    // The wall's window, on which the renderer is made.
    virtual vx::DrawWindow* WallWindow() = 0;
};

// The answers while no window is attached (before the main window installs
// its host, after it leaves, and in programs of one unit without windows).
class DetachedLiveDrawHost : public LiveDrawHost {
public:
    int SplitMode() override { return 7; }
    bool GetCameo(int /*tile*/, CameoDrawInfo* /*out*/) override { return false; }
    void SetCameoPan(int /*tile*/, int /*x*/, int /*y*/) override {}
    bool FindServer(int /*peer*/, ServerDrawInfo* /*out*/) override { return false; }
    bool FindCamera(int /*peer*/, int /*camera*/, CameraDrawInfo* /*out*/) override { return false; }
    bool GetSearchView(int /*tile*/, SearchDrawInfo* /*out*/) override { return false; }
    void RefreshSearchView(int /*tile*/) override {}
    OsdSettings Osd() override { return {}; }
    int DateType() override;   // the registry value, read once
    QString FontFace() override { return QStringLiteral("Arial"); }
    bool FrameRateTest() override { return false; }
    bool IsClosing() override { return false; }
    vx::DrawWindow* TargetWindow() override { return nullptr; }
    vx::DrawWindow* WallWindow() override { return nullptr; }

private:
    std::atomic<int> dateType_{-1};
};

// Text alignment of the on-screen texts (GDI's TA_ values).
namespace osd {
constexpr int kLeft = 0;
constexpr int kRight = 2;
constexpr int kCenter = 6;
constexpr int kTop = 0;
constexpr int kBottom = 8;
constexpr int kBaseline = 24;

constexpr vx::COLORREF kFrameColour = vx::RGB(255, 255, 255);
constexpr vx::COLORREF kSelectColour = vx::RGB(120, 120, 255);
constexpr vx::COLORREF kStoppedColour = vx::RGB(80, 255, 80);
constexpr vx::COLORREF kAudioColour = vx::RGB(180, 180, 255);
constexpr vx::COLORREF kPlaybackColour = vx::RGB(255, 80, 80);
constexpr vx::COLORREF kRecordColour = vx::RGB(255, 0, 0);

// Tiles of a split mode (0 for a mode that is no layout).
int SplitTiles(int splitMode);
// Font height of the texts.
int FontHeight(int splitMode);
// How many characters of a name a tile shows.
int RecorderNameLimit(int splitMode, int tile);
int CameraNameLimit(int splitMode, int tile);
// A longer name becomes its first `limit` characters and "...".
QString CutName(const QString& name, int limit);
// YYYYMMDD by date type: 0 month/day/year, 1 year/month/day, 2 day/month/year.
QString FormatDate(int date, int dateType);
QString FormatTime(int time);
// How long the display thread waits between presents.
int PresentIntervalMs(int splitMode);
} // namespace osd
