/*
 * Runs a wait box that blocks its parent window until a given number of steps has been reported,
 * the user cancels, or other code changes the counts. StartProgress sets up a wait on the UI
 * thread and starts two timers; StepProgress counts under m_lock and hands the window work to the
 * UI thread. The poll timer compares the two public counts, so a wait also ends when they are set
 * from outside. Starting, closing and cancelling each raise m_generation, by which a queued step
 * recognises that its wait is over.
 */
#include "shell/msg_dlg.h"
#include "shell/vx_message_box.h"

#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimerEvent>

#include <vector>

#include "controls/bitmap_resource.h"
#include "controls/language_text.h"
#include "controls/shell_utils.h"
#include "controls/skin_button.h"
#include "link/record_services.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/uithread.h"
#include "record/search_control.h"
#include "shell/main_dlg.h"

// Static, so all boxes share the frame and a new wait continues from the picture the last one
// reached.
std::atomic<int> CMsgDlg::s_frame{0};

namespace {

// Dialog units of MS Shell Dlg 9 in pixels.
QRect dluRect(int x, int y, int w, int h) {
    // Positions round down, sizes round up. The Cancel button's (114, 80, 61, 14) gives x 342 / 2
    // = 171, y 1040 / 8 = 130, width 184 / 2 = 92 and height 189 / 8 = 23.
    return QRect(x * 3 / 2, y * 13 / 8, (w * 3 + 1) / 2, (h * 13 + 7) / 8);
}

// Null when the parent is not the main window instance. Callers then skip the search panel and the
// cameo wall, while enabling and disabling still work through parentWidget().
CMainDlg* mainOf(QWidget* parent) {
    CMainDlg* m = CMainDlg::Instance();
    return m && m == parent ? m : nullptr;
}

} // namespace

CMsgDlg::CMsgDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_cancel(new SkinButton(this)),
      m_hidden(new QPushButton(this)) {
    setObjectName(QString::number(kDialogId));
    setModal(false);
    // 182 * 3 / 2 = 273, and 100 * 13 / 8 = 162.5, rounded up.
    resize(273, 163);   // 182 x 100 dialog units
    m_cancel->setObjectName(QString::number(kCancelButton));
    m_cancel->setText(QStringLiteral("Cancel"));
    m_cancel->setGeometry(dluRect(114, 80, 61, 14));
    QObject::connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    // The template's second button has no function and is never shown.
    m_hidden->setObjectName(QString::number(kHiddenButton));
    m_hidden->setText(QStringLiteral("Button1"));
    m_hidden->setGeometry(dluRect(0, 86, 50, 14));
    m_hidden->hide();
}

bool CMsgDlg::CreateBox(QWidget*) {
    {
        vx::CriticalSectionLock lk(m_lock);
        m_expected = 0;
        m_finished = 0;
    }
    std::string folder;
    if (CMainDlg* m = mainOf(parentWidget()))
        folder = m->GetInstallDir();
    // LoadSkin gets the folder with "Resource" appended directly, so it must already end in a
    // separator; the fallback adds its own.
    if (folder.empty())
        folder = vx::paths::programDir() + "/";
    LoadSkin(folder + "Resource\\Orvanta\\Connect\\");
    hide();
    return true;
}

void CMsgDlg::LoadSkin(const std::string& folder) {
    m_background = vx::readBmpFile(vx::paths::resolve(folder + "BackGround.bmp"));
    m_animation = vx::readBmpFile(vx::paths::resolve(folder + "ConnectAni.bmp"));
    m_cancel->LoadImageFiles(folder, "Button1.bmp", "Button2.bmp", "Button2.bmp", "Button2.bmp");
    m_cancel->SetDrawCaption(true);
    m_cancel->SetTextColor(0xFFFFFF);
}

QAbstractButton* CMsgDlg::CancelButton() const { return m_cancel; }

QString CMsgDlg::Text() const {
    vx::CriticalSectionLock lk(m_lock);
    return vx::text::toQt(m_text);
}

QString CMsgDlg::ClosingText() const {
    vx::CriticalSectionLock lk(m_lock);
    return vx::text::toQt(m_closingText);
}

// The two constants are labels for this query. Timer events carry the ids Qt gave the QBasicTimer
// objects, which timerEvent compares instead.
bool CMsgDlg::TimerRunning(int id) const {
    if (id == kTimerAnimation)
        return m_animationTimer.isActive();
    if (id == kTimerPoll)
        return m_pollTimer.isActive();
    return false;
}

