/*
 * Builds the container window with its area buttons, reads configuration files into the shared
 * ContainerState, and writes them out by way of a working copy, TEMP.ini. A load fills the record
 * from the given file and then copies that file's bytes to the working copy; saving is refused
 * until this has succeeded. Most button clicks run an area page modally, while the system log
 * click posts a message to the host's windows. GetConfigDlg owns the state apart from the window
 * and must set its base folder before the window is constructed.
 */
#include "config/config_st_dlg.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "config/area_pages.h"
#include "controls/bitmap_resource.h"
#include "controls/skin_button.h"
#include "platform/colorref.h"
#include "platform/file_stamp.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/winmsg.h"

namespace {

constexpr vx::COLORREF kBackground = 0x683116;
constexpr unsigned kTextBuffer = 260;
// What a configuration file may hold; a recorder's transfer is bounded
// below this too.
constexpr std::size_t kMaxFileSize = 16u << 20;

struct AreaButton {
    int id;
    int x, y;   // dialog units
    int normal, pressed;
    void (CConfig_STDlg::*click)();   // null: the button is disabled
};

using D = CConfig_STDlg;
// The row's position picks its picture slots: row i uses m_pictures 2i and 2i + 1, so the pictures
// follow the rows when these are reordered. The id serves only as the button's object name.
constexpr AreaButton kButtons[D::kAreaButtons] = {
    {D::kCamera, 21, 31, 4036, 4037, &D::OnBnClickedCamera},
    {D::kRecord, 106, 31, 4042, 4039, &D::OnBnClickedRecord},
    {D::kEvent, 191, 31, 4014, 4015, &D::OnBnClickedEvent},
    {D::kPlayback, 276, 31, 4073, 4074, &D::OnBnClickedPlayback},
    {D::kDisplay, 361, 31, 4069, 4070, &D::OnBnClickedDisplay},
    {D::kNetwork, 21, 120, 4040, 4041, &D::OnBnClickedNetwork},
    {D::kSystem, 106, 120, 4002, 4003, &D::OnBnClickedSystem},
    {D::kBackup, 191, 120, 4067, 4068, nullptr},
    {D::kSystemLog, 276, 120, 4075, 4076, &D::OnBnClickedSystemLog},
    {D::kInfo, 361, 120, 4035, 4038, &D::OnBnClickedInfo},
};

constexpr const char* kHostWindows[] = {"VELK_PRO", "VELK_PRO_1", "VELK_PRO_2"};

// Dialog units of MS Shell Dlg 8.
QRect dlu(int x, int y, int w, int h) { return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8); }

int readInt(const char* section, const std::string& key, const std::string& file) {
    return vx::GetPrivateProfileInt(section, key.c_str(), 0, file.c_str());
}

std::string readText(const char* section, const std::string& key, const char* def, const std::string& file) {
    char buf[kTextBuffer] = {};
    const unsigned n = vx::GetPrivateProfileString(section, key.c_str(), def, buf, sizeof buf, file.c_str());
    return std::string(buf, n);
}

// Compares the files themselves and not their spelling, so a relative path or a link to the
// working copy is recognised. A path that cannot be examined, such as a missing file, counts as
// different.
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    const bool same = std::filesystem::equivalent(vx::paths::resolve(a), vx::paths::resolve(b), ec);
    return !ec && same;
}

std::string dec(int v) { return std::to_string(v); }

} // namespace

CConfig_STDlg::CConfig_STDlg(QWidget* parent, ContainerState& state) : QWidget(parent), m_state(state) {
    setObjectName(QString::number(kTemplateId));
    setFocusPolicy(Qt::StrongFocus);
    OnInitDialog();
}

CConfig_STDlg::~CConfig_STDlg() = default;

