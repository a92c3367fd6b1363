#pragma once
// The player's main window, CMainDlg (dialog 102): start-up in its fixed
// order, the file of the command line or of a second instance opened on the
// wall, and the exit.
//
// A second instance hands its start file over by window messages to the
// window titled "Zentho_Pro": 0x463 empties the file to open, 0x464 adds one
// byte, 0x465 opens it. 0x1E58 closes the window without the exit question.
//
// The window (1024 x 768, no caption, round corners) is drawn from bitmap
// 302 and dragged by any free spot; its places are fixed pixels. Worker
// threads read the closing, layout-change, AVI-export and search flags and
// the current tile, so those are atomics.
#include <array>
#include <atomic>
#include <memory>
#include <string>

#include <QDialog>
#include <QImage>
#include <QPoint>

#include "controls/speaker_mixer.h"
#include "platform/winmsg.h"

class ClientSettings;
class BitmapSlider;
class SkinButton;
class ToolTipCtrl;
class QTimer;

namespace player {

class CAVIConvert;
class CCameoPanel;
class CDlgAdjust;
class CDlgAlarm;
class CDlgAudio;
class CMsgDlg;
class CPcFolderTree;
class CPreviewDlg;
class CSearchControl;
class CSearchEvent;
class CSearchTime;
class CSearchView;
class CTimeSlider;
class LanguageText;
class NetManager;

class CMainDlg : public QDialog {
public:
    static constexpr vx::UINT kMsgFileBegin = 0x463;
    static constexpr vx::UINT kMsgFileByte = 0x464;
    static constexpr vx::UINT kMsgFileOpen = 0x465;
    static constexpr vx::UINT kMsgCloseQuietly = 0x1E58;
    // The second instance's restore and foreground (WM_SYSCOMMAND, SC_RESTORE).
    static constexpr vx::UINT kMsgSysCommand = 0x0112;
    static constexpr vx::WPARAM kScRestore = 0xF120;
    static constexpr const char* kTitle = "Zentho_Pro";
    static constexpr const char* kStartTitle = "DVR Player";
    // The exit's wait for the engine's decode thread.
    static constexpr int kDecodeWaitMs = 5000;

    explicit CMainDlg(QWidget* parent = nullptr);
    ~CMainDlg() override;

    static CMainDlg* Instance();

    // The start file ("" when none).
    void SetFileToOpen(std::string path) { m_fileToOpen = std::move(path); }
    const std::string& FileToOpen() const { return m_fileToOpen; }

    int DoModal();
    bool OnInitDialog();
    void OnCancel();
    void OnOK() {}

    // The tile shows recorded data (its search flag).
    void SetSearchMode(int tile, int on);
    int GetSearchMode(int tile) const;
    CSearchView* GetSearchView(int tile) const;
    CCameoPanel* GetCameoPanel() const { return m_cameoPanel; }
    NetManager* GetNetManager() const { return m_netManager.get(); }
    ClientSettings* GetClientSettings() const { return m_clientSettings.get(); }
    LanguageText* GetLanguageText() const { return m_languageText.get(); }
    const std::string& GetInstallDir() const { return m_installDir; }
    const std::atomic<int>& Closing() const { return m_closing; }

    // Split modes: 0 one tile, 1 four, 4 nine, 7 sixteen.
    void SetSplitMode(int mode, int advance, int keepPage);
    // Tiles of the current split mode; of any mode for the static form.
    int GetSplitCount() const;
    static int SplitCount(int mode);
    int GetSplitMode() const { return m_splitMode; }
    // 0, 1 ... 9999, 0, 1 ...; any thread.
    static int NextRequestId();

    void UpdateTimeSlider();
    void SeekToSlider();
    void OnSliderHover(int state);
    void SetLiveAudioCheck(int state);
    // The slider's press: the transport panel's pause.
    void PauseForSlider();
    // Centred on this window's width, bottom edge on its bottom edge.
    void PlaceAtBottomCentre(QWidget* window) const;

