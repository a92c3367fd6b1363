/*
 * Drives the remote setup window: a recorder list on top, a settings view drawn inside a frame by
 * a library whose functions are looked up by name, and buttons to save, load and apply. Settings
 * travel as ini files: a chosen file or a downloaded one is completed with derived keys by
 * LoadConfigFile and then handed to the library. Applying runs the other way: the library saves
 * UPLOAD.ini, the recorder's connection takes it in chunks, and a checksum with the size closes
 * the upload. One watched transfer at a time shares the peer, start tick and timers, and a silent
 * recorder makes it fail.
 */
#include "site/dvr_setup_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimerEvent>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>

#include "controls/language_text.h"
#include "link/net_manager.h"
#include "link/vx_net_server.h"
#include "platform/binfile.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/ini.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/setup_handover.h"
#include "platform/text.h"
#include "site/remote_setup_host.h"
#include "site/vx_item_dvr.h"

namespace {

constexpr const char* kLoadFilter = "Config files(*.ini)|*.ini|";
constexpr const char* kSaveFilter = "Config Files(*.ini)|*.ini|All Files(*.*)|*.*||";
constexpr const char* kSetupTool = "Falbrek_H264.exe";
// A bit in the rights mask, not a level: rights 6 (binary 110) pass the test in FillRecorderList,
// rights 3 (binary 011) do not.
constexpr int kSetupRight = 4;
constexpr int kToolLanguage = 1033;
constexpr int kToolNoNotify = 1;
constexpr std::size_t kToolPasswordField = 8;

// Dialog units of MS Shell Dlg 8.
QRect dlu(int x, int y, int w, int h) { return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8); }

// This list and the four after it stand in for a recorder's own choice lists while the default
// entry is selected; BuiltInList hands them out by number, 1 to 5.
const std::vector<std::string> kDdns = {"NONE", "members.dyndns.org", "www.changeip.com", "www.dns2go.com",
                                        "www.dtdns.com", "dynupdate.no-ip.com"};
const std::vector<std::string> kLanguages = {"ENGLISH", "KOREAN",  "GERMAN",  "CHINESE",    "RUSSIAN",
                                             "FRENCH",  "JAPANESE", "ITALIAN", "TAIWAN",     "SPANISH",
                                             "PORTUGUESE", "TURKEY", "SLOVAKIA"};
const std::vector<std::string> kTimeZones = {
    "GMT-12:00 International Date Line West",
    "GMT-11:00 Midway Island, Samoa",
    "GMT-10:00 Hawaii",
    "GMT-09:00 Alaska",
    "GMT-08:00 Pacific Time(US & Canada); Tijuana",
    "GMT-07:00 Mountain Time (US & Canada)",
    "GMT-07:00 Arizona",
    "GMT-07:00 Chihuahua, Mazatlan",
    "GMT-06:00 Mexico City, Tegucigalpa",
    "GMT-06:00 Saskatchewan",
    "GMT-06:00 Central Time (US & Canada)",
    "GMT-06:00 Central America",
    "GMT-05:00 Eastern Time (US & Canada)",
    "GMT-05:00 Bogota, Lima, Quito",
    "GMT-05:00 Indiana(East)",
    "GMT-04:00 Atlantic Time ( Canada)",
    "GMT-04:00 Santiago",
    "GMT-04:00 Caracas, Las Paz",
    "GMT-03:00 Greenland",
    "GMT-03:00 Buenos Aires, Georgetown",
    "GMT-03:00 Brasilia",
    "GMT-02:00 Mid-Atlantic",
    "GMT-01:00 Cape Verde Is.",
    "GMT-01:00 Azores",
    "GMT-00:00 Greenwich Mean Time :Dublin, Edinbrugh, Lisbon, London",
    "GMT-00:00 Casablanca, Monrovia",
    "GMT+01:00 Belgrade, Bratislava, Budapest, Ljubljana, Prague",
    "GMT+01:00 Brussels, Copenhagen, Madrid, Paris",
    "GMT+01:00 Sarajevo, Skopje, Sofija, Warsaw",
    "GMT+01:00 West Central Africa",
    "GMT+01:00 Amsterdam, Berlin, Bern, Rome, Stockholom, Vienna",
    "GMT+02:00 Bucharest",
    "GMT+02:00 Athens, Istanbul, Minsk",
    "GMT+02:00 Jerusalem",
    "GMT+02:00 Cairo",
    "GMT+02:00 Harare, Pretoria",
    "GMT+02:00 Helsinki, Riga, Tallinn",
    "GMT+03:00 Nairobi",
    "GMT+03:00 Moscow, St.Petersburg, Volgogr",
    "GMT+03:00 Baghdad, Kuwait, Riyadh",
    "GMT+03:00 Kuwait, Riyadh",
    "GMT+04:00 Baku, Tbilisi",
    "GMT+04:00 Abu Dhabi, Muscat",
    "GMT+05:00 Ekaterinburg",
    "GMT+05:00 Islamabad, Karachi, Tashkent",
    "GMT+06:00 Sri Jayawardenepura",
    "GMT+06:00 Astana, Almaty, Dhaka",
    "GMT+06:00 Almaty, Novosiirsk",
    "GMT+07:00 Bangkok, Hanoi, Jakarta",
    "GMT+07:00 Krasnoyarsk",
    "GMT+08:00 Beijing, Chongqing, Hong Kong, Urumqi",
    "GMT+08:00 Irkutsk, Ulaan Bataar",
    "GMT+08:00 Kuala Lumpur, Singapore",
    "GMT+08:00 Taipei",
    "GMT+08:00 Perth",
    "GMT+09:00 Seoul",
    "GMT+09:00 Yakutsk",
    "GMT+09:00 Osaka, Sapporo, Tokyo",
    "GMT+10:00 Guam, Port Moresby",
    "GMT+10:00 Brisbane",
    "GMT+10:00 Vladivostok",
    "GMT+10:00 Canberra, Melbourne, Sydney",
    "GMT+10:00 Hobart",
    "GMT+11:00 Magadan, Solomon Is.., New Caled",
    "GMT+12:00 Auckland, Wellington",
    "GMT+12:00 Fiji, Kamchatka, Marshall Is.",
    "GMT+13:00 Nuku'alofa",
};
const std::vector<std::string> kPtz = {"NONE", "CYBERSCAN I", "CYBERSCAN II", "TB-CN3R1", "PELCO-D", "PELCO-P",
                                       "NVCC-Z42N", "CYBERDOME (KALATEL)", "SAMSUNG", "SAMSUNG TECHWIN", "SUNGJIN",
                                       "DONGYANG", "HONEYWELL HRX", "DS120", "FASTRAX II", "SENSORMATIC", "PIH-7600",
                                       "EYEVIEW DOME", "ERNA TECH", "DY-255RXB", "ACUT VISTA", "PANASONIC WV-CS950",
                                       "PTC-401C", "HSDN-251", "CTDC-5355", "AD SPEED DOME", "VCL (HONEYWELL)"};
