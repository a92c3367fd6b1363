/*
 * Shows one notice at a time, centred on the main window, and takes it away on its button, on Hide
 * or at its time-out. Show and Hide change the request and the shown flag under the lock and post
 * the window work, which applyShow and applyHide carry out on the UI thread after checking that it
 * still applies. A timer drives both the animation and the time-out check, and paintEvent draws
 * from a copy of the request's text. The order in which work is posted must match the order of the
 * state changes, since the later checks rely on it.
 */
#include "shell/vx_message_box.h"

#include <QPainter>
#include <QTimerEvent>

#include <atomic>

#include "controls/bitmap_resource.h"
#include "controls/shell_utils.h"
#include "controls/skin_button.h"
#include "platform/clock.h"
#include "platform/fonts.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/uithread.h"
#include "shell/main_dlg.h"

namespace {

std::atomic<VXMessageBox*> g_box{nullptr};
// Not reset by a new showing, so the animation continues from the frame where the last one
// stopped.
std::atomic<int> g_frame{0};

const QPoint kFrameAt(140, 21);

vx::fonts::BaseUnits dialogBase() { return vx::fonts::baseUnitsOf(vx::fonts::fromPoints("MS Shell Dlg", 9)); }

} // namespace

VXMessageBox::VXMessageBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_ok(new SkinButton(this)) {
    setObjectName(QString::number(kDialogId));
    // Sizes are given in dialog units and converted with the dialog font's base units, so the box
    // scales with that font.
    const vx::fonts::BaseUnits base = dialogBase();
    setFixedSize(vx::fonts::dluToPixelsX(182, base), vx::fonts::dluToPixelsY(100, base));
    setFont(vx::fonts::fromPoints("MS Shell Dlg", 9));
    m_ok->setObjectName(QString::number(kOkButton));
    m_ok->setText(QStringLiteral("Cancel"));
    m_ok->setGeometry(vx::fonts::dluToPixels(QRect(114, 80, 61, 14), base));
    m_ok->hide();
    QObject::connect(m_ok, &QAbstractButton::clicked, this, [this] { Hide(); });
    loadPictures();
    hide();
}

VXMessageBox::~VXMessageBox() {
    VXMessageBox* self = this;
    // Clears the pointer only if it still refers to this box.
    g_box.compare_exchange_strong(self, nullptr);
}

VXMessageBox* VXMessageBox::Instance() {
    if (VXMessageBox* box = g_box.load())
        return box;
    // Widgets are made on the UI thread only.
    return vx::ui::callResult([] {
        // Looked up again because two threads may both have found null above; the second one's
        // turn on the UI thread then finds the box the first one made.
        VXMessageBox* box = g_box.load();
        if (!box) {
            box = new VXMessageBox(CMainDlg::Instance());
            g_box = box;
        }
        return box;
    });
}

void VXMessageBox::loadPictures() {
    CMainDlg* main = CMainDlg::Instance();
    const std::string install = main ? main->GetInstallDir() : vx::paths::programDir() + "/";
    const std::string folder = install + "Resource\\VTX\\Connect\\";
    m_background = vx::readBmpFile(vx::paths::resolve(folder + "BackGround.bmp"));
    m_animation = vx::readBmpFile(vx::paths::resolve(folder + "ConnectAni.bmp"));
    m_ok->LoadImageFiles(folder, "Button1.bmp", "Button2.bmp", "Button2.bmp", "Button2.bmp");
    m_ok->SetDrawCaption(true);
}

