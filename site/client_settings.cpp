/*
 * Keeps the client's preferences in memory and in an ini file, and makes room on the recording
 * disk. Init sets the file path and the defaults, so it must run before the loads and saves. The
 * fields are shared between threads under m_lock; measuring the volume and listing or deleting
 * recordings use copies taken under that lock, so this work does not hold up readers of the
 * settings. FreeDiskSpace joins the parts: testDisk judges the volume, ListRecordings names what
 * may go, and files are removed one at a time until the verdict changes.
 */
#include "site/client_settings.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <system_error>

#include "platform/ini.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

// Recording trees of the store; the other sub-folders (pictures, exports,
// logs, configuration) are never touched when room is made.
constexpr const char* kRecordingTrees[] = {"Direct", "Event", "Schedule", "Live"};
// Created by SaveBackup under the backup path. The first four repeat kRecordingTrees, so a tree
// renamed in one list must be renamed in the other.
constexpr const char* kSubFolders[] = {"Direct", "Event", "Schedule", "Live", "Image", "AVI", "Log", "Config"};

constexpr int kDefaultColor = 16777215;   // white
constexpr int kDefaultDiskUse = 90;

bool endsWithSeparator(std::string_view s) {
    return !s.empty() && (s.back() == '/' || s.back() == '\\');
}

// A path written in Windows form keeps its backslashes.
std::string withSeparator(std::string s) {
    if (!endsWithSeparator(s))
        s += (s.find('\\') != std::string::npos && s.find('/') == std::string::npos) ? '\\' : '/';
    return s;
}

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "hHHMMSS.CCC", the hour data file of the recording store.
bool isHourDataName(std::string_view n) {
    // The length test comes first and makes the fixed positions valid. "h140000.003" passes: six
    // digits at 1 to 6, the dot at 7, three digits at 8 to 10. Its index file "ih140000.003" has
    // 12 characters and fails.
    return n.size() == 11 && n[0] == 'h' && allDigits(n.substr(1, 6)) && n[7] == '.' &&
           allDigits(n.substr(8, 3));
}

std::int64_t toNs(fs::file_time_type t) {
    auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count();
}

// Last write of a file in ns since 1970; 0 when it does not exist.
std::int64_t lastWrite(const std::string& path) {
    std::error_code ec;
    auto st = fs::status(path, ec);
    if (ec || !fs::is_regular_file(st))
        return 0;
    auto t = fs::last_write_time(path, ec);
    if (ec)
        return 0;
    std::int64_t ns = toNs(t);
    // 0 is reserved for "no file", so a file stamped exactly at the epoch reports 1.
    return ns == 0 ? 1 : ns;
}

