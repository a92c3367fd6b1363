// The client setup's backup-path choice and its disk display through the
// volume seam: the free-space bound, non-fixed volumes, an existing
// "Backup" folder, Cancel's clean-up and a volume without a size.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include <filesystem>
#include <set>
#include <string>

#include "platform/volume.h"
#include "site/client_settings.h"
#include "site/client_setup_dlg.h"
#include "tests/support/msgbox_recorder.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;

namespace {

// Stands in for the machine's disks. Both callbacks read the fields through this, so a test can
// change total, free or fixed at any time and the next query sees the new value. For the same
// reason the object has to stay at one address while it is installed.
struct Seam {
    std::uint64_t total = 500000000000ull;
    std::uint64_t free = 100000000000ull;
    bool fixed = true;
    Seam() {
        vx::volume::SetSeamForTests(
            [this](const std::string&, vx::volume::Info* i) {
                i->total = total;
                i->free = free;
                return true;
            },
            [this](const std::string&) { return fixed; });
    }
    // Empty functions take the seam out again. Left installed, the callbacks would reach into a
    // destroyed object.
    ~Seam() { vx::volume::SetSeamForTests({}, {}); }
};

// Folders and files below root as relative paths. The set puts them in an order that does not
// depend on the directory walk, so two listings compare directly.
std::set<std::string> Listing(const std::string& root) {
    std::set<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root))
        out.insert(fs::relative(e.path(), root).string());
    return out;
}

// Writes ClientSetup.ini before settings.Init runs, so the dialog starts with old as its backup
// path. old ends in a slash because paths are compared as text, slash included.
struct SetupFolders {
    std::string prog = vxtest::sandbox().root + "/prog";
    std::string old = vxtest::sandbox().root + "/old/";
    ClientSettings settings;
    vxtest::DialogRecorder dialogs;
    std::string chosen;
    SetupFolders() {
        fs::create_directories(prog);
        fs::create_directories(old);
        vxtest::writeFile("prog/ClientSetup.ini", "[Backup Setup]\nBackup Path=" + old + "\n");
        settings.Init(prog + "/");
        // chosen is read when the dialog asks, so a test can change it between two OnBrowse calls.
        // While it is empty the user cancels.
        dialogs.onPrompt([this](vx::dialogs::Request& r) {
            if (r.kind != "folder" || chosen.empty())
                return vx::IDCANCEL;
            r.values = {QString::fromStdString(chosen)};
            return vx::IDOK;
        });
    }
};

} // namespace

TEST(ClientSetupDlg, FreeSpaceBoundAndFixedDisks) {
    // Declared before the dialog and so destroyed after it; the dialog does not outlive the volume
    // it queries.
    Seam seam;
    SetupFolders s;
    const std::string pick = vxtest::sandbox().root + "/disk";
    fs::create_directories(pick);
    s.chosen = pick;
    CClientSetupDlg dlg(s.settings, s.prog + "/Account.ini", nullptr);
    dlg.OnInitDialog();
    ASSERT_EQ(dlg.BackupPathText().toStdString(), s.old);

    struct Case {
        std::uint64_t free;
        bool fixed;
        const char* box;   // null: taken
    };
    // The bound is 2,000,000,000 bytes: one byte less is refused, the exact figure is taken. The
    // second row has ample space, so its refusal comes from the disk kind alone. The accepted row
    // has to come last, because the refused rows expect the old path to be still in place.
    const Case cases[] = {
        {1999999999ull, true, "Not enough free space."},
        {100000000000ull, false, "Please, select only hard disk."},
        {2000000000ull, true, nullptr},
    };
    for (const Case& c : cases) {
        seam.free = c.free;
        seam.fixed = c.fixed;
        // Without this the refusals of the first two rows would still be recorded when the third
        // expects no box.
        s.dialogs.clear();
        dlg.OnBrowse();
        if (c.box) {
            EXPECT_TRUE(s.dialogs.shown(QString::fromLatin1(c.box), QStringLiteral("Notify"))) << c.free;
            EXPECT_EQ(dlg.BackupPathText().toStdString(), s.old);
        } else {
            EXPECT_TRUE(s.dialogs.boxes().empty());
            EXPECT_EQ(dlg.BackupPathText().toStdString(), pick + "/Backup/");
        }
    }
    EXPECT_EQ(Listing(pick), (std::set<std::string>{"Backup", "Backup/AVI", "Backup/Config", "Backup/Direct",
                                                     "Backup/Event", "Backup/Image", "Backup/Live", "Backup/Log",
                                                     "Backup/Schedule"}));
}

