/*
 * Captures the microphone and sends the sound to the recorder chosen in the panel's list, in the
 * form that recorder takes. Create has to run first, because the button and the drop-down use the
 * wave recorder and the list unchecked. A press of the button turns the connection's audio mode
 * into a capture format with FormatFor, reopens the device and starts it; OnMicData then handles
 * the buffers. The button's check mark records that talk is on, and m_encoding decides what
 * becomes of a buffer. The UI handlers release m_talkLock before they touch the wave recorder.
 */
#include "shell/dlg_audio.h"

#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cstring>

#include "audio/g711.h"
#include "audio/live_audio.h"
#include "audio/sonrel.h"
#include "audio/wave_player.h"
#include "controls/bitmap_resource.h"
#include "controls/language_text.h"
#include "controls/skin_button.h"
#include "controls/tool_tip_ctrl.h"
#include "link/net_manager.h"
#include "link/vx_net_server.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "shell/vx_message_box.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/uithread.h"
#include "platform/winerror.h"
#include "site/vx_item_dvr.h"

namespace {

constexpr int kPanelLeft = 837, kPanelTop = 465, kPanelWidth = 140, kPanelHeight = 103;
constexpr int kToolTipDelayMs = 200;
constexpr vx::COLORREF kToolTipBack = 0xC8C8C8;
constexpr vx::COLORREF kToolTipText = 0x000000;

// At 8000 samples a second and 2 bytes a sample, two buffers fill a second. The buffer count in
// OnMicData rests on this and has to change with the size.
constexpr int kCaptureBytes = 8000;       // 0.5 s of 16-bit samples
constexpr int kClass2CaptureBytes = 8192;
constexpr int kCoder32Block = 2000;
constexpr int kTalkRecordBytes = 9000;     // the talk queue's largest block
constexpr int kTalkPacketBytes = 1000;
// Five frames make up one capture of 8000 bytes. 800 samples in 200 bytes come to 2 bits a sample,
// or 16 kbit/s.
constexpr int kFramePcmBytes = 1600;      // 800 samples
constexpr int kFrameCodeBytes = 200;

// Magenta is the picture's transparent colour.
QImage withMagentaClear(const QImage& in) {
    // A picture that failed to load stays null, so that paintEvent can tell and fills the panel
    // with a plain colour.
    if (in.isNull())
        return in;
    QImage out = in.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] & 0xFFFFFF) == 0xFF00FF)
                line[x] = 0;
    }
    return out;
}

// The connection when the manager still holds it.
VXNetServer* stillThere(VXNetServer* server) {
    // Only compares addresses and never reads through server, so a pointer kept from an earlier
    // list may be passed in even when its connection is gone.
    NetManager* m = NetManager::Instance();
    if (!server || !m)
        return nullptr;
    for (VXNetServer* s : m->GetServerList())
        if (s == server)
            return server;
    return nullptr;
}

} // namespace

CDlgAudio::CDlgAudio(QWidget* parent) : SkinPanel(kTemplate, parent) {}

CDlgAudio::~CDlgAudio() {
    // Cleared first, so that an uncheck posted by stopLocally and still waiting leaves the panel
    // alone.
    m_alive->store(false);
    // The capture thread ends before the talk state goes.
    if (m_recorder)
        m_recorder->Close();
}

