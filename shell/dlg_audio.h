#pragma once
// The audio panel of the main window: a list of the connected recorders and
// the microphone button. While talk is on, the panel's wave recorder
// captures the microphone and every full buffer is encoded in the selected
// recorder's talk format and sent (or queued, for device class 2).
//
// Threads: the controls live on the UI thread; OnMicData runs on the wave
// recorder's capture thread. The talk state both share (encoding, the mu-law
// buffer and its fill, the selected connection, the second and its buffer
// count) is kept under one lock. The capture thread touches no widget: it
// posts the button's uncheck to the UI thread. The connection is looked up
// through the manager for every buffer, so one that went away is never used.
#include <QComboBox>
#include <QImage>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "audio/g726.h"
#include "shell/skin_panel.h"

class CWaveRecorder;
class SkinButton;
class ToolTipCtrl;
class VXNetServer;
namespace vx {
class LanguageText;
}

// The recorder list: refills itself each time it drops down.
class RecorderListBox : public QComboBox {
public:
    explicit RecorderListBox(QWidget* parent = nullptr) : QComboBox(parent) {}
    std::function<void()> onDropDown;
    void showPopup() override {
        if (onDropDown)
            onDropDown();
        QComboBox::showPopup();
    }
};

class CDlgAudio : public SkinPanel {
public:
    static constexpr int kTemplate = 136;
    static constexpr int kMicButton = 1080;
    static constexpr int kRecorderList = 1097;
    static constexpr int kTalkBufferBytes = 16384;
    // Talk encodings.
    static constexpr int kNone = -1, kG726_16 = 0, kG726_32 = 1, kMuLaw = 4, kPassThrough = 6,
                         kUnsupported = 255;
    // Consumer kinds of the wave recorder.
    static constexpr int kKindLinear = 0, kKindClass2 = 6;

    explicit CDlgAudio(QWidget* parent = nullptr);
    ~CDlgAudio() override;

    // Creates the controls, hidden below parent. The wave recorder opens at
    // the first press of the microphone; its success makes it available.
    bool Create(QWidget* parent);
    // folder ends with its separator. Texts come from language (may be null:
    // the keys themselves).
    void LoadSkin(const std::string& folder, vx::LanguageText* language);
    void ShowPanel(bool show);

    // Commands.
    void OnDropDownRecorderList();
    void OnSelChangeRecorderList();
    void OnMicButton();

    // The wave recorder's consumer (kind 0 or 6), on its capture thread.
    void OnMicData(const std::uint8_t* data, int length, int kind);

    int GetTalkEncoding() const;
    bool IsRecorderAvailable() const { return m_recorderAvailable; }
    bool IsTalking() const;
    RecorderListBox* RecorderList() const { return m_list; }
    SkinButton* MicButton() const { return m_mic; }
    CWaveRecorder* GetWaveRecorder() const { return m_recorder.get(); }
    ToolTipCtrl* GetToolTip() const { return m_toolTip; }
    // Tests: the tick count in seconds (the platform clock's when empty).
    void SetSecondsClock(std::function<std::int64_t()> clock);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    struct Format {
        int bufferBytes = 8000;
        int bits = 16;
        int kind = kKindLinear;
        int encoding = kUnsupported;
        bool open = true;   // false: the recorder stays closed
    };
    static Format FormatFor(VXNetServer& server);
    VXNetServer* selectedServer() const;
    int selectedPeer() const;
    // Closes and reopens the wave recorder; false when it did not open.
    bool reopenRecorder(const Format& f);
    // Called with m_talkLock held.
    void emptyTalkBuffer();
    void stopLocally();   // from the capture thread
    std::int64_t nowSeconds() const;
    QString text(const char* key) const;

    QImage m_background;   // magenta made transparent
    vx::LanguageText* m_language = nullptr;
    SkinButton* m_mic = nullptr;
    RecorderListBox* m_list = nullptr;
    ToolTipCtrl* m_toolTip = nullptr;
    std::unique_ptr<CWaveRecorder> m_recorder;
    bool m_recorderAvailable = false;
    bool m_openTried = false;   // the device is opened at the first press

    // Talk state: the UI thread and the capture thread.
    mutable std::mutex m_talkLock;
    int m_encoding = kNone;
    std::uint8_t m_talkBuffer[kTalkBufferBytes] = {};
    int m_talkFill = 0;
    std::int64_t m_second = -1;
    int m_buffersThisSecond = 0;
    bool m_firstSecond = false;   // m_second is the talk's first
    VXNetServer* m_talkServer = nullptr;   // the list's selection
    int m_talkPeer = -1;
    G726Coder32 m_coder32;
    std::function<std::int64_t()> m_clock;

    // Posted work checks this before it touches the panel.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};
