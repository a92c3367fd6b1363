#pragma once
// The remote-setup dialog (dialog 217), modeless and created hidden at
// start-up. It hosts the configuration library's container in frame 1180,
// hands it the configuration to edit (the shipped Default.ini, a file from
// disk or a recorder's download), and answers the library's requests for
// the system log and a restart. Recorders of the web-CGI family are set up
// by the setup tool instead.
#include <QBasicTimer>
#include <QDialog>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "config/dorvik_api.h"
#include "platform/dynlib.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class VXNetServer;

namespace vx {
class LanguageText;
}

class CDVRSetupDlg : public QDialog {
public:
    static constexpr int kDialogId = 217;
    static constexpr int kContainerFrame = 1180;
    static constexpr int kRecorderList = 1181;
    static constexpr int kSaveButton = 1182;
    static constexpr int kLoadButton = 1131;
    static constexpr int kRebootBox = 1198;
    static constexpr int kApplyButton = 1006;
    static constexpr int kCloseButton = 2;
    static constexpr int kListLabel = 1195;
    static constexpr int kTimerLog = 4321;
    static constexpr int kTimerApply = 4322;
    static constexpr int kTimerSilence = 4323;
    static constexpr int kTimerMs = 500;
    // A transfer that hears nothing from its recorder this long has failed.
    static constexpr std::uint32_t kSilenceMs = 30000;
    static constexpr std::uint32_t kUploadChunk = 32768;
    static constexpr int kChoiceLists = 5;

    explicit CDVRSetupDlg(QWidget* parent = nullptr);

    // folder: the install folder, ending with its separator; library: the
    // configuration library's handle (may be null); texts may be null.
    bool Create(const std::string& folder, vx::HMODULE library, const vx::LanguageText* texts);

    int GetShowState() const { return m_showState.load(); }
    void SetVisible(int showCmd);
    // The Config button: the default setup unless the dialog is shown.
    void OpenDefault();
    void FillRecorderList();
    void OnSelectRecorder();
    void OnLoadFile();
    void OnSaveFile();
    void SaveConfigFile(const std::string& path);
    void LoadConfigFile(const std::string& path);
    // Message 2249, wParam 4 and 5.
    void RequestSystemLog();
    void RestartRecorder();
    void ScheduleSystemLog();
    // Button 1006: the edited configuration goes to the chosen recorder.
    void OnApply();
    // The recorder of peer asks for length bytes from offset (0: the rest).
    void SendUploadChunk(int peer, std::uint32_t offset, std::uint32_t length);
    // Reply 16 of the upload: command 17, then the apply timer.
    void FinishUpload(int peer);
    // CRC-16 of polynomial 0x1021 (most significant bit first, no final XOR).
    static std::uint16_t UpdateChecksum(const std::uint8_t* data, std::size_t length, std::uint16_t crc);
    bool Uploading() const { return m_uploading.load(); }
    void OnTimer(int id);
    bool TimerRunning(int id) const;

    // The recorder's 208-byte disk-status reply (shorter ones zero-filled).
    void SetDiskBlock(const std::uint8_t* block, std::size_t length);
    int GetDiskCount() const { return m_disk.bytes[DORVIK_DISK_COUNT_BYTE]; }
    int GetSelectedPeer() const { return m_selectedPeer.load(); }

    // Starts the setup tool for a web-CGI recorder; false when the tool is
    // not there or the recorder's password cannot be handed over.
    bool StartSetupTool(VXNetServer& server);

    // The built-in choice lists in the order the library takes them.
    static const std::vector<std::string>& BuiltInList(int list);
    // 0 Sunday .. 6 Saturday by the recorder's own rule.
    static int DayOfWeek(int year, int month, int day);

    QComboBox* RecorderList() const { return m_list; }
    QWidget* ContainerFrame() const;

protected:
    void timerEvent(QTimerEvent* e) override;
    void reject() override;
    void accept() override {}

private:
    std::string text(const char* key) const;
    template <class Fn>
    Fn lookup(const char* name);
    void ShowConfigView(int showCmd);
    void CreateConfigView();
    void insertSorted(const QString& name, VXNetServer* server);
    VXNetServer* selectedServer() const;
    bool defaultSelected() const;
    void stepWaitBox();
    void startWaitBox();
    // A transfer to or from peer starts: the silence watch runs until the
    // wait box closes.
    void watchTransfer(int peer);
    void failTransfer();
    void onSilenceTick();

    std::atomic<int> m_showState{0};
    std::string m_folder;
    vx::HMODULE m_library = nullptr;
    const vx::LanguageText* m_texts = nullptr;
    std::atomic<int> m_selectedPeer{-1};
    std::atomic<std::uint16_t> m_uploadChecksum{0};
    std::atomic<int> m_uploadSize{0};
    std::atomic<bool> m_uploading{false};   // an Apply runs: only then does reply 16 finish an upload
    std::atomic<int> m_uploadPeer{-1};      // the one recorder of the upload, from Apply to its end
    int m_watchPeer = -1;
    std::uint32_t m_watchStart = 0;
    AuxInfoBlock m_aux{};
    DiskInfoBlock m_disk{};
    QFrame* m_frame;
    QLabel* m_label;
    QComboBox* m_list;
    QPushButton* m_save;
    QPushButton* m_load;
    QCheckBox* m_reboot;
    QPushButton* m_apply;
    QPushButton* m_close;
    QBasicTimer m_logTimer;
    QBasicTimer m_applyTimer;
    QBasicTimer m_silenceTimer;
};