const std::vector<std::string> kKeyboards = {"NONE", "GSC-3000J", "HITRON HID2404CEN", "HUNT HKB-300",
                                             "7323 DKB-06", "05-255", "VIDO KB3N", "TV-KBD1000", "WTX1300", "RVT"};

// The library's view of a list; the texts stay owned by entries.
ChoiceList makeChoiceList(const std::vector<std::string>& entries) {
    // Zero-initialised, so slots past count stay null. Entries beyond DORVIK_CHOICE_ENTRIES are
    // dropped. The structure holds bare pointers into the strings, so the vector must neither
    // change nor die while the list is in use.
    ChoiceList list{};
    list.count = std::int32_t(std::min<std::size_t>(entries.size(), DORVIK_CHOICE_ENTRIES));
    for (int i = 0; i < list.count; ++i)
        list.entries[i] = entries[std::size_t(i)].c_str();
    return list;
}

std::string dec(int v) { return std::to_string(v); }

bool write(const char* section, const std::string& key, const std::string& value, const std::string& file) {
    return vx::WritePrivateProfileString(section, key.c_str(), value.c_str(), file.c_str());
}

// A missing key reads as 0 and cannot be told from a stored 0; a file without holidayNum thus
// simply has no holidays to check.
int readInt(const char* section, const std::string& key, const std::string& file) {
    return vx::GetPrivateProfileInt(section, key.c_str(), 0, file.c_str());
}

// Each entry carries its connection's address as a number; the default entry carries 0 and gives
// null, as does a negative index. The pointer is only as fresh as the last fill, so ask listed()
// before using it.
VXNetServer* serverOf(const QComboBox* list, int index) {
    if (index < 0)
        return nullptr;
    return reinterpret_cast<VXNetServer*>(list->itemData(index).value<quintptr>());
}

// Compares addresses only and never dereferences the argument, so it can be asked about a
// connection that may already be gone. Without a manager nothing counts as listed.
bool listed(VXNetServer* server) {
    NetManager* m = NetManager::Instance();
    if (!m)
        return false;
    const std::vector<VXNetServer*> all = m->GetServerList();
    return std::find(all.begin(), all.end(), server) != all.end();
}

// A connection without an owner item gets an empty name, and FillRecorderList still enters it
// under that.
std::string recorderName(VXNetServer& server) {
    VXItemDVR* item = server.GetOwnerItem();
    return item ? item->GetName() : std::string();
}

// A drop-down list that runs its filler each time it drops down.
class DropList : public QComboBox {
public:
    DropList(QWidget* parent, std::function<void()> filler) : QComboBox(parent), m_filler(std::move(filler)) {}
    // The filler runs before the base class opens the popup, so the popup already shows the
    // current connections.
    void showPopup() override {
        if (m_filler)
            m_filler();
        QComboBox::showPopup();
    }

private:
    std::function<void()> m_filler;
};

} // namespace