bool CDlgAudio::Create(QWidget* parent) {
    SkinPanel::Create(parent);
    setGeometry(kPanelLeft, kPanelTop, kPanelWidth, kPanelHeight);
    // The device is opened when the microphone is first used: the sound
    // library starts only when sound is needed, not with the program.
    m_recorder = std::make_unique<CWaveRecorder>();
    m_coder32.Init(kCoder32Block);

    // OnInitDialog.
    {
        std::lock_guard<std::mutex> lk(m_talkLock);
        m_encoding = kNone;
        m_talkFill = 0;
    }
    m_list = new RecorderListBox(this);
    m_list->setObjectName(QString::number(kRecorderList));
    m_list->setGeometry(10, 38, 80, 20);
    m_list->onDropDown = [this] { OnDropDownRecorderList(); };
    // activated fires for a choice by the user, not for changes made by code, so the refill in
    // OnDropDownRecorderList does not run the selection handler.
    QObject::connect(m_list, &QComboBox::activated, this, [this](int) { OnSelChangeRecorderList(); });
    m_mic = new SkinButton(this);
    m_mic->setObjectName(QString::number(kMicButton));
    m_mic->setGeometry(100, 40, 35, 18);
    QObject::connect(m_mic, &QAbstractButton::clicked, this, [this] { OnMicButton(); });

    // Controls of the template that are created hidden and never shown.
    auto hidden = [this](QWidget* w, int id, const QString& caption) {
        w->setObjectName(QString::number(id));
        if (auto* b = qobject_cast<QPushButton*>(w))
            b->setText(caption);
        w->hide();
    };
    for (int i = 0; i < 8; ++i)
        hidden(new QPushButton(this), 1072 + i, QString("Audio%1").arg(i + 1));
    hidden(new QPushButton(this), 1018, "+");
    hidden(new QPushButton(this), 1131, "-");
    hidden(new QLineEdit(this), 1159, {});
    hidden(new QPushButton(this), 1006, "SET");
    return true;
}

QString CDlgAudio::text(const char* key) const {
    return m_language ? m_language->GetQText(key) : QString::fromLatin1(key);
}

void CDlgAudio::LoadSkin(const std::string& folder, vx::LanguageText* language) {
    // Kept without ownership: the table has to outlive the panel's use of it, since the messages
    // of OnMicButton look up their texts later.
    m_language = language;
    if (!m_toolTip)
        m_toolTip = new ToolTipCtrl(this);
    m_toolTip->SetDelayTime(ToolTipCtrl::kAutomatic, kToolTipDelayMs);
    m_toolTip->SetTipBkColor(kToolTipBack);
    m_toolTip->SetTipTextColor(kToolTipText);
    SetSkinFolder(folder);
    m_background = withMagentaClear(vx::readBmpFile(vx::paths::resolve(folder + "main.bmp")));
    if (m_mic) {
        m_mic->LoadImageFiles(folder, "Microphone1.bmp", "Microphone2.bmp", "Microphone3.bmp", "Microphone4.bmp");
        m_toolTip->AddTool(m_mic, text("AUDIO_IN"));
    }
    update();
}

void CDlgAudio::ShowPanel(bool show) {
    if (show) {
        setGeometry(kPanelLeft, kPanelTop, kPanelWidth, kPanelHeight);
        this->show();
    } else {
        hide();
    }
}

void CDlgAudio::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_background.isNull())
        p.fillRect(rect(), QColor(40, 42, 48));
    else
        p.drawImage(QPoint(0, 0), m_background);
}

void CDlgAudio::SetSecondsClock(std::function<std::int64_t()> clock) {
    std::lock_guard<std::mutex> lk(m_talkLock);
    m_clock = std::move(clock);
}

// Called with m_talkLock held, which also guards m_clock.
std::int64_t CDlgAudio::nowSeconds() const {
    return m_clock ? m_clock() : std::int64_t(vx::GetTickCount() / 1000);
}

int CDlgAudio::GetTalkEncoding() const {
    std::lock_guard<std::mutex> lk(m_talkLock);
    return m_encoding;
}

bool CDlgAudio::IsTalking() const { return m_mic && m_mic->GetCheck() != 0; }

// ---- recorder list ---------------------------------------------------------------

VXNetServer* CDlgAudio::selectedServer() const {
    if (!m_list || m_list->currentIndex() < 0)
        return nullptr;
    // The item holds the connection's address as a number from the last refill. The connection may
    // have gone since, hence the check before use.
    auto* s = reinterpret_cast<VXNetServer*>(m_list->currentData().value<qulonglong>());
    return stillThere(s);
}

int CDlgAudio::selectedPeer() const {
    VXNetServer* s = selectedServer();
    return s ? s->GetPeerIndex() : -1;
}