TEST(ClientSetupDlg, AnExistingBackupFolderAnsweredNoKeepsTheOldPath) {
    Seam seam;
    SetupFolders s;
    const std::string pick = vxtest::sandbox().root + "/disk";
    fs::create_directories(pick + "/Backup");
    s.chosen = pick;
    CClientSetupDlg dlg(s.settings, s.prog + "/Account.ini", nullptr);
    dlg.OnInitDialog();
    // Queued before OnBrowse, because the question is asked and answered inside that call.
    s.dialogs.answerNext(vx::IDNO);
    dlg.OnBrowse();
    ASSERT_EQ(s.dialogs.boxes().size(), 1u);
    EXPECT_EQ(s.dialogs.boxes()[0].text, QStringLiteral("Already created backup directory. Overwrite it?"));
    EXPECT_EQ(s.dialogs.boxes()[0].caption.toStdString(), pick + "/Backup/");
    // The mask leaves the button set and drops icon and default-button bits, which may vary.
    EXPECT_EQ(s.dialogs.boxes()[0].flags & vx::MB_TYPEMASK, vx::MB_YESNO);
    EXPECT_EQ(dlg.BackupPathText().toStdString(), s.old);
    // After No not even the subfolders are added to the existing folder.
    EXPECT_EQ(Listing(pick), (std::set<std::string>{"Backup"}));
}

// Cancel removes what it made and is empty; what was there and what holds a
// file stay.
TEST(ClientSetupDlg, CancelRemovesOnlyTheEmptyFoldersItMade) {
    Seam seam;
    SetupFolders s;
    const std::string a = vxtest::sandbox().root + "/a", b = vxtest::sandbox().root + "/b";
    fs::create_directories(a);
    fs::create_directories(b + "/Backup/Config");
    vxtest::writeFile("b/Backup/keep.txt", "x");
    const auto beforeA = Listing(a), beforeB = Listing(b);
    CClientSetupDlg dlg(s.settings, s.prog + "/Account.ini", nullptr);
    dlg.OnInitDialog();
    s.chosen = a;
    dlg.OnBrowse();
    // With a file in Live, neither Live nor the Backup folder above it is empty, so both must
    // survive the Cancel.
    vxtest::writeFile("a/Backup/Live/h0100.000", "recording");
    // Needed for b alone: its Backup folder exists and brings up the overwrite question, while a
    // had none.
    s.dialogs.answerNext(vx::IDYES);
    s.chosen = b;
    dlg.OnBrowse();
    EXPECT_EQ(dlg.BackupPathText().toStdString(), b + "/Backup/");
    // Eight subfolders belong to a backup folder and Config was there already, which leaves seven
    // new ones.
    EXPECT_EQ(Listing(b).size(), beforeB.size() + 7);
    dlg.OnCancel();
    EXPECT_EQ(dlg.result(), vx::IDCANCEL);
    // Config is empty too, yet it stays, because the dialog did not make it.
    EXPECT_EQ(Listing(b), beforeB);
    EXPECT_EQ(Listing(a), (std::set<std::string>{"Backup", "Backup/Live", "Backup/Live/h0100.000"}));
    (void)beforeA;
    // Nothing was stored.
    EXPECT_EQ(s.settings.GetBackupPath(), s.old);
}

TEST(ClientSetupDlg, AVolumeWithoutASizeShowsNoFigures) {
    Seam seam;
    // A total of 0 must not end up as a divisor in the percentage.
    seam.total = 0;
    seam.free = 0;
    SetupFolders s;
    CClientSetupDlg dlg(s.settings, s.prog + "/Account.ini", nullptr);
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.findChild<QLabel*>("1546")->text(), QStringLiteral("0%"));
    EXPECT_EQ(dlg.findChild<QProgressBar*>("1540")->value(), 0);
    EXPECT_EQ(dlg.findChild<QLabel*>("1463")->text(), QStringLiteral("-"));
    EXPECT_EQ(dlg.findChild<QLabel*>("1543")->text(), QStringLiteral("-"));
    // Sizes are shown in units of 2^30 bytes. Used space is 1000 - 250 = 750, shown as 750.00 GB
    // and 75%.
    seam.total = 1000ull << 30;
    seam.free = 250ull << 30;
    // The labels do not follow the seam by themselves; this call queries the volume again.
    dlg.ShowDiskState();
    EXPECT_EQ(dlg.findChild<QLabel*>("1546")->text(), QStringLiteral("75%"));
    EXPECT_EQ(dlg.findChild<QLabel*>("1463")->text(), QStringLiteral("750.00 GB"));
    EXPECT_EQ(dlg.findChild<QLabel*>("1162")->text(), QStringLiteral("900.00 GB / 1000.00 GB"));
}
