/*
 * Builds and runs the setup dialog over the client settings and the account file. DoModal fills
 * the controls through OnInitDialog and then starts the modal loop; edits stay in the controls and
 * in m_color until OnOK hands them to the settings and saves them, or OnCancel drops them. Folders
 * are the exception: PickPath creates them at once and notes them in m_created, so that OnCancel
 * can take them back. The password dialog works with the account file on its own, apart from OK
 * and Cancel.
 */
#include "site/client_setup_dlg.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "controls/shell_utils.h"
#include "live/vx_live_control.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/volume.h"
#include "site/account.h"
#include "site/client_settings.h"
#include "site/password_dlg.h"
#include "site/tree_item_dlgs.h"

namespace fs = std::filesystem;
using sitedlg::Dlu;
using sitedlg::Text;

namespace {

// Check boxes of the on-screen texts and the block index each one edits.
struct OsdBox {
    // Becomes the object name of the check box, by which check() finds it.
    int id;
    const char* key;
    int index;
};
// Colour, base number and dwell have no check box. The base number has no control at all, so OnOK
// passes it on unchanged.
constexpr OsdBox kOsdBoxes[] = {
    {1070, "CAMERA_NAME", ClientSettings::kCameraName}, {1071, "DVR_NAME", ClientSettings::kDvrName},
    {1074, "DATE", ClientSettings::kDate},              {1072, "TIME", ClientSettings::kTime},
    {1073, "EVENT", ClientSettings::kEvent},            {1075, "CAMERA_NUMBER", ClientSettings::kCameoNumber},
};

// Check boxes and push buttons both take the first branch. A null widget fails every cast and is
// passed over.
void SetKeyText(QWidget* w, const char* key) {
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(Text(key));
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(Text(key));
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(Text(key));
}

QString SizeText(std::uint64_t bytes) { return QString::fromStdString(vx::FormatDiskSize(bytes)); }

// The volume of a path that may not exist yet: that of its nearest folder
// that does.
bool VolumeOf(const std::string& path, vx::volume::Info* info) {
    // Climbs until a folder exists: for "/data/Backup/" with only "/data" present, the volume of
    // "/data" is asked. A root is its own parent and ends the loop; an empty path gives false.
    fs::path p = vx::paths::resolve(path);
    std::error_code ec;
    while (!p.empty() && !fs::exists(p, ec)) {
        const fs::path up = p.parent_path();
        if (up == p)
            break;
        p = up;
    }
    return !p.empty() && vx::volume::Query(p.string(), info);
}

std::string WithSlash(std::string s) {
    if (s.empty() || (s.back() != '/' && s.back() != '\\'))
        s += '/';
    return s;
}

// Returns the button pressed, which PickPath needs for its Yes/No question.
int Notify(QWidget* owner, const char* text, unsigned flags = vx::MB_OK, const QString& caption = {}) {
    return vx::MessageBox(owner, QString::fromLatin1(text),
                          caption.isEmpty() ? QStringLiteral("Notify") : caption, flags);
}

} // namespace