void CDlgAudio::OnDropDownRecorderList() {
    const qulonglong remembered = m_list->currentIndex() >= 0 ? m_list->currentData().value<qulonglong>() : 0;
    m_list->clear();
    NetManager* m = NetManager::Instance();
    if (m)
        for (VXNetServer* s : m->GetServerList()) {
            if (s->GetDvrInfo().modelType != 0)
                continue;   // the HTTP link carries no talk
            VXItemDVR* item = s->GetOwnerItem();
            const std::string name = item ? item->GetName() : std::string(s->GetDvrInfo().address);
            m_list->addItem(vx::text::toQt(name), QVariant::fromValue(qulonglong(reinterpret_cast<std::uintptr_t>(s))));
        }
    // Qt selects the first item added to an empty list by itself, so the index is set in either
    // case. findData gives -1 when the remembered connection is gone, which leaves nothing
    // selected.
    m_list->setCurrentIndex(remembered ? m_list->findData(QVariant::fromValue(remembered)) : -1);
    // The talk follows the list's selection.
    VXNetServer* s = selectedServer();
    std::lock_guard<std::mutex> lk(m_talkLock);
    // With no selection left, a talk in progress ends at its next buffer: OnMicData finds no
    // connection and stops the capture.
    m_talkServer = s;
    m_talkPeer = s ? s->GetPeerIndex() : -1;
}

CDlgAudio::Format CDlgAudio::FormatFor(VXNetServer& server) {
    Format f;
    const int mode = server.GetAudioMode();
    // Class 2 takes the captured samples as they are: mode 3 with 8 bits, mode 4 with the default
    // 16. Other modes keep the device closed.
    if (server.GetDeviceClass() == 2) {
        f.bufferBytes = kClass2CaptureBytes;
        f.kind = kKindClass2;
        f.encoding = kPassThrough;
        if (mode == 3)
            f.bits = 8;
        else if (mode != 4) {
            f.open = false;
            f.encoding = kUnsupported;
        }
        return f;
    }
    // Here an unknown mode shows only in the encoding; open keeps its default of true.
    f.encoding = mode == 1 ? kG726_16 : mode == 2 ? kG726_32 : mode == 3 ? kMuLaw : kUnsupported;
    return f;
}

// The kind is copied into the callback, so each buffer says which capture it came from and
// OnMicData can refuse one that does not fit the encoding. A caller holding m_talkLock would
// deadlock: OnMicData would wait for the lock while Close waits for OnMicData.
bool CDlgAudio::reopenRecorder(const Format& f) {
    // Never under the talk lock: closing waits for the capture thread.
    m_recorder->Close();
    if (!f.open)
        return false;
    const int kind = f.kind;
    return m_recorder->Open(f.bufferBytes, 8000, f.bits,
                            [this, kind](const std::uint8_t* d, int n) { OnMicData(d, n, kind); }) == 0;
}

void CDlgAudio::emptyTalkBuffer() {
    std::memset(m_talkBuffer, 0, sizeof m_talkBuffer);
    m_talkFill = 0;
}

void CDlgAudio::OnSelChangeRecorderList() {
    VXNetServer* s = selectedServer();
    VXNetServer* previous = nullptr;
    {
        // Swapped in one short locked step, because reopenRecorder further down must run without
        // the lock. The former connection is kept to tell a real change from picking the same
        // recorder again.
        std::lock_guard<std::mutex> lk(m_talkLock);
        previous = m_talkServer;
        m_talkServer = s;
        m_talkPeer = s ? s->GetPeerIndex() : -1;
    }
    if (IsTalking() && s != previous) {
        // The recorder left behind hears no more talk: it is told so rather
        // than left in talk mode.
        if (VXNetServer* old = stillThere(previous); old && old->IsConnected())
            old->SendTalkStop();
        if (s) {
            Format f = FormatFor(*s);
            const bool class2 = f.kind == kKindClass2;
            if (!class2) {
                f.bufferBytes = kCaptureBytes;
                f.bits = 16;
                f.kind = kKindLinear;
                f.open = true;
            }
            const bool opened = reopenRecorder(f);
            {
                std::lock_guard<std::mutex> lk(m_talkLock);
                m_encoding = class2 ? f.encoding : kNone;
                // With -1 the next buffer opens a new first second, so the pace of the previous
                // capture has no say in the silence check.
                m_second = -1;
                m_buffersThisSecond = 0;
                emptyTalkBuffer();
            }
            if (opened)
                m_recorder->Start();
        }
    }
    if (m_toolTip)
        m_toolTip->AddTool(m_list, s ? vx::text::toQt(s->GetDvrInfo().address) : QString());
}

