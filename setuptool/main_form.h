#pragma once
// The tool's main window: page buttons on the left, the page area, the
// menus, the status bar and the transfer timers. The pages fill their
// frames as they are built.
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "setuptool/choice_lists.h"
#include "setuptool/frame_assembler.h"
#include "setuptool/settings_file.h"

class QAction;
class QCheckBox;
class QDialog;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;

namespace vx::serial {
class SerialPort;
}
namespace vx::http {
class AsyncRequest;
}

namespace falbrek {

struct SetupState;
class FormCombo;
class FormSlider;
class NameCombo;
class OptionRow;
class TextBox;
class TransmitForm;

// The controls of the pages that the main window itself reaches (the lists
// it fills, the boxes it limits, disables or focuses). Each sits on its page
// frame under its design name; the pages lay them out.
struct PageControls {
    // Camera page.
    FormCombo* Combo_CameraSetup_Channel = nullptr;
    FormCombo* Combo_PTZModelNo = nullptr;
    FormCombo* Combo_BaudRate = nullptr;
    FormCombo* Combo_Sequencetime = nullptr;
    FormCombo* Combo_Spot = nullptr;
    TextBox* txtCameraName = nullptr;
    TextBox* txtPTZID = nullptr;
    OptionRow* Covert = nullptr;
    OptionRow* PAN = nullptr;
    OptionRow* TILT = nullptr;
    OptionRow* ZOOM = nullptr;
    OptionRow* FOCUS = nullptr;
    // Contrast, brightness, hue, sharpness, vertical aperture, colour gain.
    std::array<FormSlider*, 6> PictureSliders{};
    // Record page.
    OptionRow* Resolution = nullptr;
    OptionRow* Opt_AudioRecord = nullptr;
    OptionRow* OptTimeOverlay = nullptr;
    FormCombo* Combo_RecordChannel = nullptr;
    FormCombo* Combo_Quality = nullptr;
    FormCombo* Combo_FPS = nullptr;
    QLabel* Current = nullptr;
    QLabel* Max = nullptr;
    FormCombo* Combo_RecordMode = nullptr;
    QWidget* ContEventRecordSetup = nullptr;
    FormCombo* Combo_Quality_Event = nullptr;
    FormCombo* Combo_FPS_Event = nullptr;
    QLabel* CurrentEvent = nullptr;
    QLabel* MaxEvent = nullptr;
    // Event page.
    FormCombo* Combo_MotionChannel = nullptr;
    FormCombo* Combo_AlarmMotion = nullptr;
    FormCombo* Combo_Sensor = nullptr;
    FormCombo* Combo_AlarmSensor = nullptr;
    FormCombo* Combo_ChannelLink = nullptr;
    FormCombo* Combo_EventPopdown_Motion = nullptr;
    FormCombo* Combo_EventPopdown_Sensor = nullptr;
    FormCombo* Combo_RelayTime = nullptr;
    FormCombo* Combo_PostAlarmRecord = nullptr;
    OptionRow* Opt_MatrixEventPopup = nullptr;
    FormSlider* Slider_Sensitivity = nullptr;
    QPushButton* cmdDetectionSetting = nullptr;
    QPushButton* cmd_FTPSetting = nullptr;
    QPushButton* cmd_EmailSetting = nullptr;
    OptionRow* Opt_EventPopup = nullptr;
    OptionRow* Opt_MotionTrace = nullptr;
    OptionRow* SensorType = nullptr;
    OptionRow* Opt_EventPopupSensor = nullptr;
    OptionRow* AlarmSensor = nullptr;
    OptionRow* AlarmMotion = nullptr;
    OptionRow* AlarmRecordFail = nullptr;
    OptionRow* AlarmRecordWarning = nullptr;
    // Playback and display pages.
    FormCombo* Combo_Playback_Channel = nullptr;
    FormCombo* Combo_StartPoint = nullptr;
    QLabel* PlaybackAudioLabel = nullptr;
    QWidget* PlaybackAudioOptFrame = nullptr;
    OptionRow* PlaybackAudio = nullptr;
    FormCombo* Combo_VGA = nullptr;
    OptionRow* Display_CameraName = nullptr;
    OptionRow* Display_TimeDate = nullptr;
    OptionRow* DisplayHDD = nullptr;
    OptionRow* Display_Borders = nullptr;
    OptionRow* Display_RecIcon = nullptr;
    OptionRow* Display_MotionIcon = nullptr;
    // Network page.
    FormCombo* Combo_NetworkType = nullptr;
    FormCombo* Combo_Bandwidth = nullptr;
    FormCombo* Combo_DualRecordChannel = nullptr;
    FormCombo* Combo_DualQuality = nullptr;
    FormCombo* Combo_DualFPS = nullptr;
    QLabel* DualCurrent = nullptr;
    QLabel* DualMax = nullptr;
    FormCombo* Combo_Jpeg_FPS_CH = nullptr;
    FormCombo* Combo_Jpeg_FPS = nullptr;
    OptionRow* DualResolution = nullptr;
    TextBox* txtDNSServer1 = nullptr;
    TextBox* txtDNSPort1 = nullptr;
    TextBox* txtDNSAddress = nullptr;
    QLabel* NetworkSetupLabel1 = nullptr;
    QWidget* StaticIP = nullptr;
    QWidget* DHCP = nullptr;
    QWidget* PPPoE = nullptr;
    OptionRow* DDNSLink = nullptr;
    TextBox* txtNetworkPort = nullptr;
    TextBox* txtIPAddress = nullptr;
    TextBox* txtSubnetMask = nullptr;
    TextBox* txtGateway = nullptr;
    TextBox* txtDHCPPort = nullptr;
    TextBox* txtPPPOEPort = nullptr;
    TextBox* txtID = nullptr;
    TextBox* txtPassword = nullptr;
    OptionRow* Opt_DualAudioRecord = nullptr;
    // System page.
    TextBox* txtDVRName = nullptr;
    TextBox* txtDVRID = nullptr;
    TextBox* txtNTPServerAddress = nullptr;
    FormCombo* Combo_MatrixStart = nullptr;
    FormCombo* Combo_DateFormat = nullptr;
    FormCombo* Combo_Timezone = nullptr;
    FormCombo* Combo_Language = nullptr;
    FormCombo* Combo_Forced_Deletion = nullptr;
    FormCombo* Combo_Autokeylock = nullptr;
    FormCombo* Combo_Network_Access = nullptr;
    std::array<QLabel*, 4> AuxPortLabel{};
    std::array<FormCombo*, 4> Combo_AuxPortActiveOut{};
    std::array<FormCombo*, 4> Combo_AuxPortFunctionOut{};
    std::array<QCheckBox*, 17> UserAccount_Channel{};
    OptionRow* HddWriteMode = nullptr;
    OptionRow* BuzzerSensor = nullptr;
    OptionRow* BuzzerMotion = nullptr;
    OptionRow* BuzzerVideoLoss = nullptr;
    OptionRow* BuzzerRecordFail = nullptr;
    OptionRow* BuzzerRecordWarning = nullptr;
    OptionRow* OptRS485Term = nullptr;
    OptionRow* TimeFormat = nullptr;
    OptionRow* OptNTP = nullptr;
    QWidget* UserAccountFrame = nullptr;
    // The account frame.
    NameCombo* Combo_User_Account = nullptr;
    QPushButton* Btn_User_Add = nullptr;
    QPushButton* Btn_User_Delete = nullptr;
    TextBox* txtSystemPassword = nullptr;
    QWidget* UserAccountChannel = nullptr;
    OptionRow* UserAccount_ptzControl = nullptr;
    OptionRow* UserAccount_Playback = nullptr;
    OptionRow* UserAccount_Network = nullptr;
    OptionRow* UserAccount_Backup = nullptr;
    OptionRow* UserAccount_RecordSetup = nullptr;
};

class MainForm : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kPageCount = 7;