// Builds the fixed layout, 726 x 508 pixels (484 * 3 / 2 and 313 * 13 / 8, rounded down). Captions
// that depend on the language, and the library's view, have to wait for Create. The list's filler
// captures this but runs only when the list drops down, after construction.
CDVRSetupDlg::CDVRSetupDlg(QWidget* parent)
    : QDialog(parent), m_frame(new QFrame(this)), m_label(new QLabel(this)), m_list(new DropList(this, [this] { FillRecorderList(); })),
      m_save(new QPushButton(this)), m_load(new QPushButton(this)), m_reboot(new QCheckBox(this)),
      m_apply(new QPushButton(this)), m_close(new QPushButton(this)) {
    setObjectName(QString::number(kDialogId));
    setModal(false);
    resize(dlu(0, 0, 484, 313).size());
    m_frame->setObjectName(QString::number(kContainerFrame));
    m_frame->setGeometry(dlu(7, 24, 470, 254));
    m_label->setObjectName(QString::number(kListLabel));
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_label->setGeometry(dlu(7, 7, 60, 12));
    m_list->setObjectName(QString::number(kRecorderList));
    m_list->setGeometry(dlu(72, 6, 150, 14));
    m_save->setObjectName(QString::number(kSaveButton));
    m_save->setGeometry(dlu(7, 288, 60, 16));
    m_load->setObjectName(QString::number(kLoadButton));
    m_load->setGeometry(dlu(72, 288, 60, 16));
    m_reboot->setObjectName(QString::number(kRebootBox));
    m_reboot->setText(QStringLiteral("Reboot"));
    m_reboot->setGeometry(dlu(290, 291, 50, 12));
    m_apply->setObjectName(QString::number(kApplyButton));
    m_apply->setGeometry(dlu(345, 288, 60, 16));
    m_close->setObjectName(QString::number(kCloseButton));
    m_close->setGeometry(dlu(415, 288, 60, 16));

    // activated fires only for a choice by the user, so the setCurrentIndex calls in Create and
    // OpenDefault do not start the wait box or a download.
    QObject::connect(m_list, QOverload<int>::of(&QComboBox::activated), this, [this](int) { OnSelectRecorder(); });
    QObject::connect(m_save, &QPushButton::clicked, this, [this] { OnSaveFile(); });
    QObject::connect(m_load, &QPushButton::clicked, this, [this] { OnLoadFile(); });
    QObject::connect(m_apply, &QPushButton::clicked, this, [this] { OnApply(); });
    QObject::connect(m_close, &QPushButton::clicked, this, [this] { SetVisible(0); });
}

// Must run before the other operations, since they build paths from m_folder and find functions
// through m_library. The folder gets a closing slash here because file names are appended to it
// directly: "/a/b" becomes "/a/b/", giving "/a/b/UPLOAD.ini". An empty folder stays empty, which
// leaves the names relative.
bool CDVRSetupDlg::Create(const std::string& folder, vx::HMODULE library, const vx::LanguageText* texts) {
    m_folder = folder;
    if (!m_folder.empty() && m_folder.back() != '/')
        m_folder += '/';
    m_library = library;
    m_texts = texts;
    setWindowTitle(vx::text::toQt(text("CONFIG")));
    m_label->setText(vx::text::toQt(text("DVR_SITE")));
    m_save->setText(vx::text::toQt(text("SAVE")));
    m_load->setText(vx::text::toQt(text("LOAD")));
    m_apply->setText(vx::text::toQt(text("APPLY")));
    m_close->setText(vx::text::toQt(text("CLOSE")));
    m_showState = 0;
    m_list->clear();
    // The value 0 marks the default entry: serverOf turns it into null, and FillRecorderList never
    // removes an entry whose pointer is null.
    m_list->insertItem(0, vx::text::toQt(text("DEFAULT_SETUP")), QVariant::fromValue<quintptr>(0));
    m_list->setCurrentIndex(0);
    CreateConfigView();
    hide();
    return true;
}

// Without a text table the key itself is shown, so labels are never blank for that reason.
std::string CDVRSetupDlg::text(const char* key) const { return m_texts ? m_texts->GetText(key) : std::string(key); }

QWidget* CDVRSetupDlg::ContainerFrame() const { return m_frame; }

// Resolves one library function anew on each call. With no library, or none of that name, the user
// gets a message box and the caller gets null, so each caller tests the result before the call. Fn
// must match the library's real signature, because the cast checks nothing.
template <class Fn>
Fn CDVRSetupDlg::lookup(const char* name) {
    void* f = m_library ? vx::GetProcAddress(m_library, name) : nullptr;
    if (!f)
        vx::MessageBox(this, QStringLiteral("Can not found function. '%1'").arg(QLatin1String(name)),
                       QStringLiteral("error"), vx::MB_OK);
    return reinterpret_cast<Fn>(f);
}

void CDVRSetupDlg::CreateConfigView() {
    if (auto create = lookup<CreateConfigDlgFn>("CreateConfigDlg")) {
        // The origin within the container frame: the view starts at its top left corner.
        const int pos[2] = {0, 0};
        create(m_frame, pos, m_folder.c_str());
    }
}

void CDVRSetupDlg::ShowConfigView(int showCmd) {
    if (auto show = lookup<ShowConfigDlgFn>("ShowConfigDlg"))
        show(showCmd);
}

// Keeps m_showState in step with the window, so showing and hiding should go through here rather
// than through show() and hide() directly.
void CDVRSetupDlg::SetVisible(int showCmd) {
    m_showState = showCmd;
    if (showCmd)
        show();
    else
        hide();
}