    // A dropped file at pos (this window's client coordinates).
    void OnDropFiles(const std::string& path, const QPoint& pos);
    // The volume slider's notice: speaker volume = position x 4096.
    void OnVolumeMoving(int position);
    void SelectPanelTab(int tab);

    int CurrentTile() const { return m_currentTile.load(); }
    int LayoutChanging() const { return m_layoutChange.load(); }
    int HoverState() const { return m_hoverState; }
    int SliderRange() const { return m_sliderRange; }
    CTimeSlider* GetTimeSlider() const { return m_timeSlider; }
    ToolTipCtrl* GetToolTip() const { return m_toolTip; }
    SpeakerMixer& Mixer() { return m_mixer; }
    const std::string& SecondFont() const { return m_secondFont; }
    const std::string& MainFont() const { return m_mainFont; }

protected:
    void reject() override { OnCancel(); }
    void accept() override { OnOK(); }
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void loadSkin();
    void createButtons();
    SkinButton* makeButton(int id, int x, int y, int w, int h);
    void hidePreviews();
    void onSplitButton(int mode);
    vx::LRESULT onMessage(vx::UINT msg, vx::WPARAM wParam, vx::LPARAM lParam);
    void companionFiles();
    void readInstallDir();
    void chooseDecoderModule();
    void createPanels();
    // The start-up and hand-over opening of the file to open.
    void openFileToOpen(bool handOver);
    void openOn(int* n, bool handOver, const std::string& folder, const std::string& name);

    std::string m_fileToOpen;
    bool m_fileTooLong = false;
    int m_shown = 0;
    std::atomic<int> m_closing{0};
    bool m_exiting = false;
    bool m_inExec = false;
    bool m_ended = false;
    std::string m_installDir = "none";
    std::string m_decoderModulePath;
    int m_decoderModuleInUse = 0;
    std::string m_mainFont, m_secondFont;
    int m_screenWidth = 0, m_screenHeight = 0;
    std::array<std::atomic<int>, 16> m_searchFlags{};
    std::atomic<int> m_aviExport{0};
    std::atomic<int> m_layoutChange{0};
    std::atomic<int> m_currentTile{-1};
    int m_splitMode = 1;
    int m_sliderRange = 0;
    int m_hoverState = 0;
    int m_seekGuard = 0;
    QImage m_background;
    SpeakerMixer m_mixer;
    ToolTipCtrl* m_toolTip = nullptr;
    QTimer* m_previewHideTimer = nullptr;
    QTimer* m_startTimer = nullptr;
    // Dragging by the background where the window system cannot move it.
    bool m_dragging = false;
    QPoint m_dragFrom;   // the grabbed spot in the window
    SkinButton* m_minimize = nullptr;
    SkinButton* m_exit = nullptr;
    std::array<SkinButton*, 12> m_splitButtons{};
    SkinButton* m_fullScreen = nullptr;
    SkinButton* m_avi = nullptr;
    SkinButton* m_cap = nullptr;
    SkinButton* m_osd = nullptr;
    std::array<SkinButton*, 3> m_panelTabs{};

    std::unique_ptr<vx::TitledWindow> m_window;
    std::unique_ptr<ClientSettings> m_clientSettings;
    std::unique_ptr<LanguageText> m_languageText;
    std::unique_ptr<NetManager> m_netManager;
    CTimeSlider* m_timeSlider = nullptr;
    SkinButton* m_liveAudioButton = nullptr;
    BitmapSlider* m_volumeSlider = nullptr;
    CCameoPanel* m_cameoPanel = nullptr;
    CPcFolderTree* m_tree = nullptr;
    CDlgAdjust* m_adjust = nullptr;
    CDlgAlarm* m_alarm = nullptr;
    CDlgAudio* m_audio = nullptr;
    CSearchControl* m_searchControl = nullptr;
    CSearchTime* m_searchTime = nullptr;
    CSearchEvent* m_searchEvent = nullptr;
    CAVIConvert* m_aviConvert = nullptr;
    CMsgDlg* m_msgDlg = nullptr;
    std::array<CPreviewDlg*, 10> m_previews{};
    std::array<std::unique_ptr<CSearchView>, 16> m_searchViews;
};

} // namespace player
