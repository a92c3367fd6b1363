/*
 * Checks ClientSettings, which keeps the display and backup settings of ClientSetup.ini and makes
 * room in the recording store. The first cases write a file and read it through a new object, or
 * save and compare the file as configparser reads it. The later ones put a made-up volume behind
 * SetVolumeQuery, so full disks need no real space; in the fixture, free space grows as files are
 * deleted, which lets FreeDiskSpace reach its goal. File times are set by hand, so what counts as
 * changed or old does not depend on how fast a case runs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>

#include "site/client_settings.h"
#include "tests/site/python_run.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;

namespace {

std::string folder() { return vxtest::sandbox().programDir + "/"; }
std::string settingsFile() { return folder() + "ClientSetup.ini"; }

// Sets a file's last write to a fixed second of 2024 (plus offset seconds).
void setTime(const std::string& path, int offset) {
    using namespace std::chrono;
    sys_seconds t = sys_days{year{2024} / 1 / 1} + seconds{offset};
    fs::last_write_time(path, file_clock::from_sys(t));
}

// In the order of the keys in expectedDump. The sixth value, Color, is 0xFFFFFF, the highest that
// is accepted.
const ClientSettings::OsdBlock kDefaultOsd{1, 1, 1, 1, 1, 16777215, 1, 1, 0};

} // namespace

TEST(ClientSettings, MissingFileGivesDefaults) {
    fs::remove(settingsFile());
    ClientSettings s;
    ASSERT_EQ(s.Init(vxtest::sandbox().programDir), 0);
    EXPECT_EQ(s.GetOsdSettings(), kDefaultOsd);
    auto b = s.GetBackupSetup();
    EXPECT_EQ(b.path, folder() + "Backup/");
    EXPECT_EQ(b.diskOverwrite, 1);
    EXPECT_EQ(b.diskFullWarning, 1);
    EXPECT_EQ(b.diskUse, 90);
    EXPECT_EQ(s.FilePath(), settingsFile());
    EXPECT_FALSE(fs::exists(settingsFile()));   // reading never creates it
}

// configparser's reading of a file the client saved with these values.
std::string expectedDump(const ClientSettings::OsdBlock& o, const ClientSettings::BackupSetup& b) {
    // The order is that of the OsdBlock indexes: the loop pairs keys[i] with o[i], so a key out of
    // place would be given another setting's value.
    const char* keys[] = {"Camera Name", "DVR Name", "Date", "Time", "Event",
                          "Color", "Cameo Number", "Base Number", "Seq Time"};
    std::string d = "[Orvanta OSD Setup]\n";
    for (int i = 0; i < ClientSettings::kOsdCount; ++i)
        d += std::string("Orvanta OSD Setup\t") + keys[i] + "\t" + std::to_string(o[i]) + "\n";
    d += "[Backup Setup]\n";
    d += "Backup Setup\tBackup Path\t" + b.path + "\n";
    d += "Backup Setup\tDisk Overwrite\t" + std::to_string(b.diskOverwrite) + "\n";
    // BackupSetup lists the warning before the disk use, the file has them the other way round:
    // {path, 1, 1, 90} gives Disk Use 90 ahead of Disk Full Warning 1.
    d += "Backup Setup\tDisk Use\t" + std::to_string(b.diskUse) + "\n";
    d += "Backup Setup\tDisk Full Warning\t" + std::to_string(b.diskFullWarning) + "\n";
    return d;
}

TEST(ClientSettings, SavedFileReadsBackInConfigparserAndInTheClient) {
    fs::remove(settingsFile());
    ClientSettings s;
    s.Init(folder());
    ASSERT_EQ(s.SaveOsd(), 0);
    ASSERT_EQ(s.SaveBackup(), 0);
    EXPECT_EQ(sitetest::configparserDump(settingsFile()), expectedDump(kDefaultOsd, {folder() + "Backup/", 1, 1, 90}));

    const ClientSettings::OsdBlock osd{0, 1, 0, 1, 0, 0x521F03, 1, 0, 55};
    s.SetOsdSettings(osd);
    const std::string store = vxtest::sandbox().root + "/store";
    // Set without a trailing separator, saved with one.
    s.SetBackupSetup({store, 0, 0, 75});
    ASSERT_EQ(s.SaveOsd(), 0);
    ASSERT_EQ(s.SaveBackup(), 0);
    EXPECT_EQ(sitetest::configparserDump(settingsFile()), expectedDump(osd, {store + "/", 0, 0, 75}));
    for (const char* sub : {"Direct", "Event", "Schedule", "Live", "Image", "AVI", "Log", "Config"})
        EXPECT_TRUE(fs::is_directory(store + "/" + sub)) << sub;

    // A second object has just the file to go by, so these values come from disk and not from
    // memory.
    ClientSettings again;
    again.Init(folder());
    EXPECT_EQ(again.GetOsdSettings(), osd);
    auto b = again.GetBackupSetup();
    EXPECT_EQ(b.path, store + "/");
    EXPECT_EQ(b.diskOverwrite, 0);
    EXPECT_EQ(b.diskFullWarning, 0);
    EXPECT_EQ(b.diskUse, 75);
}

TEST(ClientSettings, HandWrittenOddValuesFallBack) {
    struct Case {
        std::string line;   // one line of the file
        std::string section;
        int index;          // OSD index, or -1 disk use, -2 overwrite, -3 warning
        int expected;
    };
    // A flag must be 0 or 1, Color no more than 16777215, Seq Time no more than 55 and Disk Use a
    // percentage. A value out of range gets the default and not the nearest limit: Disk Use 150
    // becomes 90, not 100. Text without digits reads as 0, which is a valid flag and therefore
    // stays.
    const Case cases[] = {
        {"Camera Name=-1", "Orvanta OSD Setup", ClientSettings::kCameraName, 1},
        {"DVR Name=0", "Orvanta OSD Setup", ClientSettings::kDvrName, 0},
        {"Date=7", "Orvanta OSD Setup", ClientSettings::kDate, 1},
        {"Time=abc", "Orvanta OSD Setup", ClientSettings::kTime, 0},   // no digits reads as 0
        {"Event=", "Orvanta OSD Setup", ClientSettings::kEvent, 1},    // empty: default
        {"Color=-5", "Orvanta OSD Setup", ClientSettings::kColor, 16777215},
        {"Color=16777216", "Orvanta OSD Setup", ClientSettings::kColor, 16777215},
        {"Color=255", "Orvanta OSD Setup", ClientSettings::kColor, 255},
        {"Seq Time=56", "Orvanta OSD Setup", ClientSettings::kSeqTime, 0},
        {"Seq Time=-1", "Orvanta OSD Setup", ClientSettings::kSeqTime, 0},
        {"Seq Time=12", "Orvanta OSD Setup", ClientSettings::kSeqTime, 12},
        {"Disk Use=150", "Backup Setup", -1, 90},
        {"Disk Use=-3", "Backup Setup", -1, 90},
        {"Disk Use=72", "Backup Setup", -1, 72},
        {"Disk Overwrite=2", "Backup Setup", -2, 1},
        {"Disk Overwrite=0", "Backup Setup", -2, 0},
        {"Disk Full Warning=-1", "Backup Setup", -3, 1},
        {"Disk Full Warning=0", "Backup Setup", -3, 0},
    };
    for (const Case& c : cases) {
        fs::remove(settingsFile());
        vxtest::writeFile(settingsFile(), "[" + c.section + "]\r\n" + c.line + "\r\n");
        ClientSettings s;
        s.Init(folder());
        int got;
        auto b = s.GetBackupSetup();
        if (c.index >= 0)
            got = s.GetOsdSettings()[c.index];
        else
            got = c.index == -1 ? b.diskUse : c.index == -2 ? b.diskOverwrite : b.diskFullWarning;
        EXPECT_EQ(got, c.expected) << c.line;
    }
}

TEST(ClientSettings, BackupPathGetsItsTrailingSeparator) {
    struct Case {
        std::string value, expected;
    };
    // The separator added matches the path's own kind: C:\VTX\Backup gets a backslash, /data/store
    // a slash, and a path that already ends in one gets no second.
    const Case cases[] = {
        {"/data/store", "/data/store/"},
        {"/data/store/", "/data/store/"},
        {"C:\\VTX\\Backup", "C:\\VTX\\Backup\\"},
        {"D:\\Rec\\", "D:\\Rec\\"},
        {"", folder() + "Backup/"},   // empty: unchanged
    };
    for (const Case& c : cases) {
        fs::remove(settingsFile());
        vxtest::writeFile(settingsFile(), "[Backup Setup]\r\nBackup Path=" + c.value + "\r\n");
        ClientSettings s;
        s.Init(folder());
        EXPECT_EQ(s.GetBackupPath(), c.expected) << c.value;
    }
}

TEST(ClientSettings, StorageIsReReadOnlyWhenTheFileTimeChanges) {
    vxtest::writeFile(settingsFile(), "[Backup Setup]\r\nBackup Path=/first\r\nDisk Use=80\r\n");
    setTime(settingsFile(), 100);
    ClientSettings s;
    s.Init(folder());
    ASSERT_EQ(s.GetBackupPath(), "/first/");

    // Another program rewrites the file but its time stays: not read again.
    vxtest::writeFile(settingsFile(), "[Backup Setup]\r\nBackup Path=/second\r\nDisk Use=70\r\n");
    // Needed after the rewrite, as writing moves the file time to now and would cause the very
    // rereading that must not happen here.
    setTime(settingsFile(), 100);
    EXPECT_EQ(s.GetBackupPath(), "/first/");
    EXPECT_EQ(s.GetBackupSetup().diskUse, 80);

    // The content is the same as in the step before; the new time alone brings both values in.
    setTime(settingsFile(), 200);
    EXPECT_EQ(s.GetBackupPath(), "/second/");
    EXPECT_EQ(s.GetBackupSetup().diskUse, 70);

    // Removed: read again, finds nothing, keeps the last values.
    fs::remove(settingsFile());
    EXPECT_EQ(s.GetBackupPath(), "/second/");
    EXPECT_EQ(s.GetBackupSetup().diskUse, 70);
}

TEST(ClientSettings, SaveBackupKeepsOtherSectionsAndTheNextRefreshReadsTheFile) {
    vxtest::writeFile(settingsFile(), "; kept\r\n[Other]\r\nA=1\r\n[Backup Setup]\r\nBackup Path=/old\r\n");
    ClientSettings s;
    s.Init(folder());
    auto b = s.GetBackupSetup();
    b.path = vxtest::sandbox().root + "/new";
    s.SetBackupSetup(b);
    ASSERT_EQ(s.SaveBackup(), 0);
    std::string text = vxtest::readFile(settingsFile());
    // Compared as a prefix of the raw bytes: the comment, the foreign section, the place of the
    // key and the CRLF endings must survive the save. The new path itself is checked through the
    // getter below.
    EXPECT_EQ(text.rfind("; kept\r\n[Other]\r\nA=1\r\n[Backup Setup]\r\nBackup Path=", 0), 0u) << text;
    EXPECT_EQ(s.GetBackupPath(), vxtest::sandbox().root + "/new/");
}

TEST(ClientSettings, SaveThatCannotWriteSaysSo) {
    ClientSettings s;
    // SaveOsd does not create missing folders: with nowhere to write it returns -1.
    s.Init(vxtest::sandbox().root + "/no/such/folder");
    EXPECT_EQ(s.SaveOsd(), -1);
}

namespace {

struct Volume {
    bool ok = true;
    std::uint64_t total = 0, free = 0;
};

// Captures the volume by value, so the query does not depend on the caller's Volume staying alive.
// It fills in both sizes even when ok is false, so IsDiskFull has to go by the return value: 50 of
// 100 GB free must still count as full.
ClientSettings::VolumeQuery fixed(const Volume& v) {
    return [v](const std::string&, std::uint64_t* total, std::uint64_t* free) {
        *total = v.total;
        *free = v.free;
        return v.ok;
    };
}

} // namespace

TEST(ClientSettings, DiskTest) {
    constexpr std::uint64_t GB = 1000000000ull;
    struct Case {
        int overwrite, diskUse;
        Volume vol;
        std::uint64_t bytes;
        int full;
    };
    // With overwriting on, the disk is full once the free space less the bytes to write is
    // 2,000,000,000 or lower: 2,000,000,001 free takes 0 bytes but not 1. Disk Use plays no part
    // there, as 98 % in use is still not full. With overwriting off, the share in use after the
    // write counts: 11 GB free less 1 leaves 10, so 90 % is reached and the disk is full, while 12
    // less 1 gives 89 %. A write larger than the free space is full in both modes; a bare unsigned
    // subtraction would wrap round and miss it.
    const Case cases[] = {
        {1, 90, {true, 100 * GB, 2000000001ull}, 0, 0},
        {1, 90, {true, 100 * GB, 2000000001ull}, 1, 1},
        {1, 90, {true, 100 * GB, 2000000000ull}, 0, 1},
        {1, 90, {true, 100 * GB, 5 * GB}, 6 * GB, 1},     // more than is free
        {0, 90, {true, 100 * GB, 11 * GB}, 1 * GB, 1},    // 90 %
        {0, 90, {true, 100 * GB, 12 * GB}, 1 * GB, 0},    // 89 %
        {0, 90, {true, 100 * GB, 12 * GB}, 13 * GB, 1},   // more than is free
        {0, 90, {true, 100 * GB, 12 * GB}, 12 * GB, 1},
        {0, 90, {true, 0, 0}, 0, 1},                      // no size at all
        {0, 90, {false, 100 * GB, 50 * GB}, 0, 1},        // cannot be asked
        {1, 90, {false, 100 * GB, 50 * GB}, 0, 1},
    };
    for (const Case& c : cases) {
        ClientSettings s;
        s.Init(folder());
        s.SetBackupSetup({"", c.overwrite, 1, c.diskUse});
        s.SetVolumeQuery(fixed(c.vol));
        EXPECT_EQ(s.IsDiskFull(c.bytes), c.full)
            << "overwrite " << c.overwrite << " total " << c.vol.total << " free " << c.vol.free << " n "
            << c.bytes;
    }
}

namespace {

// A recording store in the sandbox whose volume holds quota bytes beyond the
// reserve that overwriting keeps free.
class RecordingStore : public ::testing::Test {
protected:
    void SetUp() override {
        root = vxtest::sandbox().root + "/store/";
        settings.Init(folder());
        settings.SetBackupSetup({root, 1, 1, 90});
        // Has to come before the query is used: it creates the root, and the directory iterator
        // throws when that folder is missing.
        settings.SaveBackup();
        // Works through this, so changes to quota, volumeOk or the files show at the next call.
        // With quota 3,000 and 1,000 bytes stored, free is the reserve plus 2,000; deleting those
        // bytes makes it the reserve plus 3,000. Storing more than the quota leaves just the
        // reserve.
        settings.SetVolumeQuery([this](const std::string&, std::uint64_t* total, std::uint64_t* free) {
            std::uint64_t used = 0;
            for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
                if (it->symlink_status().type() == fs::file_type::regular)
                    used += it->file_size();
            *total = ClientSettings::kReserveBytes * 2;
            *free = ClientSettings::kReserveBytes + (quota > used ? quota - used : 0);
            return volumeOk;
        });
    }

    // The time counts seconds from the fixed date, so a smaller number is an older file, whatever
    // the order of the calls.
    std::string file(const std::string& rel, int time, std::size_t size = 1000) {
        std::string p = vxtest::writeFile(root + rel, std::string(size, 'v'));
        setTime(p, time);
        return p;
    }

    std::set<std::string> files() const {
        std::set<std::string> out;
        // Lists whatever is not a real folder. fs::relative resolves links, so a link appears
        // under its target's path and not its own.
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
            if (it->symlink_status().type() != fs::file_type::directory)
                out.insert(fs::relative(it->path(), root).string());
        return out;
    }

    std::string root;
    std::uint64_t quota = 0;
    bool volumeOk = true;
    ClientSettings settings;
};

} // namespace

TEST_F(RecordingStore, OldestHoursGoFirstWithTheirIndexAndNothingElse) {
    // Recordings: camera 1 of recorder Gate over two days, camera 2 of Yard.
    file("Live/Gate/20240101/h010000.001", 10);
    // The index file of an hour has the data file's name with an i in front; at 200 bytes it
    // brings the hour to 1,200.
    file("Live/Gate/20240101/ih010000.001", 11, 200);
    file("Live/Gate/20240101/h020000.001", 20);
    file("Live/Gate/20240101/ih020000.001", 21, 200);
    file("Live/Gate/20240102/h030000.001", 30);
    file("Live/Gate/20240102/ih030000.001", 31, 200);
    file("Direct/Yard/20240101/h000000.002", 15);
    file("Direct/Yard/20240101/ih000000.002", 16, 200);
    file("Direct/Yard/20240101/h050000.002", 50);
    // Everything else, all older than any recording.
    const std::set<std::string> others = {
        "Live/Gate/20240101/x010000.001",  "Live/Gate/20240101/ix010000.001",
        "Live/Gate/20240101/a0010000.001", "Live/Gate/20240101/ax010000.a",
        "Live/Gate/20240101/s010000.001",  "Live/Gate/20240101/ih070000.003",
        "Live/Gate/20240101/DvrInfo.ini",  "Live/Gate/notaday/h010000.001",
        "Live/h010000.001",                "h010000.001",
        "Image/h010000.001",               "Image/shot.jpg",
        "AVI/h010000.001",                 "AVI/export.avi",
        "Log/client.log",                  "Config/DOWNLOAD.ini",
        "Live/Gate/20240101/h010000.01",   "Live/Gate/20240101/H010000.001",
    };
    for (const auto& o : others)
        file(o, 1);
    // Links are never followed nor removed: a loop, and a link to a file
    // outside the store that looks like a recording.
    fs::create_directory_symlink("..", root + "Live/Gate/20240101/loop");
    fs::create_directory_symlink(root + "Live", root + "Live/Gate/again");
    std::string outside = vxtest::writeFile(vxtest::sandbox().root + "/outside.bin", "keep");
    // Older than every other file here: if the link were taken for a recording, it would be the
    // first to go.
    setTime(outside, 0);
    fs::create_symlink(outside, root + "Live/Gate/20240101/h000000.001");

    // Room for 3,000 more bytes needs two hours gone (1,200 bytes each).
    std::uint64_t used = 0;
    for (const auto& f : files())
        if (fs::symlink_status(root + f).type() == fs::file_type::regular)
            used += fs::file_size(root + f);
    // Free space starts about 1,200 bytes above the reserve. One hour removed makes about 2,400,
    // too little for 3,000; two make about 3,600, so deletion stops there and the third oldest,
    // h020000 of Gate, stays.
    quota = used + 1200;
    EXPECT_EQ(settings.IsDiskFull(3000), 1);
    EXPECT_EQ(settings.FreeDiskSpace(3000), 0);
    std::set<std::string> left = files();
    for (const char* gone : {"Live/Gate/20240101/h010000.001", "Live/Gate/20240101/ih010000.001",
                             "Direct/Yard/20240101/h000000.002", "Direct/Yard/20240101/ih000000.002"})
        EXPECT_EQ(left.count(gone), 0u) << gone;
    EXPECT_EQ(left.count("Live/Gate/20240101/h020000.001"), 1u);
    EXPECT_EQ(left.count("Live/Gate/20240101/ih020000.001"), 1u);

    // Far too little room: every removable hour goes, yet still full.
    EXPECT_EQ(settings.FreeDiskSpace(100000000), -1);
    left = files();
    EXPECT_EQ(left.count("Live/Gate/20240101/h020000.001"), 0u);
    EXPECT_EQ(left.count("Live/Gate/20240101/ih020000.001"), 0u);
    // The newest hour of each camera may still be written: it stays.
    EXPECT_EQ(left.count("Live/Gate/20240102/h030000.001"), 1u);
    EXPECT_EQ(left.count("Live/Gate/20240102/ih030000.001"), 1u);
    EXPECT_EQ(left.count("Direct/Yard/20240101/h050000.002"), 1u);
    for (const auto& o : others)
        EXPECT_EQ(left.count(o), 1u) << o;
    EXPECT_TRUE(fs::is_symlink(root + "Live/Gate/20240101/h000000.001"));
    EXPECT_EQ(vxtest::readFile(outside), "keep");
}

TEST_F(RecordingStore, FindOldestFileNamesTheOldestRemovableHour) {
    // The file at 30 is the camera's newest, and the x file, though older, is not a removable
    // hour; that leaves 10 and 20.
    file("Live/Gate/20240101/h020000.001", 20);
    file("Live/Gate/20240101/h010000.001", 10);
    file("Live/Gate/20240102/h000000.001", 30);
    file("Live/Gate/20240101/x000000.001", 1);
    std::string dir, name;
    // Goes in and out: 0 sets no age limit, and a find stores its time here. The second call
    // therefore looks for something older still and returns 0.
    std::int64_t oldest = 0;
    ASSERT_EQ(settings.FindOldestFile(root, &dir, &name, &oldest), 1);
    EXPECT_EQ(fs::weakly_canonical(dir), fs::weakly_canonical(root + "Live/Gate/20240101/"));
    EXPECT_EQ(name, "h010000.001");
    EXPECT_GT(oldest, 0);
    // Nothing older than the oldest.
    EXPECT_EQ(settings.FindOldestFile(root, &dir, &name, &oldest), 0);
}

TEST_F(RecordingStore, NothingIsDeletedWhenTheVolumeCannotBeAskedOrOverwritingIsOff) {
    file("Live/Gate/20240101/h010000.001", 10);
    file("Live/Gate/20240101/h020000.001", 20);
    const auto before = files();
    quota = 0;

    // The query still fills in sizes but reports failure, so what a deletion would gain cannot be
    // known: the answer is -1 and no file goes.
    volumeOk = false;
    EXPECT_EQ(settings.FreeDiskSpace(1), -1);
    EXPECT_EQ(files(), before);

    volumeOk = true;
    // With quota 0 the free space is the reserve, half of the total, so 50 % is in use against the
    // 40 % allowed and the disk is full. With overwriting off nothing is deleted, and the warning
    // flag decides between -1 and 0.
    settings.SetBackupSetup({root, 0, 1, 40});
    EXPECT_EQ(settings.FreeDiskSpace(1), -1);   // full, warning on
    settings.SetBackupSetup({root, 0, 0, 40});
    EXPECT_EQ(settings.FreeDiskSpace(1), 0);    // full, warning off: write on
    EXPECT_EQ(files(), before);

    // The two recordings take 2,000 bytes, which leaves about 998,000 above the reserve for the 1
    // asked for.
    quota = 1000000;
    settings.SetBackupSetup({root, 1, 1, 90});
    EXPECT_EQ(settings.FreeDiskSpace(1), 0);    // room enough: nothing to do
    EXPECT_EQ(files(), before);
}