    // onEnd ends the program.
    MainForm(SetupState& s, std::function<void()> onEnd, QWidget* parent = nullptr);
    ~MainForm() override;

    void FormLoad();
    void Menu_Click(int index);
    void SetMenuCaption();
    void ChangeLanguage(int row);
    void Language_Click(int index);
    void Menu_About_Click();
    // DVR Setup > Date & Time Setup: the clock dialog, modal.
    void Menu_DateTimeSetup_Click();
    void Menu_Exit_Click();
    void Menu_UpLoad_Click();
    void CtrlValueSetting();
    void FillComboList();
    void ApplyAllChannel();
    void RestoreCommSetting();
    // Commits and checks the text boxes of the page shown; false after a
    // message, with the focus on the box at fault.
    bool CheckInputValue();
    void Menu_DownLoad_Click();
    // File > Save as Txt File, and the report it writes (text_report.cpp).
    void Menu_Save_txt_Click();
    // The report's lines as they stand now; ReportFault for a stored value
    // that no item or option shows.
    QStringList TextReportLines();
    // false when a value has nothing to show it or the file cannot be
    // written; an earlier file of that name is then kept.
    bool WriteTextReport(const std::string& path);

    // The transport (main_form_comm.cpp).
    void Menu_Com_Click(int port);
    void Menu_Network_Click();
    // The common serial send: line feed, frame and NUL in one write, the
    // receive state cleared, the reply direction set, and the 3-second
    // time-out started when asked (every frame but a block).
    void SendSerialFrame(const std::string& frame, bool readReply, bool startTimeOut);
    void SendUpLoadRequest();
    void MSComm1_OnComm();
    void Timer_Receive_Timer();
    void HandleUpLoadReply(const std::string& frame);
    void HandleDownLoadReply(const std::string& frame);
    // Write To DVR over the serial line (main_form_download.cpp).
    void SendCommandFrame(std::uint8_t code);
    // false when no block was left to send.
    bool SendNextBlock();
    void SendEndFrame();
    void SendLanguageRequest();
    void Timer_Send_Timer();
    // The network half (main_form_inet.cpp). A request text is one frame or
    // several put together; it goes out as one POST to the target.
    void PostRequest(const std::string& requestText);
    // The link's report: 12 with the whole body, 11 for a failure.
    void Inet_StateChanged(int state, const std::string& body = {});
    void ParseInetResponse(const std::string& body);
    static bool CheckOKReply(const std::string& text);
    void Timer_Network_Timer();
    // One reply line of a network read or write.
    void HandleNetUpLoadReply(const std::string& line);
    void HandleNetDownLoadReply(const std::string& line);
    // Read From DVR (main_form_upload.cpp).
    // false after message 281: a block failed its check, nothing changed.
    bool FinishUpLoad();
    bool CheckBlockSum(std::uint16_t block) const;
    // The login window for the checked transport; true when accepted.
    bool AskLogin();
    vx::serial::SerialPort* serialPort() const { return MSComm1; }
    // The progress window while a transfer runs, else nullptr.
    TransmitForm* transmitForm() const;