int VXMessageBox::Show(const MessageBoxParam* request) {
    if (!request)
        return 0;
    bool newly = false;
    {
        vx::CriticalSectionLock lk(m_lock);
        m_request = *request;
        m_disable = request->disable;
        // Only a change from hidden to shown starts a new showing. A call while the box is up
        // replaces the request and restarts the time-out, but does not move the window or beep
        // again.
        if (!m_shown) {
            m_shown = 1;
            ++m_showing;
            newly = true;
        }
        m_lastShowMs = vx::MonotonicMs();
        // Posted under the lock, so the window follows the calls in their order.
        vx::ui::post([box = QPointer<VXMessageBox>(this), showing = m_showing, newly, ok = request->showOk != 0,
                      disable = m_disable] {
            if (box)
                box->applyShow(showing, newly, ok, disable);
        });
    }
    if (newly && request->beep)
        vx::StartBeep();
    return 1;
}

namespace {
// Leaves timeoutMs at its default, so these notices end after 20 seconds if nobody presses the
// button.
void showNotice(const char* line1, const char* line2) {
    VXMessageBox* box = VXMessageBox::Instance();
    if (!box)
        return;
    MessageBoxParam p;
    p.text1 = line1;
    p.text2 = line2;
    p.showOk = 1;
    p.animation = 0;
    p.beep = 1;
    box->Show(&p);
}
} // namespace

void VXMessageBox::ShowDiskFull() { showNotice("Disk is full !!", "Check disk free space."); }

void VXMessageBox::ShowCopyFailed() { showNotice("Backup failed !!", "The recordings could not be read."); }

// Also reached from the button and from the time-out. The state changes at once, while the window
// follows when the posted work runs.
int VXMessageBox::Hide() {
    vx::CriticalSectionLock lk(m_lock);
    m_shown = 0;
    vx::ui::post([box = QPointer<VXMessageBox>(this), enable = m_disable] {
        if (box)
            box->applyHide(enable);
    });
    return 1;
}

void VXMessageBox::applyShow(std::uint64_t showing, bool newly, bool showOk, QPointer<QWidget> disable) {
    {
        // A showing that was hidden (or replaced) before its turn came.
        vx::CriticalSectionLock lk(m_lock);
        // Show, Hide, Show in quick succession makes showings 1 and 2. The work posted for 1 finds
        // m_showing at 2 and does nothing, and the work for 2 then sets up the window.
        if (!m_shown || m_showing != showing)
            return;
    }
    if (newly) {
        if (CMainDlg* main = CMainDlg::Instance()) {
            const QRect m = main->frameGeometry();
            const QRect own = frameGeometry();
            // With the main window at left 100 and 1000 wide, a box 300 wide goes to 100 + (1000 -
            // 300) / 2 = 450.
            move(m.left() + (m.width() - own.width()) / 2, m.top() + (m.height() - own.height()) / 2);
        }
        OnMessage(kMsgShowBox, 1, 0);
        m_timer.start(kTickMs, this);
    }
    m_ok->setVisible(showOk);
    // The box itself is left out, since disabling it would take its own button away.
    if (disable && disable != this) {
        disable->setEnabled(false);
        // Disabling an ancestor must not take the box's own button with it.
        if (!isEnabled())
            setEnabled(true);
    }
    update();
}

void VXMessageBox::applyHide(QPointer<QWidget> enable) {
    // Done before the shown check, because a newer showing may name another window or none. If it
    // names the same one, its own work comes later in the queue and disables it again.
    if (enable)
        enable->setEnabled(true);
    {
        // Shown again meanwhile: that showing keeps the window.
        vx::CriticalSectionLock lk(m_lock);
        if (m_shown)
            return;
    }
    // Stopped before the window is hidden; the next new showing starts it again.
    m_timer.stop();
    OnMessage(kMsgShowBox, 0, 0);
}

vx::LRESULT VXMessageBox::OnMessage(vx::UINT msg, vx::WPARAM wParam, vx::LPARAM) {
    if (msg != kMsgShowBox)
        return 0;
    if (wParam == 1)
        show();
    else
        hide();
    return 1;
}

bool VXMessageBox::IsShown() const {
    vx::CriticalSectionLock lk(m_lock);
    return m_shown != 0;
}

MessageBoxParam VXMessageBox::Request() const {
    vx::CriticalSectionLock lk(m_lock);
    return m_request;
}

