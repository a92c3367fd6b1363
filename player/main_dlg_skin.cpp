// The main window's looks and input: its shape, background and version
// text, the skinned buttons with their tooltips, keys, dragging by any free
// spot, dropped files and the volume slider.
#include "player/main_dlg.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <cctype>

#include "controls/bitmap_resource.h"
#include "controls/bitmap_slider.h"
#include "controls/skin_button.h"
#include "controls/tool_tip_ctrl.h"
#include "player/cameo_panel.h"
#include "player/language_text.h"
#include "player/net_manager.h"
#include "player/panels.h"
#include "player/vx_live_control.h"

namespace player {
namespace {

constexpr int kToolTipDelayMs = 200;
// Red, green and blue are all 0xC8 here, so the byte order of a COLORREF makes no difference to
// this grey.
constexpr vx::COLORREF kToolTipBack = 0xC8C8C8;
constexpr int kVolumePerStep = 4096;
// The top step gives 14 x 4096 = 57344, the highest volume OnVolumeMoving can pass to the mixer.
constexpr int kMaxVolumeStep = 14;

// Control, pictures (normal, pressed, checked, checked-pressed), place.
struct ButtonRow {
    // The id does double duty: makeButton turns it into the object name, and createButtons picks
    // the click handler by it.
    int id;
    int pictures[4];
    int x, y, w, h;
};

// A new row also needs its own case in the switch of createButtons; without one the button is
// drawn and shown, but a click does nothing. Rows that repeat a picture number look the same in
// those states.
constexpr ButtonRow kButtons[] = {
    {1021, {230, 230, 230, 230}, 828, 722, 80, 27},   // "_"
    {1000, {231, 231, 231, 231}, 915, 722, 80, 27},   // "X"
    {1008, {233, 234, 232, 232}, 305, 641, 52, 52},   // "1"
    {1009, {237, 238, 239, 239}, 370, 641, 52, 52},   // "4"
    {1010, {240, 241, 242, 242}, 435, 641, 52, 52},   // "9"
    {1011, {243, 244, 245, 245}, 500, 641, 52, 52},   // "16"
    {1016, {246, 247, 246, 247}, 595, 641, 52, 52},   // "64"
    {1017, {248, 236, 248, 236}, 660, 641, 52, 52},   // "F"
    {1179, {304, 306, 304, 306}, 690, 592, 41, 41},   // "avi"
    {1178, {307, 308, 307, 308}, 640, 592, 41, 41},   // "CAP"
    {1177, {309, 305, 309, 305}, 740, 592, 41, 41},   // "OSD"
    {1033, {311, 310, 310, 310}, 820, 605, 36, 36},   // "Live Audio"
};

// The template's buttons the player never shows.
constexpr int kHiddenButtons[] = {1051, 1012, 1013, 1014, 1015, 1018, 1019, 1130, 1131,
                                  1038, 1039, 1040, 1006, 1156, 1048, 1049, 1050};

// The player's data files and indexes, by name (compared in lower case).
constexpr const char* kDroppedPrefixes[] = {"stream_000.", "intra_idx.", "hd_idx.", "h", "i"};

// Works byte by byte. The cast to unsigned char is required because tolower is undefined for
// negative values, which a plain char can hold for non-ASCII bytes.
std::string lowerCase(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

// The dialog is the Qt parent and so deletes the button. The decimal id becomes the object name,
// by which createButtons later finds the panel tabs. The pressed caption sits one pixel further
// right and down than the normal one. m_mainFont has to be set before this runs.
SkinButton* CMainDlg::makeButton(int id, int x, int y, int w, int h) {
    auto* b = new SkinButton(this);
    b->setObjectName(QString::number(id));
    b->setGeometry(x, y, w, h);
    b->SetTextOffset(0, 3);
    b->SetPressedTextOffset(1, 4);
    b->SetCaptionFace(QString::fromStdString(m_mainFont));
    return b;
}

// Needs m_liveAudioButton to exist already, since that one is dressed here and not made. The
// handlers read m_cameoPanel, m_alarm and m_netManager at the time of the click, so those may be
// created after this call, but before the user can press anything.
void CMainDlg::createButtons() {
    for (int id : kHiddenButtons) {
        SkinButton* b = makeButton(id, 0, 0, 1, 1);
        // A disabled Qt button ignores even a click() made from code; of the hidden ones, only
        // 1006 stays able to respond.
        b->setEnabled(id == 1006);
        b->hide();
    }
    for (const ButtonRow& r : kButtons) {
        SkinButton* b = r.id == 1033 ? m_liveAudioButton : makeButton(r.id, r.x, r.y, r.w, r.h);
        // Repeats the place makeButton has set, but is what positions the live audio button, which
        // did not come from there.
        b->setGeometry(r.x, r.y, r.w, r.h);
        b->LoadBitmaps(r.pictures[0], r.pictures[1], r.pictures[2], r.pictures[3]);
        b->show();
        switch (r.id) {
        case 1021:
            m_minimize = b;
            connect(b, &QAbstractButton::clicked, this, [this] { showMinimized(); });
            break;
        case 1000:
            m_exit = b;
            connect(b, &QAbstractButton::clicked, this, [this] { OnCancel(); });
            break;
        case 1008:
        case 1009:
        case 1010:
        case 1011: {
            // The mode is both the argument for SetSplitMode and the index into m_splitButtons, so
            // 1010 gives mode 4 and fills slot 4. Slots without a button stay null.
            const int mode = r.id == 1008 ? 0 : r.id == 1009 ? 1 : r.id == 1010 ? 4 : 7;
            m_splitButtons[static_cast<std::size_t>(mode)] = b;
            connect(b, &QAbstractButton::clicked, this, [this, mode] { onSplitButton(mode); });
            break;
        }
        case 1016:
            // Slot 11 holds no split mode: its click toggles the selection of the tiles. Keeping
            // it in the array lets SelectPanelTab show it with the others.
            m_splitButtons[11] = b;
            connect(b, &QAbstractButton::clicked, this, [this] {
                m_cameoPanel->ToggleSelectAll();
                m_netManager->GetLiveControl()->RedrawAll();
            });
            break;
        case 1017:
            m_fullScreen = b;
            connect(b, &QAbstractButton::clicked, this, [this] { CFullScreenDlg(this).DoModal(); });
            break;
        case 1179:
            m_avi = b;
            connect(b, &QAbstractButton::clicked, this, [this] { m_alarm->OnAvi(); });
            break;
        case 1178:
            m_cap = b;
            connect(b, &QAbstractButton::clicked, this, [this] { m_alarm->OnPrint(); });
            break;
        case 1177:
            m_osd = b;
            connect(b, &QAbstractButton::clicked, this, [this] { COSDSetupDlg(this).DoModal(); });
            break;
        case 1033:
            connect(b, &QAbstractButton::clicked, this, [this] { m_cameoPanel->OnAudioOut(); });
            break;
        default:
            break;
        }
    }
    // These three were made hidden in the first loop and are looked up by object name. findChild
    // gives null for a name it does not find, which is why SelectPanelTab tests each entry.
    m_panelTabs = {findChild<SkinButton*>(QStringLiteral("1048")), findChild<SkinButton*>(QStringLiteral("1049")),
                   findChild<SkinButton*>(QStringLiteral("1050"))};
}

// Runs after createButtons, whose button members the tooltips are attached to, and after
// m_languageText is set, as it is dereferenced for the captions.
void CMainDlg::loadSkin() {
    m_background = vx::loadBitmapResource(302);
    setWindowIcon(QIcon(QPixmap::fromImage(vx::loadBitmapResource(128))));
    m_toolTip = new ToolTipCtrl(this);
    m_toolTip->SetDelayTime(ToolTipCtrl::kAutomatic, kToolTipDelayMs);
    m_toolTip->SetTipBkColor(kToolTipBack);
    m_toolTip->SetTipTextColor(0x000000);
    auto text = [this](const char* key) { return QString::fromStdString(m_languageText->GetText(key)); };
    m_toolTip->AddTool(m_minimize, text("MINIMIZE"));
    m_toolTip->AddTool(m_exit, text("EXIT"));
    m_toolTip->AddTool(m_fullScreen, text("FULL_SCREEN"));
    m_toolTip->AddTool(m_avi, QStringLiteral("AVI Convert"));
    m_toolTip->AddTool(m_cap, QStringLiteral("Print & Save"));
    m_toolTip->AddTool(m_osd, QStringLiteral("OSD Setup"));
}

// Tab 0 shows the adjust panel and tab 2 the alarm panel; tab 1 hides both, leaving the search
// control, which is shown for every tab. The split slots named here are exactly those
// createButtons fills; any other index would be a null pointer.
void CMainDlg::SelectPanelTab(int tab) {
    m_searchControl->show();
    for (SkinButton* b : {m_splitButtons[0], m_splitButtons[1], m_splitButtons[4], m_splitButtons[7],
                          m_splitButtons[11], m_fullScreen})
        b->show();
    m_adjust->setVisible(tab == 0);
    m_alarm->setVisible(tab == 2);
    for (int i = 0; i < 3; ++i)
        if (m_panelTabs[static_cast<std::size_t>(i)])
            m_panelTabs[static_cast<std::size_t>(i)]->SetCheck(i == tab ? 1 : 0);
}

void CMainDlg::onSplitButton(int mode) { SetSplitMode(mode, 1, 0); }

void CMainDlg::OnVolumeMoving(int position) {
    // Clamping comes before the unsigned cast, so a negative position becomes 0 instead of a huge
    // number. A position of 20 becomes 14.
    position = std::clamp(position, 0, kMaxVolumeStep);
    m_mixer.SetVolume(static_cast<std::uint32_t>(position) * kVolumePerStep);
}

// Only state 1 checks the button; any other value, negative ones included, clears it.
void CMainDlg::SetLiveAudioCheck(int state) { m_liveAudioButton->SetCheck(state == 1 ? 1 : 0); }

void CMainDlg::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    // Enter is swallowed here, because QDialog would otherwise click its default button.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        e->accept();
        return;
    case Qt::Key_Escape:
        e->accept();
        OnCancel();
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

// The mask depends on the window's size, so it is rebuilt on each resize. It cuts mouse input as
// well as drawing at the corners.
void CMainDlg::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 5, 5);   // corners of 10 x 10
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void CMainDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!m_background.isNull())
        p.drawImage(rect(), m_background);
    else
        p.fillRect(rect(), Qt::black);
    QFont font(QString::fromStdString(m_secondFont));
    font.setPixelSize(12);   // a cell height of 15
    font.setWeight(QFont::Normal);
    p.setFont(font);
    const QString version = QStringLiteral("Ver 2.30");
    const int h = height();
    // Right-aligned at x, top at y: a black shadow all round, white on top.
    auto draw = [&](int x, int y) {
        // The box reaches 200 pixels left of x so that the text ends at x. With x = 80 it starts
        // at -120, outside the window, which does no harm while the text is short.
        const QRect box(x - 200, y, 200, 20);
        p.drawText(box, Qt::AlignRight | Qt::AlignTop, version);
    };
    p.setPen(Qt::black);
    // Nine black copies, shifted by up to one pixel each way, form the outline. The white copy
    // must come last, or the black would cover it.
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            draw(80 + dx, h - 40 + dy);
    p.setPen(Qt::white);
    draw(80, h - 40);
}