CClientSetupDlg::CClientSetupDlg(ClientSettings& settings, std::string accountFile, VXLiveControl* live,
                                 QWidget* parent)
    : QDialog(parent), m_settings(settings), m_accountFile(std::move(accountFile)), m_live(live) {
    setObjectName(QStringLiteral("180"));
    setWindowTitle(QStringLiteral("Client Setup"));
    setFont(vx::fonts::fromPoints(QStringLiteral("MS Shell Dlg"), 8));
    setFixedSize(Dlu(0, 0, 300, 246).size());
    // The number becomes the object name. OnInitDialog and check() look controls up by it, so an
    // id changed here must change in their tables too.
    const auto named = [](QWidget* w, int id) {
        w->setObjectName(QString::number(id));
        return w;
    };
    const auto label = [&](int id, const char* text, QRect where) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        // Id 0 leaves the label without a name; nothing looks it up.
        if (id)
            named(l, id);
        l->setGeometry(where);
        return l;
    };
    const auto group = [&](int id, const char* text, QRect where) {
        auto* g = new QGroupBox(QString::fromLatin1(text), this);
        named(g, id)->setGeometry(where);
        return g;
    };
    const auto box = [&](int id, const char* text, QRect where) {
        auto* c = new QCheckBox(QString::fromLatin1(text), this);
        named(c, id)->setGeometry(where);
        return c;
    };
    const auto button = [&](int id, const char* text, QRect where) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        named(b, id)->setGeometry(where);
        return b;
    };
    const auto list = [&](int id, QRect where) {
        auto* c = new QComboBox(this);
        named(c, id)->setGeometry(where);
        return c;
    };

    // Storage
    group(1193, "Storage Setup", Dlu(7, 7, 286, 104));
    label(1165, "Backup Path", Dlu(15, 21, 50, 10));
    m_path = new QLineEdit(this);
    named(m_path, 1541)->setGeometry(Dlu(66, 19, 196, 13));
    // Read-only, so a new path can only come through PickPath and its checks.
    m_path->setReadOnly(true);
    connect(button(1542, "...", Dlu(265, 19, 20, 13)), &QPushButton::clicked, this, [this] { OnBrowse(); });
    group(1166, "Disk Status", Dlu(15, 36, 270, 30));
    m_used = label(1463, "", Dlu(22, 49, 50, 10));
    m_used->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label(0, "/", Dlu(74, 49, 6, 10));
    m_total = label(1543, "", Dlu(80, 49, 50, 10));
    m_bar = new QProgressBar(this);
    named(m_bar, 1540)->setGeometry(Dlu(134, 48, 110, 11));
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    m_percent = label(1546, "", Dlu(248, 49, 30, 10));
    m_overwrite = box(1313, "Disk Overwrite", Dlu(15, 72, 120, 10));
    // clicked is not emitted by setChecked, so OnInitDialog has to call OnOverwrite itself.
    connect(m_overwrite, &QCheckBox::clicked, this, [this] { OnOverwrite(); });
    m_warning = box(1544, "Disk Full Warning", Dlu(15, 85, 120, 10));
    m_diskUse = list(1545, Dlu(140, 70, 50, 14));
    // activated reports choices by the user only, so filling the list in OnInitDialog does not
    // trigger a measurement.
    connect(m_diskUse, &QComboBox::activated, this, [this] { ShowDiskState(); });
    m_limit = label(1162, "", Dlu(140, 87, 145, 10));

    // On-screen texts
    group(1192, "OSD Setup", Dlu(7, 114, 286, 54));
    box(1070, "Camera Name", Dlu(15, 127, 85, 10));
    box(1071, "DVR Name", Dlu(105, 127, 85, 10));
    box(1074, "Date", Dlu(195, 127, 85, 10));
    box(1072, "Time", Dlu(15, 140, 85, 10));
    box(1073, "Event", Dlu(105, 140, 85, 10));
    box(1075, "Camera Number", Dlu(195, 140, 85, 10));
    connect(button(1036, "OSD Color", Dlu(15, 152, 70, 13)), &QPushButton::clicked, this, [this] { OnColor(); });

    // Sequencing and password
    group(1194, "Sequencing", Dlu(7, 171, 140, 30));
    label(1201, "Second", Dlu(15, 185, 60, 10));
    m_seq = list(1248, Dlu(80, 183, 55, 14));
    m_seq->setMaxVisibleItems(12);
    connect(button(1249, "Password", Dlu(160, 182, 80, 14)), &QPushButton::clicked, this, [this] { OnPassword(); });

    // The language choice is kept, never offered.
    m_language = list(1547, Dlu(250, 182, 40, 14));
    // The position in this list is the index stored in the account file, so the order must stay.
    m_language->addItems({QStringLiteral("English"), QStringLiteral("Japanese"), QStringLiteral("Korean")});
    m_language->setEnabled(false);
    m_language->hide();

    m_ok = button(1, "OK", Dlu(182, 225, 50, 14));
    m_ok->setDefault(true);
    m_cancel = button(2, "Cancel", Dlu(243, 225, 50, 14));
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

QCheckBox* CClientSetupDlg::check(int id) const { return findChild<QCheckBox*>(QString::number(id)); }

QString CClientSetupDlg::BackupPathText() const { return m_path->text(); }

