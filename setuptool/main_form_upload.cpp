// System Parameter > Read From DVR over either transport: the command, the
// serial request, the read's reply table and the blocks turned into the
// tool's settings.
#include "setuptool/main_form.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "platform/serial.h"

#include "setuptool/byte_helpers.h"
#include "setuptool/hex_frames.h"
#include "setuptool/language.h"
#include "setuptool/setup_state.h"
#include "setuptool/transmit_form.h"
#include "setuptool/upload_reply.h"

namespace falbrek {

namespace {

constexpr int kReceiveTimeOutMs = 3000;

} // namespace

void MainForm::Menu_UpLoad_Click() {
    if (!CheckInputValue())
        return;
    buttons_[0]->setFocus();
    emit upLoadStarted();
    if (!s_.ConnectInfoGiven && !AskLogin())
        return;
    if (networkChecked()) {
        networkTicks_ = 0;
        runTransmitForm(245, [this] {
            s_.UpLoadInProgress = true;
            startUpLoad();
            PostRequest(ModNetworkTransmit::MakeUpLoadRequest(s_));
        });
        return;
    }
    if (!serialPort()->IsOpen()) {
        ShowMessage(this, s_.CurrentLanguage, 264);
        return;
    }
    runTransmitForm(245, [this] {
        serialPort()->FlushInput();
        s_.UpLoadInProgress = true;
        SendUpLoadRequest();
    });
}

void MainForm::startUpLoad() {
    // A block that does not come in this read is missing, never one kept
    // from an earlier read (perhaps of another recorder).
    TransferState& t = s_.Transfer;
    t.ReceivedBlocks.assign(static_cast<std::size_t>(ModComFunction::GetBlockCount(s_.Records)) + 1, std::string());
    t.ReceivedBlockCount = 0;
}

void MainForm::SendUpLoadRequest() {
    startUpLoad();
    const std::string frame = ModNetworkTransmit::MakeUpLoadRequest(s_);
    s_.Image.fill(0);
    SendSerialFrame(frame, true, true);
}

void MainForm::HandleUpLoadReply(const std::string& frame) { upLoadReply(frame, false); }

void MainForm::HandleNetUpLoadReply(const std::string& line) { upLoadReply(line, true); }

void MainForm::upLoadReply(const std::string& frame, bool network) {
    if (!s_.UpLoadInProgress)
        return;
    emit replyHandedOver(QString::fromLatin1(frame.data(), static_cast<int>(frame.size())), true);
    const ModUpLoad::ReadReply r = ModUpLoad::TakeReadReply(s_.Transfer, frame);
    switch (r.kind) {
    case ModUpLoad::ReadReply::kEnded:
        endTransfer(r.message);
        return;
    case ModUpLoad::ReadReply::kComplete:
        if (FinishUpLoad())
            endTransfer(277);
        else if (transmit_)
            transmit_->Close();  // 281 was the read's last word: nothing was taken
        return;
    case ModUpLoad::ReadReply::kBlock:
        if (!network && transmit_ && r.block >= 0)
            transmit_->Progress->setValue(r.block);
        break;
    case ModUpLoad::ReadReply::kHeader:
    case ModUpLoad::ReadReply::kIgnored:
        break;
    }
    // On the line each header, block and ignored frame gives the next one
    // another 3 seconds; the network's 60 ticks run on regardless.
    if (!network)
        timerReceive_->start(kReceiveTimeOutMs);
}

bool MainForm::CheckBlockSum(std::uint16_t block) const { return ModUpLoad::CheckBlockSum(s_.Transfer, block); }

bool MainForm::FinishUpLoad() {
    // The blocks go into a copy: the image is taken only when all passed.
    ParameterImage image = s_.Image;
    if (!ModUpLoad::DecodeReadBlocks(s_.Transfer, ModComFunction::GetBlockCount(s_.Records), image)) {
        ShowMessage(this, s_.CurrentLanguage, 281);
        return false;
    }
    s_.Image = image;
    ModUpLoad::UnpackParameterImage(s_, kLayoutCurrent);
    CtrlValueSetting();
    return true;
}

} // namespace falbrek
