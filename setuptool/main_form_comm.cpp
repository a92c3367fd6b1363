// The main window's transport: the Communication menu, the serial port and
// its status panels, the common serial send, the receive event and its
// 3-second time-out, and the windows around a transfer.
#include "setuptool/main_form.h"

#include <QAction>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include "platform/msgbox.h"
#include "platform/http.h"
#include "platform/paths.h"
#include "platform/serial.h"

#include "setuptool/byte_helpers.h"
#include "setuptool/language.h"
#include "setuptool/login_form.h"
#include "setuptool/setup_state.h"
#include "setuptool/tool_settings.h"
#include "setuptool/transmit_form.h"

namespace falbrek {

namespace {

constexpr int kReceiveTimeOutMs = 3000;
// Display text for the setup panel after a Com item opens its port; it is not passed to the port,
// whose settings string comes from RestoreCommSetting.
constexpr const char* kLineSetup = "115200 8-N-1";
// One message per port, indexed by port - 1: Com 1 takes 259 and Com 2 takes 261, because 260 is
// the title they share.
constexpr int kOpenFailureTexts[] = {259, 261, 262, 263};
constexpr int kOpenFailureTitle = 260;

QPixmap commPicture(const char* name) {
    return QPixmap(QString::fromStdString(vx::paths::programFile(std::string("res/Falbrek_H264/") + name + ".bmp")));
}

} // namespace

// The menu actions and timerReceive_ must already exist, as both are used here without a null
// check.
void MainForm::wireCommMenu() {
    MSComm1 = new vx::serial::SerialPort(this);
    MSComm1->setObjectName(QStringLiteral("MSComm1"));
    connect(MSComm1, &vx::serial::SerialPort::readable, this, [this] { MSComm1_OnComm(); });
    // A coarse timer may fire 5 % early; the time-out is 3 s, not 2.85.
    timerReceive_->setTimerType(Qt::PreciseTimer);
    connect(timerReceive_, &QTimer::timeout, this, [this] { Timer_Receive_Timer(); });
    // A checkable item flips its mark before its handler runs; the handlers
    // set the marks themselves from the marks as they were.
    auto handler = [this](QAction* a, std::function<void()> fn) {
        // The action and fn are captured by value because the handler's parameters are gone by the
        // time a click arrives. setChecked does not emit triggered, so undoing the flip cannot
        // call this slot again.
        connect(a, &QAction::triggered, this, [a, fn] {
            a->setChecked(!a->isChecked());
            fn();
        });
    };
    handler(actionNamed(QStringLiteral("Menu_Network")), [this] { Menu_Network_Click(); });
    for (int n = 1; n <= 4; ++n)
        handler(actionNamed(QStringLiteral("Menu_Com%1").arg(n)), [this, n] { Menu_Com_Click(n); });
}

// Leaves at most one Com item checked. 0 clears all four, and so does a port above 4, which has no
// item.
void MainForm::checkComItem(int port) {
    for (int n = 1; n <= 4; ++n)
        actionNamed(QStringLiteral("Menu_Com%1").arg(n))->setChecked(n == port);
}

// RestoreCommSetting can open ports up to 255, so port 7 shows the ON picture with an empty port
// name.
void MainForm::showPortOpen(int port) {
    statusPicture_->setPixmap(commPicture("ON"));
    comport_->setText(port >= 1 && port <= 4 ? QStringLiteral("Com %1").arg(port) : QString());
}

void MainForm::showPortClosed() {
    statusPicture_->setPixmap(commPicture("OFF"));
    comport_->clear();
}

void MainForm::showOpenFailure(int port) {
    if (port < 1 || port > 4)
        return;
    vx::MessageBox(this, MessageText(s_.CurrentLanguage, kOpenFailureTexts[port - 1]),
                   MessageText(s_.CurrentLanguage, kOpenFailureTitle), vx::MB_OK | vx::MB_ICONWARNING);
}

// The open port is closed first, even when the same one is chosen again. If the new port fails,
// the earlier one is reopened and the Com marks, the saved values and CommunicationType stay as
// they were: with Com 1 open and Com 3 failing, message 262 appears and Com 1 is tried again.
void MainForm::Menu_Com_Click(int port) {
    int previous = 0;
    if (MSComm1->IsOpen()) {
        previous = MSComm1->CommPort();
        MSComm1->Close();
    }
    MSComm1->SetCommPort(port);
    if (!MSComm1->Open()) {
        showOpenFailure(port);
        if (previous != 0) {
            MSComm1->SetCommPort(previous);
            MSComm1->Open();
        }
    } else {
        checkComItem(port);
        s_.CommunicationType = 1;
        ToolSettings::Save("Communication", "Value", "1");
        ToolSettings::Save("Properties", "CommPort", std::to_string(port));
        showPortOpen(port);
        setupPanel_->setText(QString::fromLatin1(kLineSetup));
    }
    // Tests the port itself, so a reopened earlier port counts as much as a newly chosen one.
    if (MSComm1->IsOpen())
        actionNamed(QStringLiteral("Menu_Network"))->setChecked(false);
    else
        showPortClosed();
}

void MainForm::Menu_Network_Click() {
    if (MSComm1->IsOpen()) {
        MSComm1->Close();
        showPortClosed();
        checkComItem(0);
    }
    s_.CommunicationType = 0;
    ToolSettings::Save("Communication", "Value", "0");
    actionNamed(QStringLiteral("Menu_Network"))->setChecked(true);
}

void MainForm::RestoreCommSetting() {
    const std::string settings = ToolSettings::Get("Properties", "Settings", "");
    const std::string saved = ToolSettings::Get("Properties", "CommPort", "");
    if (!settings.empty()) {
        std::string error;
        // Rejected settings end the restore here, before the saved port number is applied or the
        // port opened.
        if (!MSComm1->SetSettings(settings, &error)) {
            vx::MessageBox(this, QString::fromStdString(error), QString::fromLatin1(kProgramTitle),
                           vx::MB_OK | vx::MB_ICONWARNING);
            return;
        }
    }
    if (!saved.empty()) {
        // A saved number that is no port number leaves the port as it is.
        bool ok = false;
        const int n = QString::fromStdString(saved).toInt(&ok);
        if (ok && n >= 1 && n <= 255)
            MSComm1->SetCommPort(n);
    }
    // A port that is already open is kept; Open is tried only on a closed one.
    if (!MSComm1->IsOpen() && !MSComm1->Open()) {
        showOpenFailure(MSComm1->CommPort());
        showPortClosed();
        checkComItem(0);
        return;
    }
    const int port = MSComm1->CommPort();
    checkComItem(port);
    showPortOpen(port);
    // Stores the port really in use, so a missing or unusable saved number is replaced once a port
    // has opened.
    ToolSettings::Save("Properties", "CommPort", std::to_string(port));
}

// Old input and the assembler's partial state are dropped, and the reply direction set, before the
// write, so that the reply cannot be joined to leftovers or reach the wrong handler. On a closed
// port nothing is written, yet a requested time-out still starts, so the wait can end.
void MainForm::SendSerialFrame(const std::string& frame, bool readReply, bool startTimeOut) {
    MSComm1->FlushOutput();
    std::string bytes;
    bytes.reserve(frame.size() + 2);
    bytes += '\n';
    bytes += frame;
    // std::string counts this NUL as a character, so it is sent too: a 10-byte frame goes out as
    // 12 bytes.
    bytes += '\0';
    receive_.Reset();
    serialReplyRead_ = readReply;
    MSComm1->FlushInput();
    if (MSComm1->IsOpen())
        MSComm1->Write(bytes);
    if (startTimeOut)
        timerReceive_->start(kReceiveTimeOutMs);
}

void MainForm::MSComm1_OnComm() {
    const std::string chunk = MSComm1->ReadAll();
    for (const std::string& frame : receive_.Feed(chunk)) {
        // Stopped before the handler runs, because a handler that sends the next frame may start
        // the time-out again, and a later stop would cancel it.
        timerReceive_->stop();
        if (serialReplyRead_)
            HandleUpLoadReply(frame);
        else
            HandleDownLoadReply(frame);
    }
}

void MainForm::Timer_Receive_Timer() {
    // Waiting bytes mean a reply is arriving, so this tick does not count as a time-out.
    if (MSComm1->BytesWaiting() > 0)
        return;
    // Stopped before the message, so that no further tick can come while it is shown.
    timerReceive_->stop();
    ShowMessage(this, s_.CurrentLanguage, 269);
    if (transmit_)
        transmit_->Close();
}

bool MainForm::AskLogin() {
    LoginForm login(s_, this);
    // The mark on the Network item decides the login's transport, not CommunicationType.
    login.SetConnectType(actionNamed(QStringLiteral("Menu_Network"))->isChecked() ? LoginForm::kNetwork : 1);
    return login.Run();
}

// The transport is read once, at the start. The form lives on this stack frame, so transmit_ may
// point to it only until Run returns.
void MainForm::runTransmitForm(int captionText, const std::function<void()>& start) {
    const bool network = networkChecked();
    TransmitForm form(s_, [this] {
        s_.UpLoadInProgress = false;
        s_.Transfer.DownLoadInProgress = false;
        networkTicks_ = 0;
        timerNetwork_->stop();
        // A reply still to come belongs to this transfer only: it is never
        // taken as the next one's. A last frame already posted still goes.
        ++transferSerial_;
        // A transfer that ended leaves no time-out or block tick behind.
        timerReceive_->stop();
        timerSend_->stop();
    }, this);
    form.FormLoad(network, ModComFunction::GetBlockCount(s_.Records));
    form.setWindowTitle(MessageText(s_.CurrentLanguage, captionText));
    // Set before start, so that whatever the first request sets off can already find and close the
    // window.
    transmit_ = &form;
    if (network)
        timerNetwork_->start();
    start();
    emit transmitOpening(&form);
    form.Run();
    transmit_ = nullptr;
}

TransmitForm* MainForm::transmitForm() const { return transmit_; }

} // namespace falbrek