// Runs before each modal loop. The lists are cleared first, so a second run does not double their
// items.
void CClientSetupDlg::OnInitDialog() {
    setWindowTitle(Text("SETUP"));
    static constexpr std::pair<int, const char*> keys[] = {
        {1193, "STORAGE_SETUP"}, {1165, "BACKUP_PATH"}, {1166, "DISK_STATUS"},    {1313, "DISK_OVERWRITE"},
        {1192, "OSD_SETUP"},     {1036, "OSD_COLOR"},   {1194, "SEQUENCING"},     {1201, "SECOND_LEFT"},
        {1249, "PASSWORD"},      {1, "OK"},             {2, "CANCEL"},
    };
    for (auto [id, key] : keys)
        SetKeyText(findChild<QWidget*>(QString::number(id)), key);
    for (const OsdBox& b : kOsdBoxes)
        SetKeyText(check(b.id), b.key);

    m_diskUse->clear();
    for (int v : kDiskUse)
        m_diskUse->addItem(QString::asprintf("%d%%", v));
    m_seq->clear();
    // Item i stands for i + 5 seconds, 56 items in all, matching kSeqTimeChoices; the item index
    // is stored as it is.
    for (int s = 5; s <= 60; ++s)
        m_seq->addItem(QString::number(s));

    const ClientSettings::BackupSetup setup = m_settings.GetBackupSetup();
    m_path->setText(vx::text::toQt(setup.path));
    m_overwrite->setChecked(setup.diskOverwrite != 0);
    m_warning->setChecked(setup.diskFullWarning != 0);
    int use = 6;   // the item of 90 unless the setting names another
    // A percentage that is not in kDiskUse shows the fallback item, and OnOK then stores that
    // item's value.
    for (int i = 0; i < static_cast<int>(kDiskUse.size()); ++i)
        if (kDiskUse[i] == setup.diskUse)
            use = i;
    m_diskUse->setCurrentIndex(use);

    const int language = account::ReadLanguageIndex(m_accountFile);
    // An index outside the list falls back to the first language.
    m_language->setCurrentIndex(language >= 0 && language < m_language->count() ? language : 0);

    OnOverwrite();
    // Needs the path and the percentage item set above, as it reads both from the controls.
    ShowDiskState();
    // Folders noted in an earlier run must not be removed by a Cancel in this one.
    m_created.clear();

    const ClientSettings::OsdBlock osd = m_settings.GetOsdSettings();
    m_color = static_cast<vx::COLORREF>(osd[ClientSettings::kColor]);
    for (const OsdBox& b : kOsdBoxes)
        check(b.id)->setChecked(osd[b.index] != 0);
    const int seq = osd[ClientSettings::kSeqTime];
    // -1 shows no choice, and OnOK then keeps the stored dwell.
    m_seq->setCurrentIndex(seq >= 0 && seq < m_seq->count() ? seq : -1);
    sitedlg::CenterOverMainWindow(*this);
}

int CClientSetupDlg::DoModal() {
    OnInitDialog();
    return sitedlg::RunModal(*this);
}

void CClientSetupDlg::ShowDiskState() {
    vx::volume::Info v;
    // Measures the path in the field, which may be a choice not saved yet. A total of 0 counts as
    // unknown, which also keeps it out of the division below.
    const bool known = VolumeOf(vx::text::fromQt(m_path->text()), &v) && v.total > 0;
    // A volume that is gone or tells no size shows no figures.
    if (!known) {
        m_bar->setValue(0);
        m_percent->setText(QStringLiteral("0%"));
        m_used->setText(QStringLiteral("-"));
        m_total->setText(QStringLiteral("-"));
        m_limit->setText(QStringLiteral("-"));
        return;
    }
    // Free space above the total would make the subtraction wrap around.
    const std::uint64_t free = v.free > v.total ? v.total : v.free;
    const std::uint64_t used = v.total - free;
    // Floating point, since used * 100 could overflow as an integer. The cast rounds down: 899 of
    // 1000 shows 89%.
    const int percent = static_cast<int>(static_cast<long double>(used) * 100 / v.total);
    m_bar->setValue(percent);
    m_percent->setText(QString::asprintf("%d%%", percent));
    m_used->setText(SizeText(used));
    m_total->setText(SizeText(v.total));
    // Reads the first two characters of the item, so "90%" gives 90; on a volume of 500 GB the
    // limit is then 450 GB.
    const int limit = m_diskUse->currentText().left(2).toInt();
    const auto limitBytes = static_cast<std::uint64_t>(static_cast<long double>(v.total) * limit / 100);
    m_limit->setText(SizeText(limitBytes) + QStringLiteral(" / ") + m_total->text());
}

void CClientSetupDlg::OnBrowse() {
    vx::dialogs::Request req;
    req.kind = "folder";
    req.caption = QStringLiteral("Select Backup Path");
    req.values = {QString()};
    int answer = vx::IDCANCEL;
    std::string chosen;
    // When ask returns true the answer is already in req, and only IDOK with a value counts;
    // otherwise Qt's own dialog is shown. Cancelling either one leaves chosen empty and the path
    // as it was.
    if (vx::dialogs::ask(req, &answer)) {
        if (answer == vx::IDOK && !req.values.empty())
            chosen = QFile::encodeName(req.values[0]).toStdString();
    } else {
        const QString dir = QFileDialog::getExistingDirectory(this, req.caption);
        chosen = QFile::encodeName(dir).toStdString();
    }
    if (!chosen.empty())
        PickPath(chosen);
}