void CConfig_STDlg::OnInitDialog() {
    // Runs from the constructor, so baseFolder must already be set and end with its separator; it
    // is joined here without one.
    m_state.workingCopy = m_state.baseFolder + "TEMP.ini";
    for (int i = 0; i < kAreaButtons; ++i) {
        const AreaButton& b = kButtons[i];
        auto* button = new SkinButton(this);
        button->setObjectName(QString::number(b.id));
        // In pixels the camera button at 21, 31 lands at 31, 50 and measures 126 by 143, as the
        // integer divisions drop the fractions.
        button->setGeometry(dlu(b.x, b.y, 84, 88));
        QImage& normal = m_pictures[std::size_t(2 * i)];
        QImage& pressed = m_pictures[std::size_t(2 * i + 1)];
        const std::string folder = m_state.baseFolder + "res/Dorvik/";
        normal = vx::readBmpFile(vx::paths::resolve(folder + dec(b.normal) + ".bmp"));
        pressed = vx::readBmpFile(vx::paths::resolve(folder + dec(b.pressed) + ".bmp"));
        // The button is given addresses, so the pictures live in the member array and not in
        // locals, which would be gone after this pass of the loop.
        button->SetBitmaps(&normal, &pressed, &normal, &normal);
        if (b.click)
            QObject::connect(button, &SkinButton::clicked, this, b.click);
        else
            button->setEnabled(false);
        m_buttons[std::size_t(i)] = button;
    }
}

void CConfig_STDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), vx::toQColor(kBackground));
}

void CConfig_STDlg::keyPressEvent(QKeyEvent* e) {
    // Enter and Escape stop here: they would reach the host's dialog and
    // press its default button or close it.
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        e->accept();
        return;
    default:
        QWidget::keyPressEvent(e);
    }
}

bool CConfig_STDlg::RefreshWorkingCopy(const std::string& path) {
    // Copying the working copy onto itself would gain nothing, so it counts as refreshed.
    if (sameFile(path, m_state.workingCopy))
        return true;
    std::string bytes;
    if (vx::detail::readWholeLimited(vx::paths::resolve(path), kMaxFileSize, &bytes) != 0)
        return false;
    // It holds the DDNS and e-mail passwords in the clear: for this user only.
    vx::detail::ReplaceOptions options;
    options.newFileMode = 0600;
    options.forceMode = true;
    return vx::detail::replaceFile(vx::paths::resolve(m_state.workingCopy), bytes, nullptr, options);
}

// The record is filled before the copy is tried. After a failure it therefore holds the new file's
// values while loaded is false, which makes SaveConfigFile refuse, even if an earlier load had
// succeeded.
bool CConfig_STDlg::LoadConfigFile(const std::string& path) {
    ConfigData& c = m_state.config;
    c.maxChan = readInt("SYSINFO", "maxChan", path);
    c.spotCount = 0;
    c.alarmOutCount = 0;
    // Only the low byte is kept: a value of 258 is stored as 2.
    for (int n = 0; n < kConfigChannels; ++n)
        c.cameraType[std::size_t(n)] = std::uint8_t(readInt("CAMARAGRID", "cameraType" + dec(n), path) & 0xFF);
    LoadSysInfo(path);
    m_state.loaded = RefreshWorkingCopy(path);
    ShowAreaButtons(0);
    return m_state.loaded;
}