    // The frame-rate budget of the record page and of the dual-codec stream.
    void SetRecordFpsLists();
    void FillRecordFpsLists();
    bool CheckRecordFps();
    bool CheckEventFps();
    bool CheckDualFps();
    void SetDualFpsList();
    void FillDualFpsList();

    // Handlers of the record page.
    void Combo_RecordChannel_Click();
    void Resolution_Click(int index);
    void Combo_RecordMode_Click();

    // Handlers of the camera page. The two text boxes commit when they lose
    // the focus; the PTZ ID answers false when it refused the text.
    void Combo_CameraSetup_Channel_Click();
    void txtCameraName_LostFocus();
    bool txtPTZID_LostFocus();

    // Handlers of the event page. The alarm pairs' LostFocus writes every
    // entry while their list stands on ALL.
    void Combo_MotionChannel_Click();
    void Combo_Sensor_Click();
    void Combo_AlarmSensor_Click();
    void Combo_AlarmMotion_Click();
    void AlarmSensor_LostFocus();
    void AlarmMotion_LostFocus();
    void cmdDetectionSetting_Click();

    // The playback channel list: stores the entry, then shows the audio row
    // unless ALL is chosen.
    void Combo_Playback_Channel_Click();

    // The seven show procedures, in CtrlValueSetting's order.
    void ShowCameraSetup();
    void ShowRecordSetup();
    void ShowEventSetup();
    void ShowPlayBackSetup();
    void ShowDisplaySetup();
    void ShowNetworkSetup();
    void ShowSystemSetup();

    const PageControls& controls() const { return c_; }
    const ChoiceLists& lists() const { return lists_; }