// Real sub-folders (no symbolic links), sorted by name.
std::vector<std::string> subFolders(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        // symlink_status looks at the entry itself, so a link to a folder is not taken for one.
        if (it->symlink_status(sec).type() == fs::file_type::directory)
            out.push_back(it->path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool inRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

// The ini layer takes full paths; a bare name would go to the Windows folder.
int readInt(const char* section, const char* key, int current, int lo, int hi, const std::string& file) {
    // The current value doubles as the default, so a missing key and a bad value end the same way:
    // "Disk Use" 150 with 90 in memory stays 90.
    int v = vx::GetPrivateProfileInt(section, key, current, file.c_str());
    return inRange(v, lo, hi) ? v : current;
}

bool writeInt(const char* section, const char* key, int value, const std::string& file) {
    return vx::WritePrivateProfileString(section, key, std::to_string(value).c_str(), file.c_str());
}

bool defaultVolume(const std::string& path, std::uint64_t* total, std::uint64_t* free) {
    std::error_code ec;
    fs::space_info si = fs::space(path, ec);
    if (ec || si.capacity == static_cast<std::uintmax_t>(-1))
        return false;
    *total = si.capacity;
    *free = si.available;
    return true;
}

} // namespace

ClientSettings::ClientSettings() : m_volume(defaultVolume) {}

int ClientSettings::Init(std::string_view folder) {
    {
        // The lock ends with this block because LoadBackup and LoadOsd take m_lock themselves, and
        // std::mutex must not be locked twice by one thread.
        std::lock_guard<std::mutex> lk(m_lock);
        m_folder = withSeparator(folder.empty() ? vx::paths::programDir() : std::string(folder));
        m_filePath = m_folder + kFileName;
        m_section = kOsdSection;
        // 0 is also what lastWrite gives for a missing file: LoadBackup then returns at once and
        // the defaults stand, while an existing file is read.
        m_fileTime = 0;
        m_backupPath = m_folder + (m_folder.back() == '\\' ? "Backup\\" : "Backup/");
        m_diskOverwrite = 1;
        m_diskFullWarning = 1;
        m_diskUse = kDefaultDiskUse;
        // In OsdIndex order: five texts on, white, camera and base number on, dwell index 0 (5
        // seconds).
        m_osd = {1, 1, 1, 1, 1, kDefaultColor, 1, 1, 0};
    }
    LoadBackup();
    LoadOsd();
    return 0;
}

int ClientSettings::LoadOsd() {
    std::lock_guard<std::mutex> lk(m_lock);
    // Must follow OsdIndex, since one loop index picks both the key and the field of m_osd.
    static constexpr const char* keys[kOsdCount] = {"Camera Name", "DVR Name",     "Date",
                                                    "Time",        "Event",        "Color",
                                                    "Cameo Number", "Base Number", "Seq Time"};
    for (int i = 0; i < kOsdCount; ++i) {
        // Highest accepted value per key: 0xFFFFFF for the colour, 55 for the dwell index (60
        // seconds), 1 for the on/off switches.
        int hi = i == kColor ? 0xFFFFFF : i == kSeqTime ? kSeqTimeChoices - 1 : 1;
        m_osd[i] = readInt(m_section.c_str(), keys[i], m_osd[i], 0, hi, m_filePath);
    }
    return 0;
}

int ClientSettings::SaveOsd() {
    std::lock_guard<std::mutex> lk(m_lock);
    const char* s = m_section.c_str();
    // The chain stops at the first failed write; the keys after it are not written.
    bool ok = writeInt(s, "Camera Name", m_osd[kCameraName], m_filePath) &&
              writeInt(s, "DVR Name", m_osd[kDvrName], m_filePath) &&
              writeInt(s, "Date", m_osd[kDate], m_filePath) &&
              writeInt(s, "Time", m_osd[kTime], m_filePath) &&
              writeInt(s, "Event", m_osd[kEvent], m_filePath) &&
              writeInt(s, "Color", m_osd[kColor], m_filePath) &&
              writeInt(s, "Cameo Number", m_osd[kCameoNumber], m_filePath) &&
              writeInt(s, "Base Number", m_osd[kBaseNumber], m_filePath) &&
              writeInt(s, "Seq Time", m_osd[kSeqTime], m_filePath);
    return ok ? 0 : -1;
}

int ClientSettings::LoadBackup() {
    std::lock_guard<std::mutex> lk(m_lock);
    std::int64_t t = lastWrite(vx::paths::resolve(m_filePath));
    // With the file unchanged the fields stay as they are, including values from SetBackupSetup
    // that SaveBackup has not written yet.
    if (t == m_fileTime)
        return 0;
    m_fileTime = t;
    std::string path = vx::ProfileString(kBackupSection, "Backup Path", "", m_filePath);
    if (!path.empty())
        m_backupPath = withSeparator(std::move(path));
    m_diskOverwrite = readInt(kBackupSection, "Disk Overwrite", m_diskOverwrite, 0, 1, m_filePath);
    // The range starts at 1 because testDisk compares with >=: a limit of 0 would make every
    // volume count as full.
    m_diskUse = readInt(kBackupSection, "Disk Use", m_diskUse, 1, 100, m_filePath);
    m_diskFullWarning = readInt(kBackupSection, "Disk Full Warning", m_diskFullWarning, 0, 1, m_filePath);
    return 0;
}

int ClientSettings::SaveBackup() {
    std::string root;
    bool ok;
    {
        std::lock_guard<std::mutex> lk(m_lock);
        m_backupPath = withSeparator(m_backupPath);
        ok = vx::WritePrivateProfileString(kBackupSection, "Backup Path", m_backupPath.c_str(),
                                           m_filePath.c_str()) &&
             writeInt(kBackupSection, "Disk Overwrite", m_diskOverwrite, m_filePath) &&
             writeInt(kBackupSection, "Disk Use", m_diskUse, m_filePath) &&
             writeInt(kBackupSection, "Disk Full Warning", m_diskFullWarning, m_filePath);
        // The file time stays, so the next refresh reads what was written.
        root = m_backupPath;
    }
    // Folders that exist already or cannot be made are passed over.
    std::error_code ec;
    fs::create_directories(vx::paths::resolve(root), ec);
    for (const char* sub : kSubFolders)
        fs::create_directory(vx::paths::resolve(root + sub), ec);
    return ok ? 0 : -1;
}

std::string ClientSettings::GetBackupPath() {
    // Comes before the lock below, since LoadBackup locks m_lock itself.
    LoadBackup();
    std::lock_guard<std::mutex> lk(m_lock);
    return m_backupPath;
}

ClientSettings::BackupSetup ClientSettings::GetBackupSetup() {
    LoadBackup();
    std::lock_guard<std::mutex> lk(m_lock);
    return {m_backupPath, m_diskOverwrite, m_diskFullWarning, m_diskUse};
}

// An empty path keeps the current one. The numbers are stored as given; their ranges are applied
// only when the file is read.
void ClientSettings::SetBackupSetup(const BackupSetup& setup) {
    std::lock_guard<std::mutex> lk(m_lock);
    if (!setup.path.empty())
        m_backupPath = withSeparator(setup.path);
    m_diskOverwrite = setup.diskOverwrite;
    m_diskFullWarning = setup.diskFullWarning;
    m_diskUse = setup.diskUse;
}

ClientSettings::OsdBlock ClientSettings::GetOsdSettings() const {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_osd;
}

void ClientSettings::SetOsdSettings(const OsdBlock& block) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_osd = block;
}