void CConfig_STDlg::LoadSysInfo(const std::string& path) {
    ContainerState& s = m_state;
    ConfigData& c = s.config;
    for (int i = 0; i < 4; ++i)
        c.qualityTable[std::size_t(i)] = readInt("QUALITY_TABLE", "qualityTable" + dec(i), path);
    c.systemText[kTextVersion] = readText("SYSINFO", "version", "", path);
    c.systemText[kTextProductDate] = readText("SYSINFO", "productdate", "", path);
    c.systemText[kTextMacAddress] = readText("SYSINFO", "macAddress", "", path);
    c.systemText[kTextHostId] = readText("SYSINFO", "hostId", "", path);
    c.videoFormat = readInt("GENERAL", "videoFormat", path);
    // Derived from the number just read, not from a key of its own; a missing videoFormat reads as
    // 0 and so shows NTSC.
    c.systemText[kTextVideoStandard] = c.videoFormat != 0 ? "PAL" : "NTSC";
    c.maxChan = readInt("SYSINFO", "maxChan", path);
    c.maxAudio = readInt("SYSINFO", "maxAudio", path);
    char line[64];
    std::snprintf(line, sizeof line, "VIDEO %dCH", c.maxChan);
    c.systemText[kTextVideoChannels] = line;
    std::snprintf(line, sizeof line, "AUDIO %dCH", c.maxAudio);
    c.systemText[kTextAudioChannels] = line;
    s.ResIndex = readInt("RECINFO", "ResIndex", path);
    // Bounds the loop to the arrays: a maxChan of 32 reads 16 channels and -1 reads none. The
    // record keeps the number as read, and the entries past the bound keep their earlier values.
    const int channels = std::clamp(c.maxChan, 0, kConfigChannels);
    for (int n = 0; n < channels; ++n) {
        const std::size_t i = std::size_t(n);
        s.Res[i] = readInt("RECINFO", "Res" + dec(n), path);
        s.TimeFPS[i] = readInt("RECINFO", "TimeFPS" + dec(n), path);
        s.TimeQual[i] = readInt("RECINFO", "TimeQual" + dec(n), path);
        s.EventFPS[i] = readInt("RECINFO", "EventFPS" + dec(n), path);
        s.EventQual[i] = readInt("RECINFO", "EventQual" + dec(n), path);
    }
    const int audio = std::clamp(c.maxAudio, 0, kConfigChannels);
    for (int n = 0; n < audio; ++n)
        s.AudioOnOff[std::size_t(n)] = readInt("AUDIOINFO", "AudioOnOff" + dec(n), path);
    s.OverwriteOnOff = readInt("OVERWRITEINFO", "OnOff", path);
}

// Works in two ways. For the working copy it writes single keys from the record; for another path
// it copies the working copy's bytes and does not consult the record, so a changed maxChan must
// first be saved to the working copy to go out with it.
bool CConfig_STDlg::SaveConfigFile(const std::string& path) {
    if (!m_state.loaded)
        return false;
    const ConfigData& c = m_state.config;
    if (sameFile(path, m_state.workingCopy)) {
        const char* file = m_state.workingCopy.c_str();
        bool ok = vx::WritePrivateProfileString("SYSINFO", "maxChan", dec(c.maxChan).c_str(), file);
        // A first entry of 0 leaves all four quality keys in the file as they are.
        if (c.qualityTable[0] != 0)
            for (int i = 0; i < 4; ++i)
                ok = vx::WritePrivateProfileString("QUALITY_TABLE", ("qualityTable" + dec(i)).c_str(),
                                                   dec(c.qualityTable[std::size_t(i)]).c_str(), file) && ok;
        return ok;
    }
    std::string bytes;
    if (vx::detail::readWholeLimited(vx::paths::resolve(m_state.workingCopy), kMaxFileSize, &bytes) != 0)
        return false;
    return vx::detail::replaceFile(vx::paths::resolve(path), bytes, nullptr);
}

void CConfig_STDlg::ShowAreaButtons(int hide) {
    for (SkinButton* b : m_buttons)
        b->hide();
    if (!hide)
        for (SkinButton* b : m_buttons)
            b->show();
}

// With the flag set the two low bytes change places: 0x1234 becomes 0x3412, and a second call
// gives 0x1234 back. Without it the value passes through. Either way the upper 16 bits are
// dropped, so -1 comes out as 65535.
int CConfig_STDlg::ToDvrOrder16(int v) const {
    const unsigned u = unsigned(v);
    return m_state.cpuFlag ? int((u & 0xFF) << 8 | ((u >> 8) & 0xFF)) : int(u & 0xFFFF);
}

void CConfig_STDlg::ShowSystemLog() { RunPage(new CSystemLog(this)); }

void CConfig_STDlg::CloseOpenPage() {
    if (QDialog* page = m_openPage.data()) {
        // Cleared before the close, so the page's finished handler no longer finds itself
        // registered and leaves the pointer alone.
        m_openPage = nullptr;
        page->close();
    }
}