// ---- microphone button -----------------------------------------------------------

void CDlgAudio::OnMicButton() {
    // The first press tries the device with the plain 16-bit format; reopenRecorder sets the talk
    // format later. The result is kept, so without a device each further press gives the notice
    // with no new try.
    if (!m_openTried) {
        m_openTried = true;
        m_recorderAvailable = m_recorder->Open(kCaptureBytes, 8000, 16, [this](const std::uint8_t* d, int n) {
            OnMicData(d, n, kKindLinear);
        }) == 0;
    }
    if (!m_recorderAvailable) {
        vx::MessageBox(this, text("NO_AUDIO_DEVICE"), text("NOTIFY"), vx::MB_OK);
        return;
    }
    VXNetServer* s = selectedServer();
    if (!s) {
        vx::MessageBox(this, text("PLEASE_SELECT_SERVER"), text("NOTIFY"), vx::MB_OK);
        return;
    }
    // A lost connection gets no message; a talk still running on it is ended by OnMicData at its
    // next buffer.
    if (!s->IsConnected())
        return;

    if (IsTalking()) {
        // Talk stops whatever the recorder's format, so that it never sticks.
        m_mic->SetCheck(0);
        {
            // The lock lets a buffer that is being sent finish before the encoding changes and the
            // stop command goes out.
            std::lock_guard<std::mutex> lk(m_talkLock);
            m_encoding = kNone;   // nothing more leaves after the stop command
            emptyTalkBuffer();
            m_second = -1;
            m_buffersThisSecond = 0;
        }
        s->SendTalkStop();
        m_recorder->Stop();
        return;
    }

    const Format f = FormatFor(*s);
    const bool opened = reopenRecorder(f);
    {
        std::lock_guard<std::mutex> lk(m_talkLock);
        m_encoding = f.encoding;
        m_talkServer = s;
        m_talkPeer = s->GetPeerIndex();
    }
    // Checked before opened: for class 2 an unsupported mode also leaves the device closed, and
    // the other order would return without the notice.
    if (f.encoding == kUnsupported) {
        VXMessageBox::ShowNotice("Talk is not available.", "The recorder's audio mode takes no talk.");
        return;
    }
    if (!opened)
        return;

    m_mic->SetCheck(1);
    {
        std::lock_guard<std::mutex> lk(m_talkLock);
        emptyTalkBuffer();
        m_second = -1;
        m_buffersThisSecond = 0;
    }
    // The recorder is told first, and the capture begins 100 ms later. The wait holds up the UI
    // thread for that time.
    s->SendTalkStart();
    vx::Sleep(100);
    m_recorder->Start();
}

// ---- capture ---------------------------------------------------------------------

void CDlgAudio::stopLocally() {
    // OnMicData calls this on the capture thread with m_talkLock held, so Stop must neither take
    // that lock nor wait for that thread.
    m_recorder->Stop();
    // A weak pointer does not keep the flag alive: once the panel is destroyed, lock() gives null.
    // The check runs on the UI thread, where the panel also ends, so the panel cannot go between
    // the check and the call.
    std::weak_ptr<std::atomic<bool>> alive = m_alive;
    vx::ui::post([this, alive] {
        if (auto a = alive.lock(); a && a->load() && m_mic)
            m_mic->SetCheck(0);
    });
}