void CMsgDlg::StartProgress(int count, const std::string& text, int mode, int kind) {
    // Mode and kind stay for the whole wait; OnCancel uses them to choose which request to stop.
    m_mode = mode;
    m_kind = kind;
    m_animationTimer.stop();
    QWidget* main = parentWidget();
    if (main)
        vx::CenterWindowOn(main, this);
    VXMessageBox::FollowModalWindow(this);
    show();
    update();
    m_animationTimer.start(kTimerMs, this);
    m_pollTimer.start(kTimerMs, this);
    {
        // The timers already run, but their events come through the event loop, so the poll cannot
        // compare the counts before they are set here. A count of 0 is already complete and closes
        // the box at the first poll, about 100 ms later.
        vx::CriticalSectionLock lk(m_lock);
        m_text = text;
        ++m_generation;
        m_expected = count;
        m_finished = 0;
    }
    if (main) {
        // Qt disables child windows with their parent; the box keeps its own state.
        const bool boxEnabled = !testAttribute(Qt::WA_ForceDisabled);
        main->setEnabled(false);
        if (boxEnabled)
            setEnabled(true);
    }
    // Mode 1 leaves the search panel as it is. In other modes closeBox or OnCancel must enable it
    // again.
    if (mode != 1)
        if (CMainDlg* m = mainOf(main); m && m->GetSearchControl()) {
            m->GetSearchControl()->setEnabled(false);
            m->GetSearchControl()->hide();
        }
}

void CMsgDlg::StepProgress(const std::string& text) {
    bool done;
    unsigned generation;
    std::string last;
    {
        vx::CriticalSectionLock lk(m_lock);
        // An empty text counts the step but keeps the text on show.
        if (!text.empty())
            m_text = text;
        // With a count of 3, the first two steps give 1 and 2 and only repaint; the third gives 3
        // >= 3 and closes the box.
        done = ++m_finished >= m_expected;
        last = m_text;
        if (done) {
            m_text.clear();
            m_expected = 0;
            m_finished = 0;
        }
        // Read under the same lock as the count, so the step stays tied to the wait it was counted
        // in.
        generation = m_generation;
    }
    // The box may be destroyed before queued work runs, in which case the QPointer reads null. The
    // text travels as a copy because m_text was cleared above when the wait completed.
    auto work = [box = QPointer<CMsgDlg>(this), done, generation, last] {
        if (!box)
            return;
        {
            vx::CriticalSectionLock lk(box->m_lock);
            if (box->m_generation != generation)
                return;   // a step of a wait that already ended
        }
        if (done)
            box->closeBox(true, last);
        else
            box->update();
    };
    if (vx::ui::isUiThread())
        work();
    else
        vx::ui::post(work);
}

void CMsgDlg::stopTimers() {
    m_animationTimer.stop();
    m_pollTimer.stop();
}

// Common end of a completed wait, UI thread only: the last step arrives with enableBox true, the
// poll with false. lastText is passed in because m_text may already be empty, and it is kept for
// ClosingText.
void CMsgDlg::closeBox(bool enableBox, const std::string& lastText) {
    CMainDlg* m = mainOf(parentWidget());
    const int mode = m_mode.load();
    CSearchControl* panel = m ? m->GetSearchControl() : nullptr;
    // The panel hidden at the start comes back only if the wait ended on the buffering text;
    // otherwise it is enabled further down but not shown.
    if (panel && mode != 1 && m->GetLanguageText() && lastText == m->GetLanguageText()->GetText("BUFFERING"))
        panel->show();
    {
        vx::CriticalSectionLock lk(m_lock);
        m_text.clear();
        m_closingText = lastText;
        m_expected = 0;
        m_finished = 0;
        // Steps still queued for this wait now carry an old number and return without touching the
        // window.
        ++m_generation;
    }
    stopTimers();
    if (enableBox)
        setEnabled(true);
    if (QWidget* main = parentWidget())
        main->setEnabled(true);
    hide();
    if (panel)
        panel->setEnabled(true);
}