    // The menu of a design name ("Menu_File") and the item of one ("Menu_Open").
    QMenu* menuNamed(const QString& name) const;
    QAction* actionNamed(const QString& name) const;
    // The page frames in button order.
    QWidget* page(int index) const;

signals:
    // A read from the recorder was started (System Parameter > Read From DVR).
    void upLoadStarted();
    // A write to the recorder was started (System Parameter > Write To DVR).
    void downLoadStarted();
    // ApplyAllChannel ran.
    void allChannelsApplied();
    // The schedule dialog is about to run modally on entry (0..n+1).
    void scheduleOpening(QDialog* dialog, int entry);
    // The motion-zone dialog is about to run modally on a channel.
    void zoneOpening(QDialog* dialog, int channel);
    // The event page's e-mail or FTP dialog, or the clock dialog, is about
    // to run modally.
    void dialogOpening(QDialog* dialog);
    // A page's show procedure ran (page 0..6).
    void pageShown(int page);
    // A complete serial reply went to the read (read true) or write handler.
    void replyHandedOver(const QString& frame, bool read);
    // The progress window is about to run modally.
    void transmitOpening(QDialog* dialog);

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildMenus();
    void buildPages();
    void buildStatusBar();
    void buildPageControls();
    void wireRecordPage();
    void buildCameraPage();
    void buildPlaybackPage();
    void buildDisplayPage();
    void buildEventPage();
    int shownCameraChannel() const;
    void buildNetworkPage();
    void wireNetworkPage();
    void arrangeNetworkFrames(int type);
    void refillDualFpsList();
    void showDualTotal();
    void buildSystemPage();
    void wireSystemPage();
    void txtDVRID_LostFocus();
    void Combo_Language_Click();
    // The account steps of the system page's show.
    void ShowUserAccountList();
    void ShowCurrentUserAccount();
    // The account frame.
    void buildAccountFrame(QWidget* frame);
    void wireAccountFrame();
    void Combo_User_Account_Click();
    void Btn_User_Add_Click();
    void Btn_User_Delete_Click();
    void UserAccount_Channel_Click(int index);
    void txtSystemPassword_LostFocus();
    bool AllUserChannelsSet(int slot);
    void SetUserChannel(int flag, int channel);
    void ShowUserChannels(int slot);
    void EnableUserRights(int slot);
    // Stores the password box into the accounts the list names; false after
    // message 286 for fewer than 4 characters.
    bool commitSystemPassword();
    // A page's own checks before a save or a transfer (see input_check.cpp).
    bool checkCameraPage();
    bool checkNetworkPage();
    bool checkSystemPage();
    int shownRecordEntry() const;
    void FormActivate();
    void FormUnload();
    MainFormHooks hooks();
    void placePage(QWidget* page);
    void wireCommMenu();
    void checkComItem(int port);
    void showPortOpen(int port);
    void showPortClosed();
    void showOpenFailure(int port);
    // Loads the progress window with its caption, runs start (the first
    // request), then shows the window until the transfer ends.
    void runTransmitForm(int captionText, const std::function<void()>& start);
    void wireDownLoad();
    // Closes the progress window, then shows the message.
    void endTransfer(int text);
    void wireInet();
    bool networkChecked() const;
    // The reply tables, shared by both transports.
    void downLoadReply(const std::string& frame, bool network);
    void upLoadReply(const std::string& frame, bool network);
    // The write's senders on the transport in use.
    void sendCommand(std::uint8_t code, bool network);
    void sendEnd(bool network);
    void postBlocks();
    // Every read starts from an empty block table and image.
    void startUpLoad();

    SetupState& s_;
    std::function<void()> onEnd_;
    std::array<QPushButton*, 8> buttons_{};
    std::array<QWidget*, kPageCount> pages_{};
    QWidget* frame_ = nullptr;
    QLabel* statusPicture_ = nullptr;
    QLabel* comport_ = nullptr;
    QLabel* setupPanel_ = nullptr;
    QTimer* timerNetwork_ = nullptr;
    QTimer* timerSend_ = nullptr;
    QTimer* timerReceive_ = nullptr;
    std::unique_ptr<vx::http::AsyncRequest> Inet_;
    // One-second ticks of the network transfer.
    int networkTicks_ = 0;
    // Counts the transfers ended; a network reply is taken only by its own.
    unsigned transferSerial_ = 0;
    vx::serial::SerialPort* MSComm1 = nullptr;
    FrameAssembler receive_;
    // The reply direction of the last frame sent: the read's or the write's.
    bool serialReplyRead_ = true;
    QPointer<TransmitForm> transmit_;
    std::array<QAction*, 19> languages_{};
    PageControls c_;
    ChoiceLists lists_;
    int CurrentUserIndex = 0;
    bool ended_ = false;
};

} // namespace falbrek