// Holds the lock for the whole buffer, so that a change of selection or encoding falls between two
// buffers and not inside one.
void CDlgAudio::OnMicData(const std::uint8_t* data, int length, int kind) {
    if (!data || length < 1)
        return;
    std::lock_guard<std::mutex> lk(m_talkLock);
    NetManager* manager = NetManager::Instance();
    // A peer index could by now belong to another connection, so the manager's answer has to be
    // the stored pointer too. m_talkServer is not read through before that.
    VXNetServer* s = manager && m_talkServer && manager->FindServer(m_talkPeer) == m_talkServer ? m_talkServer : nullptr;
    // Class 2 buffers go with kPassThrough only, linear ones with everything else. A buffer from a
    // capture in the former format thus ends the capture instead of going out in the wrong form.
    const bool kindMatches = kind == kKindClass2 ? m_encoding == kPassThrough : m_encoding != kPassThrough;
    if (!s || !s->IsConnected() || !kindMatches) {
        stopLocally();
        return;
    }

    // The 8192 bytes asked for stay below the queue's 9000. The mode is read afresh for each
    // buffer, and one other than 3 or 4 drops it.
    if (kind == kKindClass2) {
        const int mode = s->GetAudioMode();
        if (mode == 3 || mode == 4)
            s->QueueTalkAudio(data, std::min(length, kTalkRecordBytes), mode);
        return;
    }

    // A second with other than two buffers is answered with 0.5 s of silence.
    bool addSilence = false;
    const std::int64_t n = nowSeconds();
    // A talk that starts in second 10 is not judged when 11 begins. When 12 begins, the count for
    // 11 is: 2 adds nothing, 1 or 3 adds silence.
    if (n != m_second) {
        // The first second of a talk began part-way through: its count
        // tells nothing about the capture's pace.
        if (m_second != -1 && !m_firstSecond && m_buffersThisSecond != 2)
            addSilence = true;
        m_firstSecond = m_second == -1;
        m_second = n;
        m_buffersThisSecond = 0;
    }
    ++m_buffersThisSecond;

    // A copy, because the second pass overwrites it with zeros: the silence is as long as the real
    // buffer, follows it and takes the same encoder.
    std::vector<std::uint8_t> pcm(data, data + length);
    for (int pass = 0; pass < (addSilence ? 2 : 1); ++pass) {
        if (pass == 1)
            std::fill(pcm.begin(), pcm.end(), std::uint8_t{0});
        switch (m_encoding) {
        case kG726_16: {
            CLiveAudio* live = manager->GetLiveAudio();
            if (!live)
                break;
            std::uint8_t code[5 * kFrameCodeBytes];
            int coded = 0;
            // Only whole frames are coded. A full 8000-byte buffer gives five; one of 4000 bytes
            // gives two, and its last 800 bytes are left out.
            for (int f = 0; f < 5 && (f + 1) * kFramePcmBytes <= length; ++f)
                coded += live->FrameCodec().Encode_Frame(1, 0, pcm.data() + f * kFramePcmBytes, code + coded,
                                                         kFramePcmBytes);
            if (coded > 0)
                s->SendTalkAudio(code, coded);
            break;
        }
        case kG726_32: {
            // Four bits a sample make one byte of code from 4 of input: 8000 bytes become 2000,
            // sent as two packets of 1000.
            std::vector<std::uint8_t> code(std::size_t(length / 4) + 1);
            const int coded = m_coder32.Encode(pcm.data(), code.data(), length);
            for (int off = 0; off < coded; off += kTalkPacketBytes)
                s->SendTalkAudio(code.data() + off, std::min(kTalkPacketBytes, coded - off));
            break;
        }
        case kMuLaw: {
            const int samples = length / 2;
            for (int i = 0; i < samples; ++i) {
                // The samples are little-endian: bytes 0x34 0x12 give 0x1234. The step through 16
                // bits keeps the sign, so 0x00 0x80 becomes -32768.
                m_talkBuffer[m_talkFill++] =
                    LinearToUlaw(short(std::uint16_t(pcm[std::size_t(2 * i)] | (pcm[std::size_t(2 * i + 1)] << 8))));
                // Each 8000-byte capture adds 4000 codes, so a block fills in the fifth, after 384
                // of its samples; the other 3616 start the next block. That makes one send about
                // every 2 s.
                if (m_talkFill == kTalkBufferBytes) {
                    s->SendTalkAudio(m_talkBuffer, kTalkBufferBytes);
                    m_talkFill = 0;
                }
            }
            break;
        }
        default:
            break;
        }
    }
}