void CMainDlg::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(e);
        return;
    }
    e->accept();
    // The window system moves it where it can; else it follows the pointer.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    // Reached only when the system move could not start; otherwise m_dragging stays false and
    // mouseMoveEvent leaves the window alone.
    m_dragging = true;
    m_dragFrom = e->position().toPoint();
}

void CMainDlg::mouseMoveEvent(QMouseEvent* e) {
    // Positions are relative to the window, so the difference from the grabbed spot is the
    // distance to move. Grabbed at (100, 50) with the pointer now at (110, 45), the window moves
    // by (10, -5). Testing the held button as well stops a drag whose release never arrived.
    if (m_dragging && (e->buttons() & Qt::LeftButton)) {
        // The grabbed spot stays under the pointer.
        move(pos() + e->position().toPoint() - m_dragFrom);
        e->accept();
        return;
    }
    QDialog::mouseMoveEvent(e);
}

void CMainDlg::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        m_dragging = false;
    QDialog::mouseReleaseEvent(e);
}

// Qt delivers no drop unless the enter event was accepted. Any URL passes here; dropEvent and
// OnDropFiles do the finer sorting.
void CMainDlg::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void CMainDlg::dropEvent(QDropEvent* e) {
    // Only the first of several dropped files is used.
    const QList<QUrl> urls = e->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    e->acceptProposedAction();
    OnDropFiles(urls.first().toLocalFile().toStdString(), e->position().toPoint());
}