// Hides the window only. The container and its state live on, and GetConfigDlg keeps returning it.
void CConfig_STDlg::CloseConfig() { hide(); }

void CConfig_STDlg::OnBnClickedSystem() { RunPage(new CConfig_System(this)); }
// Of the pages run here only this one registers as the open page, so CloseOpenPage does not reach
// the others.
void CConfig_STDlg::OnBnClickedCamera() { RunPage(new CConfig_Camera(this)); }
void CConfig_STDlg::OnBnClickedRecord() { RunPage(new CConfig_Record(this)); }
void CConfig_STDlg::OnBnClickedEvent() { RunPage(new CConfig_Event(this)); }
void CConfig_STDlg::OnBnClickedNetwork() { RunPage(new CConfig_Network(this)); }
void CConfig_STDlg::OnBnClickedInfo() { RunPage(new CConfig_SysInfo(this)); }
void CConfig_STDlg::OnBnClickedPlayback() { RunPage(new CConfig_Playback(this)); }
void CConfig_STDlg::OnBnClickedDisplay() { RunPage(new CConfig_Display(this)); }

void CConfig_STDlg::OnBnClickedSystemLog() {
    // Each of the titles that is found gets the message; with none found the click does nothing.
    for (const char* title : kHostWindows)
        if (vx::WindowHandle w = vx::FindWindow(title))
            vx::PostMessage(w, DORVIK_MESSAGE, DORVIK_WPARAM_SYSTEM_LOG, 0);
}

QStringList CConfig_STDlg::choiceList(int kind) const {
    QStringList out;
    if (kind < 0 || kind >= kChoiceListCount)
        return out;
    for (const std::string& t : m_state.lists[std::size_t(kind)])
        out << vx::text::fromCodePage(t);
    return out;
}

QByteArray CConfig_STDlg::diskBlock() const {
    return QByteArray(reinterpret_cast<const char*>(m_state.disk.data()), int(m_state.disk.size()));
}

QByteArray CConfig_STDlg::auxBlock() const {
    return QByteArray(reinterpret_cast<const char*>(m_state.aux.data()), int(m_state.aux.size()));
}

// An index out of range gives 0, which a caller cannot tell from a stored type of 0.
int CConfig_STDlg::cameraType(int n) const {
    return n >= 0 && n < kConfigChannels ? m_state.config.cameraType[std::size_t(n)] : 0;
}

QString CConfig_STDlg::systemText(int i) const {
    return i >= 0 && i < kSystemTextCount ? vx::text::fromCodePage(m_state.config.systemText[std::size_t(i)])
                                          : QString();
}

QString CConfig_STDlg::imagePath(int n) const {
    return n >= 0 && n < kConfigChannels ? QString::fromStdString(m_state.ImagePath[std::size_t(n)]) : QString();
}

CConfig_STDlg* GetConfigDlg(QWidget* parent, const char* baseFolder) {
    // The QPointer turns null when the parent destroys the window, while the state stays until the
    // next container is made.
    static QPointer<CConfig_STDlg> container;
    static std::unique_ptr<ContainerState> state;
    if (container || !parent)
        return container.data();
    if (!baseFolder)
        return nullptr;
    // A new container: the last one went with its parent.
    state = std::make_unique<ContainerState>();
    state->baseFolder = baseFolder;
    // The separator follows the style of the path: "C:\DVR" gains a backslash, "/opt/dvr" a slash.
    // An empty folder stays empty, so the file names built from it are relative.
    if (!state->baseFolder.empty() && state->baseFolder.back() != '/' && state->baseFolder.back() != '\\')
        state->baseFolder += state->baseFolder.find('\\') != std::string::npos ? '\\' : '/';
    container = new CConfig_STDlg(parent, *state);
    // An explicit hide keeps the window from appearing along with its parent; ShowAreaButtons
    // changes only the buttons, not this.
    container->hide();
    return container.data();
}