// Escape and the close box arrive here. The base class would hide the window without updating
// m_showState.
void CDVRSetupDlg::reject() { SetVisible(0); }

// Recognises the default entry by its text, not by its data, so the text must be the one Create
// and OpenDefault insert. No selection at all is not the default.
bool CDVRSetupDlg::defaultSelected() const {
    return m_list->currentIndex() >= 0 && m_list->currentText() == vx::text::toQt(text("DEFAULT_SETUP"));
}

VXNetServer* CDVRSetupDlg::selectedServer() const { return serverOf(m_list, m_list->currentIndex()); }

void CDVRSetupDlg::startWaitBox() {
    GetRemoteSetupHost().StartSetupWait(text("PLEASE_WAIT"));
}

// Steps the box with an empty text, where failures pass a message instead. The running test keeps
// a step from reaching a box that has already ended or was cancelled.
void CDVRSetupDlg::stepWaitBox() {
    if (GetRemoteSetupHost().SetupWaitRunning())
        GetRemoteSetupHost().StepSetupWait("");
}

// Throws away the recorder entries and starts again with the default one; the recorders return at
// the next drop-down.
void CDVRSetupDlg::OpenDefault() {
    m_list->clear();
    m_list->insertItem(0, vx::text::toQt(text("DEFAULT_SETUP")), QVariant::fromValue<quintptr>(0));
    // The selection has to stand before LoadConfigFile, which returns without calling the library
    // when nothing is selected.
    m_list->setCurrentIndex(0);
    m_disk.bytes[DORVIK_DISK_COUNT_BYTE] = 0;
    m_reboot->setChecked(false);
    LoadConfigFile(m_folder + "Default.ini");
    ShowConfigView(5);
    m_selectedPeer = -1;
}

// Puts the name before the first entry that sorts after it, ignoring case. Equal names go behind
// those present: with "Gate" and "Hall" listed, a new "gate" lands between them. The search
// assumes the list is already in this order.
void CDVRSetupDlg::insertSorted(const QString& name, VXNetServer* server) {
    int at = 0;
    while (at < m_list->count() && QString::compare(m_list->itemText(at), name, Qt::CaseInsensitive) <= 0)
        ++at;
    m_list->insertItem(at, name, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(server)));
}

// Merges instead of rebuilding, so the user's selection survives a drop-down: missing connections
// are added first, then entries whose connection has ended are taken out.
void CDVRSetupDlg::FillRecorderList() {
    NetManager* manager = NetManager::Instance();
    const std::vector<VXNetServer*> servers = manager ? manager->GetServerList() : std::vector<VXNetServer*>{};
    for (VXNetServer* s : servers) {
        if (!s)
            continue;
        // One entry per connection: recorders whose names differ only in
        // case are both reachable.
        bool present = false;
        for (int i = 0; i < m_list->count() && !present; ++i)
            present = serverOf(m_list, i) == s;
        // A connection is offered if it has the setup right, or if its model type is 1; that type
        // is set up by the external tool and needs no such right here.
        if (present || !((s->GetRights() & kSetupRight) || s->GetDvrInfo().modelType == 1))
            continue;
        insertSorted(vx::text::toQt(recorderName(*s)), s);
    }
    // Runs backwards because a removal shifts the later entries down; going forwards would skip
    // the entry after each removed one.
    for (int i = m_list->count() - 1; i >= 0; --i) {
        VXNetServer* s = serverOf(m_list, i);
        if (s && std::find(servers.begin(), servers.end(), s) == servers.end())
            m_list->removeItem(i);
    }
}

// Starts the wait box first, so every path that begins no transfer has to step it before
// returning. On the download path it stays up, and the silence watch takes over from there.
void CDVRSetupDlg::OnSelectRecorder() {
    startWaitBox();
    if (defaultSelected()) {
        // Cleared before the load because LoadConfigFile passes m_disk to the library, and the
        // count of an earlier recorder must not go along with the default settings.
        m_disk.bytes[DORVIK_DISK_COUNT_BYTE] = 0;
        LoadConfigFile(m_folder + "Default.ini");
        ShowConfigView(5);
        stepWaitBox();
        m_selectedPeer = -1;
        return;
    }
    VXNetServer* s = selectedServer();
    // The entry may be older than the connection list, so it is checked before anything is read
    // through the pointer.
    if (!s || !listed(s)) {
        stepWaitBox();
        if (m_list->currentIndex() < 0)
            m_selectedPeer = -1;
        return;
    }
    // Model type 1 is not edited in this window: it is hidden and the external tool opens instead.
    // m_selectedPeer keeps its former value.
    if (s->GetDvrInfo().modelType == 1) {
        stepWaitBox();
        SetVisible(0);
        StartSetupTool(*s);
        return;
    }
    // The peer is remembered rather than the pointer; LoadConfigFile looks the connection up again
    // by it and finds null if it has gone. The watch is armed before the request, so silence
    // counts from the start.
    m_selectedPeer = s->GetPeerIndex();
    watchTransfer(s->GetPeerIndex());
    s->StartConfigDownload();
}

