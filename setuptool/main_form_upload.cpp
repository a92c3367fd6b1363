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

namespace falbrek {

namespace {

constexpr int kReceiveTimeOutMs = 3000;

// A kept block text: code, number, address, length, data, checksum.
constexpr std::size_t kBlockTextBase = 14;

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
    TransferState& t = s_.Transfer;
    switch (Hex::Code(frame).value_or(0)) {
    case 0x03:
        endTransfer(Hex::At(frame, 4, 2) == 1u ? 274 : 275);
        return;
    case 0x02:
        if (!Hex::SumHolds(frame, 5)) {
            endTransfer(276);
        } else if (Hex::At(frame, 4, 2) != 3u) {
            endTransfer(307);
        } else {
            t.ExpectedBlockCount = static_cast<std::uint16_t>(*Hex::At(frame, 8, 4));
            if (!network)
                timerReceive_->start(kReceiveTimeOutMs);
        }
        return;
    case 0x15: {
        // The text between "X" and the closing character, a line end or
        // padding after the frame dropped first.
        std::string_view text(frame);
        while (!text.empty() && (text.back() == '\r' || text.back() == '\0'))
            text.remove_suffix(1);
        const auto number = Hex::At(text, 4, 4);
        if (number && *number < t.ReceivedBlocks.size() && text.size() >= 2)
            t.ReceivedBlocks[*number] = std::string(text.substr(1, text.size() - 2));
        ++t.ReceivedBlockCount;
        if (!network) {
            if (transmit_ && number)
                transmit_->Progress->setValue(static_cast<int>(*number));
            timerReceive_->start(kReceiveTimeOutMs);
        }
        return;
    }
    case 0x05:
        if (!Hex::SumHolds(frame, 3)) {
            endTransfer(279);
        } else if (t.ReceivedBlockCount != t.ExpectedBlockCount) {
            endTransfer(278);
        } else if (FinishUpLoad()) {
            endTransfer(277);
        } else if (transmit_) {
            // 281 was the read's last word: nothing was taken.
            transmit_->Close();
        }
        return;
    default:
        if (!network)
            timerReceive_->start(kReceiveTimeOutMs);
        return;
    }
}

bool MainForm::CheckBlockSum(std::uint16_t block) const {
    const auto& blocks = s_.Transfer.ReceivedBlocks;
    if (block >= blocks.size())
        return false;
    const std::string& text = blocks[block];
    // The length is held against the text before any data is read.
    const auto n = Hex::At("X" + text, 12, 2);
    if (!n || text.size() < kBlockTextBase + 2 * *n)
        return false;
    return ModUpLoad::CheckBlockText(text);
}

bool MainForm::FinishUpLoad() {
    // The blocks go into a copy: the image is taken only when all passed.
    ParameterImage image = s_.Image;
    const int count = ModComFunction::GetBlockCount(s_.Records);
    for (int n = 0; n < count; ++n) {
        const auto block = static_cast<std::uint16_t>(n);
        if (!CheckBlockSum(block) || !ModUpLoad::DecodeBlockText(s_.Transfer.ReceivedBlocks[block], image)) {
            ShowMessage(this, s_.CurrentLanguage, 281);
            return false;
        }
    }
    s_.Image = image;
    ModUpLoad::UnpackParameterImage(s_, kLayoutCurrent);
    CtrlValueSetting();
    return true;
}

} // namespace falbrek
