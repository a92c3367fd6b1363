// System Parameter > Write To DVR over the serial line: the command, the
// serial senders, the 50 ms block tick and the write's reply table.
#include "setuptool/main_form.h"

#include <QAction>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "platform/msgbox.h"
#include "platform/serial.h"

#include "setuptool/byte_helpers.h"
#include "setuptool/hex_frames.h"
#include "setuptool/language.h"
#include "setuptool/setup_state.h"
#include "setuptool/transmit_form.h"

namespace falbrek {

namespace {
constexpr int kBlockTickMs = 50;
constexpr int kReceiveTimeOutMs = 3000;
} // namespace

void MainForm::wireDownLoad() {
    // The 0x12 reply starts this timer, and Timer_Send_Timer then restarts or stops it. It is
    // precise because a coarse Qt timer may fire up to 5 percent off, which could bring two blocks
    // closer than 50 ms.
    timerSend_->setTimerType(Qt::PreciseTimer);
    connect(timerSend_, &QTimer::timeout, this, [this] { Timer_Send_Timer(); });
}

// Starts a write; downLoadReply drives the rest. A full run is command 0x11, the language request,
// a 0x31 reply whose language matches, 0x11 again, then 0x12 with the block count, the blocks and
// the end frame.
void MainForm::Menu_DownLoad_Click() {
    ApplyAllChannel();
    if (!CheckInputValue())
        return;
    buttons_[0]->setFocus();
    emit downLoadStarted();
    // Cleared for each write, so a match found with an earlier recorder does not let blocks go to
    // this one.
    s_.Transfer.LanguageVerified = false;
    if (!s_.ConnectInfoGiven && !AskLogin())
        return;
    if (networkChecked()) {
        networkTicks_ = 0;
        runTransmitForm(246, [this] {
            // The image is built once, before the first command; the second 0x11 after the
            // language check does not rebuild it.
            ModDownLoad::MakeParameterImage(s_);
            s_.Transfer.DownLoadInProgress = true;
            PostRequest(ModNetworkTransmit::MakeCommandFrame(s_, 0x11));
        });
        return;
    }
    if (!serialPort()->IsOpen()) {
        ShowMessage(this, s_.CurrentLanguage, 264);
        return;
    }
    runTransmitForm(246, [this] {
        ModDownLoad::MakeParameterImage(s_);
        s_.Transfer.DownLoadInProgress = true;
        SendCommandFrame(0x11);
    });
}

// A serial command rewinds the block run: the number returns to 0, so the go-ahead that follows
// starts with the first block.
void MainForm::SendCommandFrame(std::uint8_t code) {
    const std::string frame = ModNetworkTransmit::MakeCommandFrame(s_, code);
    s_.Transfer.CurrentBlockNumber = 0;
    s_.Transfer.LastBlockBuilt = false;
    SendSerialFrame(frame, false, true);
}

// Sends the block numbered CurrentBlockNumber and moves on by one; false means the image had no
// block of that number and nothing went out.
bool MainForm::SendNextBlock() {
    const std::string frame = ModDownLoad::MakeBlockFrame(s_.Image, s_.Transfer);
    if (frame.empty()) {
        // Every block is out (a second go-ahead for the same image).
        s_.Transfer.LastBlockBuilt = true;
        return false;
    }
    // Set before the increment, so the bar gets the number of the block now being sent: 0 for the
    // first.
    if (transmit_)
        transmit_->Progress->setValue(s_.Transfer.CurrentBlockNumber);
    ++s_.Transfer.CurrentBlockNumber;
    SendSerialFrame(frame, false, false);
    return true;
}

void MainForm::SendEndFrame() {
    SendSerialFrame(ModDownLoad::MakeEndFrame(static_cast<std::uint16_t>(ModComFunction::GetBlockCount(s_.Records))),
                    false, true);
}

void MainForm::SendLanguageRequest() { SendSerialFrame(std::string(ModDownLoad::kLanguageRequest), false, true); }

// A run of three blocks sends them on three ticks and the end frame on the fourth, when nothing is
// left to send and the timer stops.
void MainForm::Timer_Send_Timer() {
    if (!s_.Transfer.LastBlockBuilt && SendNextBlock()) {
        // The next block 50 ms after this one: a late tick is not made up
        // by an early one, so the recorder never gets two blocks closer.
        timerSend_->start(kBlockTickMs);
        return;
    }
    timerSend_->stop();
    SendEndFrame();
}

void MainForm::endTransfer(int text) {
    if (transmit_)
        transmit_->Close();
    ShowMessage(this, s_.CurrentLanguage, text);
}

// Only the serial way resets the block counters here; for the network, postBlocks sets the block
// number itself.
void MainForm::sendCommand(std::uint8_t code, bool network) {
    if (network)
        PostRequest(ModNetworkTransmit::MakeCommandFrame(s_, code));
    else
        SendCommandFrame(code);
}

void MainForm::sendEnd(bool network) {
    if (network)
        PostRequest(ModDownLoad::MakeEndFrame(static_cast<std::uint16_t>(ModComFunction::GetBlockCount(s_.Records))));
    else
        SendEndFrame();
}

// Puts the blocks and the end frame into one POST body. PostRequest cancels whatever still runs,
// so posting the blocks one right after another would drop the earlier ones.
void MainForm::postBlocks() {
    TransferState& t = s_.Transfer;
    std::string request;
    for (std::uint32_t n = 0; n < t.ExpectedBlockCount; ++n) {
        t.CurrentBlockNumber = static_cast<std::uint16_t>(n);
        const std::string block = ModDownLoad::MakeBlockFrame(s_.Image, t);
        // A count beyond the image has no more blocks to give.
        if (block.empty())
            break;
        request += block;
    }
    // The end frame is made from the tool's own block count, not from the ExpectedBlockCount the
    // recorder sent.
    request += ModDownLoad::MakeEndFrame(static_cast<std::uint16_t>(ModComFunction::GetBlockCount(s_.Records)));
    PostRequest(request);
}

void MainForm::HandleDownLoadReply(const std::string& frame) { downLoadReply(frame, false); }

void MainForm::HandleNetDownLoadReply(const std::string& line) { downLoadReply(line, true); }

void MainForm::downLoadReply(const std::string& frame, bool network) {
    if (!s_.Transfer.DownLoadInProgress)
        return;
    emit replyHandedOver(QString::fromLatin1(frame.data(), static_cast<int>(frame.size())), false);
    TransferState& t = s_.Transfer;
    bool ignored = false;
    // A frame whose code cannot be read counts as 0 and lands in default.
    switch (Hex::Code(frame).value_or(0)) {
    case 0x13: {
        // An unreadable reason is an empty optional, equal to neither 1 nor 2, so it leads to the
        // question as well.
        const auto reason = Hex::At(frame, 4, 2);
        if (reason == 1u) {
            endTransfer(274);
        } else if (reason == 2u) {
            endTransfer(275);
        } else {
            const QString text = MessageText(s_.CurrentLanguage, 282) + QChar('\r') + MessageText(s_.CurrentLanguage, 283);
            const int answer = vx::MessageBox(this, text, MessageText(s_.CurrentLanguage, 284), vx::MB_YESNO);
            // The transfer may have ended while the question was open.
            if (!t.DownLoadInProgress)
                break;
            if (answer == vx::IDYES)
                sendCommand(0x14, network);
            else if (transmit_)
                transmit_->Close();
        }
        break;
    }
    case 0x12:
        // An unreadable field is also unequal to 3 and ends the write with 307. The end frame goes
        // out before the window closes.
        if (Hex::At(frame, 4, 2) != 3u) {
            sendEnd(network);
            endTransfer(307);
        } else if (!t.LanguageVerified) {
            // Language not checked yet: the go-ahead is answered with the end frame and no blocks,
            // and the transfer stays open for the 0x18 that starts the language request.
            sendEnd(network);
        } else if (!Hex::SumHolds(frame, 5)) {
            endTransfer(276);
        } else {
            // Four hex digits from offset 8: 0010 means 16 blocks. An unreadable count becomes 0,
            // and postBlocks then posts just the end frame.
            t.ExpectedBlockCount = static_cast<std::uint16_t>(Hex::At(frame, 8, 4).value_or(0));
            if (network)
                postBlocks();
            else
                timerSend_->start(kBlockTickMs);
        }
        break;
    // 0x18 has two meanings: before the language is verified it triggers the language request,
    // afterwards it ends the write with 278, provided its sum holds.
    case 0x18:
        if (!t.LanguageVerified) {
            if (network) {
                // The language round gets a fresh 60 ticks, and so does the repeated command after
                // a match.
                networkTicks_ = 0;
                PostRequest(std::string(ModDownLoad::kLanguageRequest));
            } else {
                SendLanguageRequest();
            }
        } else if (Hex::SumHolds(frame, 1)) {
            endTransfer(278);
        } else {
            ignored = true;
        }
        break;
    case 0x31: {
        const LanguageList list = ReadLanguageList(frame);
        if (!list.SumOk) {
            endTransfer(276);
        } else if (LanguageMatches(list, s_.Records.System.DvrLanguage)) {
            // Set before the command is repeated: the 0x12 that answers it then passes the
            // language test and gets the blocks.
            t.LanguageVerified = true;
            if (network)
                networkTicks_ = 0;
            sendCommand(0x11, network);
        } else {
            if (transmit_)
                transmit_->Close();
            ShowFixedMessage(this, QString::fromLatin1(LanguageErrorText(list).c_str()));
        }
        break;
    }
    case 0x17:
        if (Hex::SumHolds(frame, 1))
            endTransfer(285);
        else
            ignored = true;
        break;
    default:
        ignored = true;
        break;
    }
    // An ignored serial reply keeps the write alive for another 3 seconds,
    // so the window without a close box always ends. The network's 60 ticks
    // run on regardless.
    if (ignored && !network && t.DownLoadInProgress)
        timerReceive_->start(kReceiveTimeOutMs);
}

} // namespace falbrek