// Returns true only if the tool was started. A password over eight characters, a missing file or a
// missing path brings the message; other launch errors return false without one.
bool CDVRSetupDlg::StartSetupTool(VXNetServer& server) {
    const DvrConnectInfo& info = server.GetDvrInfo();
    // strnlen stops at the end of the array, so a password that fills the field without a closing
    // zero is still read within bounds.
    const std::string password(info.password, strnlen(info.password, sizeof info.password));
    // The tool keeps eight bytes: a longer password would be cut silently.
    const bool fits = password.size() <= kToolPasswordField;
    int result = vx::kExecFileNotFound;
    if (fits) {
        // The resolved address is preferred; the one entered for the recorder serves only when
        // there is none.
        std::string address = server.GetResolvedAddress();
        if (address.empty())
            address.assign(info.address, strnlen(info.address, sizeof info.address));
        char params[512];
        // The tool reads its arguments by position, so order and count matter. The password's
        // place holds a placeholder, and the real one goes along in the environment entry below.
        std::snprintf(params, sizeof params, "-%d -%s -%s -%d -%s -%d -%d -%d", server.GetCameraCount(), "NTSC",
                      address.c_str(), int(info.port), vx::kSetupPasswordPlaceholder,
                      kToolLanguage, kToolNoNotify, server.GetModelCode());
        result = vx::ShellExecute("open", m_folder + kSetupTool, params, "", vx::SW_SHOWNORMAL,
                                  {{vx::kSetupPasswordEnv, password}});
    }
    if (result == vx::kExecFileNotFound || result == vx::kExecPathNotFound || !fits) {
        vx::MessageBox(this, QStringLiteral("Loading Fail"), QString(), vx::MB_OK);
        return false;
    }
    // ShellExecute's convention: values above 32 mean success, lower ones are error codes.
    return result > 32;
}

// Loads into the view only; nothing reaches a recorder before OnApply. An empty path means the
// dialog was cancelled.
void CDVRSetupDlg::OnLoadFile() {
    const std::string path = vx::dialogs::askOpenFile(this, kLoadFilter);
    if (path.empty())
        return;
    m_disk.bytes[DORVIK_DISK_COUNT_BYTE] = 0;
    LoadConfigFile(path);
}

void CDVRSetupDlg::OnSaveFile() {
    const std::string path = vx::dialogs::askSaveFile(this, kSaveFilter, "ini");
    if (!path.empty())
        SaveConfigFile(path);
}

// The library writes the file, with the values its view holds at that moment. This returns
// nothing, so OnApply judges success by the length of the file.
void CDVRSetupDlg::SaveConfigFile(const std::string& path) {
    if (auto save = lookup<SaveConfigFn>("SaveConfig"))
        save(vx::paths::toNative(path).c_str());
}

// Gives 0 for Sunday to 6 for Saturday: the weekday of 1 January, plus the lengths of the months
// before, plus the day. For 1 March 2024, 2024 + 505 - 20 + 5 = 2514 leaves 1 (Monday); January
// adds 3 and February, with 29 days, adds 1, so the result is 5, Friday.
int CDVRSetupDlg::DayOfWeek(int year, int month, int day) {
    const bool leap = year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
    const int lengths[12] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int w = (year + (year - 1) / 4 - (year - 1) / 100 + (year - 1) / 400) % 7;
    for (int m = 1; m < month && m <= 12; ++m)
        w = (w + lengths[m - 1] % 7) % 7;
    // The second modulo keeps the result within 0 to 6 even if day is 0 or negative.
    return ((w + day - 1) % 7 + 7) % 7;
}

// Numbers start at 1, as for a recorder's GetChoiceList. An unknown number gives an empty list
// that lives as long as the program, so the reference stays valid.
const std::vector<std::string>& CDVRSetupDlg::BuiltInList(int list) {
    static const std::vector<std::string> none;
    switch (list) {
    case 1: return kDdns;
    case 2: return kLanguages;
    case 3: return kTimeZones;
    case 4: return kPtz;
    case 5: return kKeyboards;
    default: return none;
    }
}