std::string ClientSettings::Folder() const {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_folder;
}

std::string ClientSettings::FilePath() const {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_filePath;
}

void ClientSettings::SetVolumeQuery(VolumeQuery query) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_volume = query ? std::move(query) : VolumeQuery(defaultVolume);
}

bool ClientSettings::queryVolume(const std::string& backupPath, std::uint64_t* total,
                                 std::uint64_t* free) const {
    // The query is copied and called without m_lock, so a slow volume does not block the other
    // threads.
    VolumeQuery q;
    {
        std::lock_guard<std::mutex> lk(m_lock);
        q = m_volume;
    }
    // The store may not exist yet: ask for the nearest folder that does.
    fs::path p = fs::path(vx::paths::resolve(backupPath));
    std::error_code ec;
    // With only "/data" present, "/data/Backup/" becomes "/data/Backup" and then "/data". A root
    // is its own parent, which ends the walk; a relative path that runs out is measured at the
    // current folder.
    while (!p.empty() && !fs::exists(p, ec)) {
        fs::path parent = p.parent_path();
        if (parent == p)
            break;
        p = parent;
    }
    if (p.empty())
        p = ".";
    return q(p.string(), total, free);
}

ClientSettings::Disk ClientSettings::testDisk(const std::string& backupPath, bool overwrite, int diskUse,
                                              std::uint64_t bytes) const {
    std::uint64_t total = 0, free = 0;
    if (!queryVolume(backupPath, &total, &free))
        return Disk::Unknown;
    // Also keeps the subtraction below from wrapping around.
    if (bytes >= free)
        return Disk::Full;
    std::uint64_t left = free - bytes;
    // While overwriting, the percentage is ignored and only the reserve counts; exactly
    // kReserveBytes left is already full.
    if (overwrite)
        return left <= kReserveBytes ? Disk::Full : Disk::NotFull;
    // Guards the division by total and the subtraction that follows.
    if (total == 0 || left > total)
        return Disk::Full;
    // Rounded down. Of 1000 GB with 150 GB free, writing 50 GB leaves 100 GB, so 90 percent is
    // used: full at a limit of 90, not full at 91.
    std::uint64_t used = (total - left) * 100 / total;
    return used >= static_cast<std::uint64_t>(diskUse) ? Disk::Full : Disk::NotFull;
}

int ClientSettings::IsDiskFull(std::uint64_t bytes) {
    std::string path;
    bool overwrite;
    int diskUse;
    {
        std::lock_guard<std::mutex> lk(m_lock);
        path = m_backupPath;
        overwrite = m_diskOverwrite != 0;
        diskUse = m_diskUse;
    }
    // An unknown volume counts as full here.
    return testDisk(path, overwrite, diskUse, bytes) == Disk::NotFull ? 0 : 1;
}