// All tests come first, so a drop outside the tiles or with an unknown name changes nothing. The
// position is translated to the panel's own coordinates before the tile is looked up.
void CMainDlg::OnDropFiles(const std::string& path, const QPoint& pos) {
    const int tile = m_cameoPanel->CameoFromPoint(m_cameoPanel->mapFrom(this, pos));
    if (tile < 0 || tile >= CCameoPanel::kTiles)
        return;
    // Native paths part at their last slash, as Windows ones at a backslash.
    const std::size_t cut = path.find_last_of("\\/");
    // Rejects a path without a slash and one ending in a slash, which has no file name.
    if (cut == std::string::npos || cut + 1 >= path.size())
        return;
    // The folder keeps its trailing slash: "/rec/Stream_000.dat" gives "/rec/" and
    // "Stream_000.dat". The lower-case copy serves only the comparison; the file is opened under
    // its original spelling.
    const std::string folder = path.substr(0, cut + 1);
    const std::string name = path.substr(cut + 1);
    const std::string lower = lowerCase(name);
    bool known = false;
    // rfind with position 0 can match only at the start of the name, which makes it a prefix test.
    for (const char* prefix : kDroppedPrefixes)
        known = known || lower.rfind(prefix, 0) == 0;
    if (!known)
        return;
    m_cameoPanel->SelectCameo(tile, true, false);
    m_searchControl->OnBnClickedPause();
    m_cameoPanel->OpenLocalFile(tile, folder, name);
    m_netManager->GetLiveControl()->RedrawAll();
}

} // namespace player