// Rewrites the given file before the library reads it, so the file on disk changes even when the
// user only loads it. The added AUDIOINFO, RECINFO, OVERWRITEINFO and DATETIMEINFO keys are zeros
// when the disk count is 0; otherwise they are worked out from the recorder's own sections and its
// current time.
void CDVRSetupDlg::LoadConfigFile(const std::string& pathIn) {
    const std::string path = vx::paths::toNative(pathIn);
    if (GetDiskCount() == 0) {
        for (int n = 0; n < 16; ++n) {
            const std::string i = dec(n);
            write("AUDIOINFO", "AudioOnOff" + i, "0", path);
            for (const char* k : {"Res", "TimeFPS", "TimeQual", "EventFPS", "EventQual"})
                write("RECINFO", k + i, "0", path);
        }
        write("RECINFO", "ResIndex", "0", path);
        write("OVERWRITEINFO", "OnOff", "0", path);
        write("DATETIMEINFO", "DATE", "0", path);
        write("DATETIMEINFO", "TIME", "0", path);
    } else {
        for (int n = 0; n < 16; ++n) {
            const std::string i = dec(n);
            write("AUDIOINFO", "AudioOnOff" + i, dec(readInt("AUDIORECORD", "record" + i, path)), path);
            write("RECINFO", "Res" + i, dec(readInt("CAMERASETUP", "cameraResol" + i, path)), path);
        }
        NetManager* manager = NetManager::Instance();
        // The schedule depends on the recorder's clock, so without its connection the load ends
        // here and the library is not called.
        VXNetServer* s = manager && m_selectedPeer >= 0 ? manager->FindServer(m_selectedPeer) : nullptr;
        if (!s)
            return;
        vx::SYSTEMTIME t{};
        s->GetDvrTime(&t);
        int d = DayOfWeek(t.wYear, t.wMonth, t.wDay);
        char monthDay[16];
        std::snprintf(monthDay, sizeof monthDay, "%02d%02d", int(t.wMonth), int(t.wDay));
        // Holidays are stored as month and day in one number, so 1 March is 301; padded to "0301"
        // it matches the recorder's date. A match replaces the weekday by 7, the day index after
        // Saturday.
        const int holidays = readInt("HOLIDAYS", "holidayNum", path);
        for (int i = 0; i < holidays; ++i) {
            char h[16];
            std::snprintf(h, sizeof h, "%04d", readInt("HOLIDAYS", "holidays" + dec(i), path));
            if (std::strcmp(h, monthDay) == 0) {
                d = 7;
                break;
            }
        }
        // The policy in force is kept per day and hour, the hour without padding: Friday at 14:00
        // reads custom5_14, the same hour on a holiday custom7_14.
        const int policy = readInt("RECORDPOLICY", "custom" + dec(d) + "_" + dec(t.wHour), path);
        write("RECINFO", "ResIndex", dec(policy), path);
        // Rows are the policies 0 to 2, columns run parallel to kRecInfo. With policy 1, camera 3
        // takes nightFps3 into TimeFPS3 and nightEventQuality3 into EventQual3. Change both tables
        // together.
        static const char* const kSchedule[3][4] = {
            {"dayFps", "dayQuality", "dayEventFps", "dayEventQuality"},
            {"nightFps", "nightQuality", "nightEventFps", "nightEventQuality"},
            {"weekendFps", "weekendQuality", "weekendEventFps", "weekendEventQuality"}};
        static const char* const kRecInfo[4] = {"TimeFPS", "TimeQual", "EventFPS", "EventQual"};
        for (int n = 0; n < 16; ++n)
            for (int k = 0; k < 4; ++k) {
                // The range test guards the row index, since policy comes straight from the file;
                // any other value writes zeros.
                const int v = policy >= 0 && policy <= 2 ? readInt("RECORD_SCHEDULE", kSchedule[policy][k] + dec(n), path)
                                                         : 0;
                write("RECINFO", kRecInfo[k] + dec(n), dec(v), path);
            }
        write("OVERWRITEINFO", "OnOff", dec(readInt("GENERAL", "overWriteMode", path)), path);
    }
    const int model = readInt("SYSINFO", "Model", path);
    if (m_list->currentIndex() < 0)
        return;
    // Null for the default entry, which selects the built-in lists; a recorder supplies its own.
    VXNetServer* source = selectedServer();
    // Owns the strings whose pointers go into lists below. It has to be filled completely first
    // and to live until load returns.
    std::array<std::vector<std::string>, kChoiceLists> texts;
    for (int l = 0; l < kChoiceLists; ++l)
        texts[std::size_t(l)] = source ? source->GetChoiceList(l + 1) : BuiltInList(l + 1);
    std::array<ChoiceList, kChoiceLists> lists;
    for (int l = 0; l < kChoiceLists; ++l)
        lists[std::size_t(l)] = makeChoiceList(texts[std::size_t(l)]);
    if (auto load = lookup<LoadConfigFn>("LoadConfig")) {
        // Each block is passed with its size in bytes, and the five lists must stay in
        // BuiltInList's order.
        constexpr int n = int(sizeof(ChoiceList));
        load(path.c_str(), &m_aux, int(sizeof m_aux), &m_disk, int(sizeof m_disk), &lists[0], n, &lists[1], n,
             &lists[2], n, &lists[3], n, &lists[4], n, 0, 0, model);
    }
}

void CDVRSetupDlg::RestartRecorder() {
    if (defaultSelected() || m_list->currentIndex() < 0)
        return;
    VXNetServer* s = selectedServer();
    if (!s || !listed(s))
        return;
    // The connection may end while the question is open, so listed() is asked again after the
    // answer, before the pointer is used.
    if (vx::MessageBox(this, vx::text::toQt(text("RESTART_QUESTION")), vx::text::toQt(text("RESTART")),
                       vx::MB_OKCANCEL) != vx::IDOK)
        return;
    // Logged in: any login result from 1 up (it carries the rights).
    if (listed(s) && s->GetLoginResult() >= 1)
        s->SendSystemCommand(1, 255);
}

// With the default entry there is nothing to fetch: the five local log files are deleted and the
// view is told to reload after a short delay. For a recorder the log is downloaded under the same
// silence watch as a configuration.
void CDVRSetupDlg::RequestSystemLog() {
    if (defaultSelected()) {
        for (int k = 0; k < 5; ++k) {
            const std::string file = m_folder + "zemalog" + dec(k) + ".log";
            // The read-only mark is cleared first because it can stop the delete.
            vx::ClearReadOnly(file);
            vx::DeleteFile(file);
        }
        ScheduleSystemLog();
        return;
    }
    VXNetServer* s = selectedServer();
    if (!s || !listed(s))
        return;
    startWaitBox();
    m_selectedPeer = s->GetPeerIndex();
    watchTransfer(s->GetPeerIndex());
    s->StartLogDownload();
}