void CMsgDlg::OnCancel() {
    CMainDlg* m = mainOf(parentWidget());
    CCameoPanel* wall = m ? m->GetCameoPanel() : nullptr;
    std::vector<int> selected;
    if (wall)
        wall->GetSelectedCameos(selected);
    // With several tiles selected, the last in the list names the search view; with none, tile 0
    // does.
    const int tile = selected.empty() ? 0 : selected.back();
    if (QWidget* main = parentWidget())
        main->setEnabled(true);
    const int mode = m_mode.load(), kind = m_kind.load();
    RecordWindows& rw = GetRecordWindows();
    // Mode 0 acts on a single tile's view, or for kinds 3 and 4 on the selected tiles; mode 1 acts
    // on the multi search window. Other combinations stop no request and just close the box.
    if (mode == 0) {
        CSearchView* view = rw.TileView(tile);
        if (kind == 0 && view) {
            view->OnBnClickedClose();
        } else if ((kind == 1 || kind == 2) && view) {
            view->CancelRequest();
        } else if ((kind == 3 || kind == 4) && wall) {
            for (int t : selected) {
                const CameoInfo* c = wall->GetCameo(t);
                // Tiles that are free or not in playback are passed over.
                if (c && c->inUse && c->playbackMode)
                    wall->AttachPlayback(t, c->connection, c->camera, 0);
            }
        }
    } else if (mode == 1) {
        if (CSearchMulti* multi = rw.searchMulti.load()) {
            if (kind == 0)
                multi->OnBnClickedClose();
            else if (kind == 1 || kind == 2)
                multi->CancelRequest();
        }
    }
    {
        // Unlike closeBox, a cancel leaves no closing text, so ClosingText returns an empty string
        // afterwards.
        vx::CriticalSectionLock lk(m_lock);
        m_text.clear();
        m_closingText.clear();
        m_expected = 0;
        m_finished = 0;
        ++m_generation;
    }
    stopTimers();
    hide();
    if (mode != 1 && m && m->GetSearchControl())
        m->GetSearchControl()->setEnabled(true);
}

void CMsgDlg::timerEvent(QTimerEvent* e) {
    if (e->timerId() == m_animationTimer.timerId()) {
        // Steps through 0 to 7 and back to 0, one full turn in about 800 ms. Only the 40 x 40
        // animation square is repainted.
        s_frame = (s_frame.load() + 1) % kFrames;
        update(QRect(kFrameX, kFrameY, kFrameSize, kFrameSize));
        return;
    }
    if (e->timerId() == m_pollTimer.timerId()) {
        bool done;
        std::string last;
        {
            vx::CriticalSectionLock lk(m_lock);
            // Both counts at 0 also pass as done, which is how code that resets the public counts
            // closes the box within one poll interval.
            done = m_finished.load() >= m_expected.load();
            last = m_text;
        }
        if (done)
            closeBox(false, last);
        return;
    }
    QDialog::timerEvent(e);
}

void CMsgDlg::drawFrame(QPainter& p) const {
    if (m_animation.isNull())
        return;
    const int n = s_frame.load();
    // The frames lie side by side in one strip: frame 3 is copied from x = 120.
    p.drawImage(QPoint(kFrameX, kFrameY), m_animation, QRect(n * kFrameSize, 0, kFrameSize, kFrameSize));
}

void CMsgDlg::paintEvent(QPaintEvent*) {
    // Everything is drawn into an image first and copied in one go, so the window never shows a
    // half-drawn state. The inner block ends the first painter before the image is used.
    QImage off(size(), QImage::Format_RGB32);
    off.fill(Qt::black);
    {
        QPainter p(&off);
        if (!m_background.isNull())
            p.drawImage(rect(), m_background);
        CMainDlg* m = mainOf(parentWidget());
        const QString face = m ? m->GetTitleFace() : QString::fromLatin1(CMainDlg::kDefaultFace);
        QFont font(face);
        font.setPixelSize(face == QLatin1String("MS UI Gothic") ? 15 : 17);
        font.setWeight(QFont::Bold);
        font.setStyleStrategy(QFont::NoAntialias);
        p.setFont(font);
        const QString text = Text();
        // The measured width centres the text. In the 273 x 163 box cx is 136 and cy is 81 + 30 =
        // 111, so a text 100 pixels wide starts at x = 86 and its shadow at 87, 112.
        const int w = QFontMetrics(font).horizontalAdvance(text);
        // Baseline-centred, the shadow one pixel right and down.
        const int cx = width() / 2, cy = height() / 2 + 30;
        p.setPen(Qt::black);
        p.drawText(QPoint(cx + 1 - w / 2, cy + 1), text);
        p.setPen(Qt::white);
        p.drawText(QPoint(cx - w / 2, cy), text);
        drawFrame(p);
    }
    QPainter w(this);
    w.drawImage(0, 0, off);
}