void CClientSetupDlg::PickPath(const std::string& chosen) {
    // Both checks come before anything is created, so a refused folder leaves the disk and the
    // field untouched.
    if (!vx::volume::IsFixedDisk(chosen)) {
        Notify(this, "Please, select only hard disk.");
        return;
    }
    vx::volume::Info v;
    // A volume that cannot be measured is refused like one that is too small.
    if (!vx::volume::Query(chosen, &v) || v.free < kMinFreeBytes) {
        Notify(this, "Not enough free space.");
        return;
    }
    const std::string path = WithSlash(chosen) + "Backup/";
    std::error_code ec;
    // Returns true only for a folder it has just made, so one that was already there never gets
    // into m_created.
    if (fs::create_directory(path, ec)) {
        m_created.push_back(path);
    } else if (fs::is_directory(path, ec)) {
        // Yes means the folder is used as it stands; nothing in it is deleted here. Any other
        // answer keeps the old path.
        if (Notify(this, "Already created backup directory. Overwrite it?", vx::MB_YESNO,
                   vx::text::toQt(path)) != vx::IDYES)
            return;
    }
    // The parent was noted before these, and OnCancel relies on that order. Sub-folders that exist
    // already are not noted and so survive a Cancel.
    for (const char* sub : kSubFolders)
        if (fs::create_directory(path + sub, ec))
            m_created.push_back(path + sub);
    m_path->setText(vx::text::toQt(path));
    ShowDiskState();
}

// Greys out the two settings that play no part while old recordings are overwritten. Their values
// remain and are still saved by OnOK.
void CClientSetupDlg::OnOverwrite() {
    const bool on = m_overwrite->isChecked();
    m_diskUse->setEnabled(!on);
    m_warning->setEnabled(!on);
}

void CClientSetupDlg::OnColor() {
    // The dialog opens on black, whatever the current colour.
    vx::dialogs::Request req;
    req.kind = "color";
    req.caption = Text("OSD_COLOR");
    req.values = {QStringLiteral("#000000")};
    int answer = vx::IDCANCEL;
    QColor chosen;
    if (vx::dialogs::ask(req, &answer)) {
        if (answer == vx::IDOK && !req.values.empty())
            chosen = QColor(req.values[0]);
    } else {
        chosen = QColorDialog::getColor(Qt::black, this);
    }
    // A cancelled dialog or a text that is no colour leaves chosen invalid, and m_color keeps its
    // value.
    if (chosen.isValid())
        m_color = vx::fromQColor(chosen);
}

void CClientSetupDlg::OnPassword() { CPasswordChange(m_accountFile, this).DoModal(); }

void CClientSetupDlg::OnOK() {
    // Starts from the current settings, so the percentage stays as stored when no item is
    // selected.
    ClientSettings::BackupSetup setup = m_settings.GetBackupSetup();
    setup.path = vx::text::fromQt(m_path->text());
    setup.diskOverwrite = m_overwrite->isChecked() ? 1 : 0;
    setup.diskFullWarning = m_warning->isChecked() ? 1 : 0;
    const int use = m_diskUse->currentIndex();
    if (use >= 0 && use < static_cast<int>(kDiskUse.size()))
        setup.diskUse = kDiskUse[use];
    m_settings.SetBackupSetup(setup);
    bool saved = m_settings.SaveBackup() == 0;

    // The write stands left of &&, so it runs even when an earlier save failed; the same goes for
    // SaveOsd below. No selection is stored as 0.
    saved = account::WriteLanguageIndex(m_accountFile, m_language->currentIndex() < 0 ? 0 : m_language->currentIndex()) &&
            saved;

    // The whole block is read, changed and put back, because SetOsdSettings replaces all nine
    // values.
    ClientSettings::OsdBlock osd = m_settings.GetOsdSettings();
    for (const OsdBox& b : kOsdBoxes)
        osd[b.index] = check(b.id)->isChecked() ? 1 : 0;
    osd[ClientSettings::kColor] = static_cast<int>(m_color);
    if (m_seq->currentIndex() >= 0)
        osd[ClientSettings::kSeqTime] = m_seq->currentIndex();
    m_settings.SetOsdSettings(osd);
    saved = m_settings.SaveOsd() == 0 && saved;
    // One message covers all three saves. The dialog still closes, and the new values are already
    // in m_settings.
    if (!saved)
        Notify(this, "The settings could not be saved.");
    // The live control may be null. It is redrawn only after SetOsdSettings, so the new texts and
    // colour are in place by then.
    if (m_live)
        m_live->RedrawAll();
    done(vx::IDOK);
}

void CClientSetupDlg::OnCancel() {
    // Newest first, so the sub-folders go before their parent; a folder
    // that holds anything stays.
    std::error_code ec;
    // m_created may hold folders from several choices of this run. The emptiness test keeps any
    // that have been filled since.
    for (auto it = m_created.rbegin(); it != m_created.rend(); ++it)
        if (fs::is_directory(*it, ec) && fs::is_empty(*it, ec))
            fs::remove(*it, ec);
    m_created.clear();
    done(vx::IDCANCEL);
}

// QDialog calls this for Escape and for closing the window, so those ways out also remove the
// created folders.
void CClientSetupDlg::reject() { OnCancel(); }