void CDVRSetupDlg::ScheduleSystemLog() { m_logTimer.start(kTimerMs, this); }

// A table-driven CRC-16 with polynomial 0x1021 that shifts data bytes in at the low end and
// appends no zero bytes. From 0, the bytes 01 02 03 give 0x0001, 0x0102, then 0x0203 ^ 0x1021 =
// 0x1222. The result can be passed back as crc to continue with the next chunk.
std::uint16_t CDVRSetupDlg::UpdateChecksum(const std::uint8_t* data, std::size_t length, std::uint16_t crc) {
    static const std::array<std::uint16_t, 256> table = [] {
        std::array<std::uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned v = i << 8;
            for (int bit = 0; bit < 8; ++bit)
                v = (v & 0x8000) ? (v << 1) ^ 0x1021 : v << 1;
            t[i] = std::uint16_t(v);
        }
        return t;
    }();
    for (std::size_t i = 0; i < length; ++i)
        crc = std::uint16_t(((unsigned(crc) << 8) | data[i]) ^ table[crc >> 8]);
    return crc;
}

// Saves the view to UPLOAD.ini, measures it and announces the size; the content follows through
// SendUploadChunk as it is asked for. m_uploadPeer stays set after the last chunk, so a second
// apply is refused until the wait box has ended or the transfer has failed.
void CDVRSetupDlg::OnApply() {
    if (m_uploading.load() || m_uploadPeer.load() >= 0)
        return;   // one upload at a time
    if (defaultSelected()) {
        stepWaitBox();
        return;
    }
    startWaitBox();
    if (m_list->currentIndex() < 0) {
        stepWaitBox();
        return;
    }
    const std::string upload = m_folder + "UPLOAD.ini";
    // The old file must go before the save: if the library writes nothing, the length check below
    // then sees no file instead of a stale one.
    vx::ClearReadOnly(upload);
    vx::DeleteFile(upload);
    SaveConfigFile(upload);
    m_uploadChecksum = 0;
    // Stays -1 if the file cannot be opened, which the size check further down treats like an
    // empty file.
    std::int64_t size = -1;
    {
        vx::BinaryFile f;
        if (f.Open(upload, vx::BinaryFile::Mode::kRead))
            size = f.Length();
    }
    m_uploadSize = int(std::clamp<std::int64_t>(size, 0, VXNetServer::kMaxTransferSize));
    VXNetServer* s = selectedServer();
    if (!s || !listed(s)) {
        stepWaitBox();
        return;
    }
    // Nothing saved, or more than a recorder takes: the upload fails here.
    if (size <= 0 || size > std::int64_t(VXNetServer::kMaxTransferSize)) {
        if (GetRemoteSetupHost().SetupWaitRunning())
            GetRemoteSetupHost().StepSetupWait("Remote Setup Fail");
        return;
    }
    // The peer is stored before the flag, because SendUploadChunk tests the flag first and then
    // compares the peer.
    m_uploadPeer = s->GetPeerIndex();
    m_uploading = true;
    watchTransfer(s->GetPeerIndex());
    s->StartUpload(std::uint32_t(size));
}

// Answers a request for part of the upload file. Requests from another peer, or outside an upload,
// are ignored without ending anything.
void CDVRSetupDlg::SendUploadChunk(int peer, std::uint32_t offset, std::uint32_t length) {
    if (!m_uploading.load() || peer != m_uploadPeer.load())
        return;
    const std::uint32_t size = std::uint32_t(m_uploadSize.load());
    // This must precede the subtraction below, where a larger offset would wrap round to a huge
    // length. An offset equal to the size is allowed and sends an empty chunk.
    if (offset > size) {
        failTransfer();   // a place the file does not have
        return;
    }
    // Length 0 asks for all that is left. Either way the chunk is cut to kUploadChunk and to the
    // end of the file: with size 5000, offset 4000 and length 2000, at most 1000 bytes go out.
    std::uint32_t n = length == 0 ? size - offset : length;
    n = std::min({n, kUploadChunk, size - offset});
    const std::string upload = m_folder + "UPLOAD.ini";
    vx::ClearReadOnly(upload);
    std::vector<std::uint8_t> data(n);
    vx::BinaryFile f;
    if (!f.Open(upload, vx::BinaryFile::Mode::kRead) || (n > 0 && !f.ReadAt(offset, data.data(), n))) {
        failTransfer();
        return;
    }
    NetManager* manager = NetManager::Instance();
    VXNetServer* s = manager ? manager->FindServer(peer) : nullptr;
    if (!s)
        return;
    s->UploadFile(offset, data.data(), int(n));
    // The sum runs over the bytes in the order they are sent, carried from chunk to chunk; OnApply
    // sets it to 0 for each upload.
    m_uploadChecksum = UpdateChecksum(data.data(), n, m_uploadChecksum.load());
}