int VXMessageBox::AnimationFrame() { return g_frame.load(); }

int VXMessageBox::TextHeight(const QString& face) { return face == QLatin1String("MS UI Gothic") ? 15 : 17; }

QString VXMessageBox::face() const {
    CMainDlg* main = CMainDlg::Instance();
    return main ? main->GetTitleFace() : QString::fromLatin1(CMainDlg::kDefaultFace);
}

void VXMessageBox::timerEvent(QTimerEvent* e) {
    if (e->timerId() == m_timer.timerId())
        tick();
    else
        QDialog::timerEvent(e);
}

void VXMessageBox::tick() {
    bool timedOut;
    bool animate;
    {
        vx::CriticalSectionLock lk(m_lock);
        // Hide clears the flag at once, so a tick can arrive before applyHide has run; it must not
        // animate or time out a finished showing.
        if (!m_shown) {
            m_timer.stop();   // hidden already; its window work is on its way
            return;
        }
        // 64-bit milliseconds: no wrap however long the client runs.
        const auto deadline = static_cast<std::int64_t>(m_lastShowMs) + m_request.timeoutMs;
        // Shown at 5000 with a time-out of 20000, the box is still up at 25000 and ends on the
        // first tick after that.
        timedOut = static_cast<std::int64_t>(vx::MonotonicMs()) > deadline;
        animate = m_request.animation != 0;
    }
    if (timedOut) {
        // Hide takes the lock itself; the block above has already released it.
        Hide();
        return;
    }
    if (animate) {
        g_frame = (g_frame.load() + 1) % kFrameCount;
        // Only the 40 by 40 animation square is invalidated, not the whole box.
        update(QRect(kFrameAt, QSize(kFrameSize, kFrameSize)));
    }
}

void VXMessageBox::drawFrame(QPainter& p) const {
    if (m_animation.isNull())
        return;
    // The frames lie side by side in one picture: frame 2 is cut from x = 80 to 119.
    const int k = g_frame.load();
    p.drawImage(kFrameAt, m_animation, QRect(kFrameSize * k, 0, kFrameSize, kFrameSize));
}

void VXMessageBox::paintEvent(QPaintEvent*) {
    QString line1, line2;
    {
        // The lock is held just for the copy, so a thread calling Show does not wait for the
        // painting.
        vx::CriticalSectionLock lk(m_lock);
        line1 = vx::text::toQt(m_request.text1);
        line2 = vx::text::toQt(m_request.text2);
    }
    const int w = width(), h = height();
    // Off screen first, then to the window in one piece.
    QImage off(size(), QImage::Format_RGB32);
    // This colour remains visible when the background picture is missing.
    off.fill(palette().color(QPalette::Window));
    {
        QPainter p(&off);
        if (!m_background.isNull())
            p.drawImage(QRect(0, 0, w, h), m_background);
        const QString f = face();
        p.setFont(vx::fonts::fromHeight(f, TextHeight(f), vx::fonts::FW_BOLD));
        const QFontMetrics fm = p.fontMetrics();
        // Centred on x, y as the baseline.
        auto line = [&](const QString& t, int x, int y, const QColor& c) {
            p.setPen(c);
            // A text 100 pixels wide centred on x = 150 starts at 100.
            p.drawText(x - fm.horizontalAdvance(t) / 2, y, t);
        };
        // Each line is drawn in black one pixel right and down, then in white on top, which gives
        // it a shadow. The order matters, as the black would otherwise cover the white.
        line(line1, w / 2 + 1, h / 2 + 1, Qt::black);
        line(line1, w / 2, h / 2, Qt::white);
        line(line2, w / 2 + 1, h / 2 + 31, Qt::black);
        line(line2, w / 2, h / 2 + 30, Qt::white);
        drawFrame(p);
    }
    QPainter p(this);
    p.drawImage(0, 0, off);
}