std::vector<ClientSettings::Recording> ClientSettings::ListRecordings(const std::string& root) const {
    struct Found {
        Recording rec;
        std::string group;   // tree, recorder and camera
    };
    std::vector<Found> found;
    const fs::path base(vx::paths::resolve(root));
    for (const char* tree : kRecordingTrees) {
        fs::path treeDir(vx::paths::resolve((base / tree).string()));
        std::error_code ec;
        if (fs::symlink_status(treeDir, ec).type() != fs::file_type::directory)
            continue;
        for (const std::string& recorder : subFolders(treeDir)) {
            for (const std::string& day : subFolders(treeDir / recorder)) {
                if (day.size() != 8 || !allDigits(day))
                    continue;
                fs::path dayDir = treeDir / recorder / day;
                for (fs::directory_iterator it(dayDir, ec), end; !ec && it != end; it.increment(ec)) {
                    std::string name = it->path().filename().string();
                    std::error_code sec;
                    // A link is skipped even when its name fits, as is a file whose state cannot
                    // be read.
                    if (!isHourDataName(name) || it->symlink_status(sec).type() != fs::file_type::regular)
                        continue;
                    auto t = fs::last_write_time(it->path(), sec);
                    if (sec)
                        continue;
                    // "h140000.003" of recorder "A" in the Event tree gives "Event/A/003". The day
                    // is left out, so a camera has one newest file across all its days.
                    std::string group = std::string(tree) + '/' + recorder + '/' + name.substr(8);
                    found.push_back({{dayDir.string() + '/', name, toNs(t)}, std::move(group)});
                }
            }
        }
    }
    auto older = [](const Found& a, const Found& b) {
        if (a.rec.time != b.rec.time)
            return a.rec.time < b.rec.time;
        // Equal times fall back to the full path, so the order does not depend on how the folders
        // were read.
        return a.rec.folder + a.rec.name < b.rec.folder + b.rec.name;
    };
    std::sort(found.begin(), found.end(), older);
    // The newest file of each camera may still be written: a removed file
    // would take the writer's data with it, and free nothing while open.
    std::map<std::string, std::size_t> newest;
    // Relies on the sort above: later indexes overwrite earlier ones, so each group ends with its
    // newest. If files 0 and 2 belong to one camera and 1 to another, 2 and 1 are held back and
    // only 0 is listed.
    for (std::size_t i = 0; i < found.size(); ++i)
        newest[found[i].group] = i;
    std::vector<Recording> out;
    for (std::size_t i = 0; i < found.size(); ++i)
        if (newest[found[i].group] != i)
            out.push_back(found[i].rec);
    return out;
}

int ClientSettings::FindOldestFile(const std::string& root, std::string* folder, std::string* name,
                                   std::int64_t* oldestTime) {
    for (const Recording& r : ListRecordings(root)) {
        // The list is sorted oldest first, so if its first entry is not below the bound, no other
        // can be. Each output pointer may be null.
        if (oldestTime && *oldestTime != 0 && r.time >= *oldestTime)
            break;
        if (folder)
            *folder = r.folder;
        if (name)
            *name = r.name;
        if (oldestTime)
            *oldestTime = r.time;
        return 1;
    }
    return 0;
}

int ClientSettings::FreeDiskSpace(std::uint64_t bytes) {
    LoadOsd();
    // Held to the end so that two threads do not work through the same files. It is taken before
    // m_lock, never while m_lock is held; keep that order.
    std::lock_guard<std::mutex> one(m_freeing);
    std::string path;
    bool overwrite, warning;
    int diskUse;
    {
        std::lock_guard<std::mutex> lk(m_lock);
        path = m_backupPath;
        overwrite = m_diskOverwrite != 0;
        warning = m_diskFullWarning != 0;
        diskUse = m_diskUse;
    }
    Disk d = testDisk(path, overwrite, diskUse, bytes);
    // Without overwriting nothing is deleted. With the warning off, a full or unmeasurable disk
    // still returns 0, so the caller goes on.
    if (!overwrite) {
        if (d == Disk::NotFull)
            return 0;
        return warning ? -1 : 0;
    }
    if (d == Disk::NotFull)
        return 0;
    if (d == Disk::Unknown)
        return -1;   // never delete on a volume we cannot measure
    for (const Recording& r : ListRecordings(path)) {
        std::error_code ec;
        // A file that is gone or cannot be removed has freed nothing, so the next one is tried
        // without measuring again.
        if (!fs::remove(r.folder + r.name, ec) || ec)
            continue;
        // The index goes after its data file, so a recording that could not be removed keeps it. A
        // missing index is no error: ec is not looked at.
        fs::remove(r.folder + "i" + r.name, ec);
        // Measured after each recording, so no more are removed than the write needs.
        d = testDisk(path, overwrite, diskUse, bytes);
        if (d == Disk::NotFull)
            return 0;
        if (d == Disk::Unknown)
            return -1;
    }
    return -1;
}