// The peer is compared first, so a foreign call leaves the flag alone; the exchange then lets only
// the first call for an upload through. The apply command is not sent here but when the timer
// fires, and it still needs m_uploadPeer.
void CDVRSetupDlg::FinishUpload(int peer) {
    if (peer != m_uploadPeer.load() || !m_uploading.exchange(false))
        return;
    NetManager* manager = NetManager::Instance();
    VXNetServer* s = manager ? manager->FindServer(peer) : nullptr;
    if (!s)
        return;
    s->SendSetupRequest(m_uploadChecksum.load(), std::uint32_t(m_uploadSize.load()));
    m_applyTimer.start(kTimerMs, this);
}

// Starts or restarts the silence watch; call it before the request it is to guard. The check
// interval follows the time scale but never drops below 10 ms.
void CDVRSetupDlg::watchTransfer(int peer) {
    m_watchPeer = peer;
    m_watchStart = vx::GetTickCount();
    const int every = std::max(10, int(1000 * vx::timeScale()));
    m_silenceTimer.start(every, this);
}

// Ends the watched transfer on both sides: the connection drops it and its pending reboot, then
// the local state returns to idle so that OnApply works again. The lookup needs m_watchPeer, so
// that is reset only afterwards.
void CDVRSetupDlg::failTransfer() {
    NetManager* manager = NetManager::Instance();
    if (VXNetServer* s = manager && m_watchPeer >= 0 ? manager->FindServer(m_watchPeer) : nullptr) {
        s->EndTransfer();
        s->SetRebootPending(0);
    }
    m_uploading = false;
    m_uploadPeer = -1;
    m_applyTimer.stop();
    m_silenceTimer.stop();
    m_watchPeer = -1;
    if (GetRemoteSetupHost().SetupWaitRunning())
        GetRemoteSetupHost().StepSetupWait("Remote Setup Fail");
}

// The wait box is the sign that a transfer is alive: once it has stopped, by success or cancel,
// the upload state is released here.
void CDVRSetupDlg::onSilenceTick() {
    const bool waiting = GetRemoteSetupHost().SetupWaitRunning();
    if (!waiting) {
        // The transfer ended (or its box was cancelled): nothing runs on.
        m_silenceTimer.stop();
        m_uploading = false;
        m_uploadPeer = -1;
        m_applyTimer.stop();
        m_watchPeer = -1;
        return;
    }
    NetManager* manager = NetManager::Instance();
    VXNetServer* s = manager && m_watchPeer >= 0 ? manager->FindServer(m_watchPeer) : nullptr;
    std::uint32_t last = m_watchStart;
    // Takes the later of the start and the last reply, so a reply left from an earlier transfer
    // does not count. The signed difference survives the wrap of the tick counter: a start of
    // 0xFFFFFFF0 and a reply of 0x10 differ by +32.
    if (s && s->LastTransferReply() != 0 && std::int32_t(s->LastTransferReply() - last) > 0)
        last = s->LastTransferReply();
    if (vx::GetTickCount() - last >= kSilenceMs)
        failTransfer();
}

// Clears the whole block first, so a short input leaves zeros behind it; longer input is cut, and
// null gives an all-zero block.
void CDVRSetupDlg::SetDiskBlock(const std::uint8_t* block, std::size_t length) {
    std::memset(m_disk.bytes, 0, sizeof m_disk.bytes);
    if (block)
        std::memcpy(m_disk.bytes, block, std::min(length, sizeof m_disk.bytes));
}

bool CDVRSetupDlg::TimerRunning(int id) const {
    if (id == kTimerLog)
        return m_logTimer.isActive();
    if (id == kTimerApply)
        return m_applyTimer.isActive();
    if (id == kTimerSilence)
        return m_silenceTimer.isActive();
    return false;
}

// The timers repeat by nature, so each is stopped before its work to make it fire once. The
// silence timer is not handled here; timerEvent sends it to onSilenceTick.
void CDVRSetupDlg::OnTimer(int id) {
    if (id == kTimerLog) {
        m_logTimer.stop();
        if (auto log = lookup<LoadSystemLogFn>("LoadSystemLog"))
            log(1);
    } else if (id == kTimerApply) {
        m_applyTimer.stop();
        // The box is read when the timer fires, not when Apply was pressed, so a change made
        // during the upload still counts.
        const int reboot = m_reboot->isChecked() ? 1 : 0;
        NetManager* manager = NetManager::Instance();
        const int peer = m_uploadPeer.load();
        if (VXNetServer* s = manager && peer >= 0 ? manager->FindServer(peer) : nullptr) {
            // The pending mark is set before the command goes out, so it is already in place when
            // the recorder reacts.
            s->SetRebootPending(reboot);
            s->SendSystemCommand(3, reboot);
        }
    }
}

void CDVRSetupDlg::timerEvent(QTimerEvent* e) {
    if (e->timerId() == m_logTimer.timerId())
        OnTimer(kTimerLog);
    else if (e->timerId() == m_applyTimer.timerId())
        OnTimer(kTimerApply);
    else if (e->timerId() == m_silenceTimer.timerId())
        onSilenceTick();
    else
        QDialog::timerEvent(e);
}
