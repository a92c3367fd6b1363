#pragma once
// The client's own preferences, kept in "ClientSetup.ini" of the install
// folder: the on-screen texts of the live tiles, the sequencing dwell, the
// recording store on the PC and what happens when its disk fills up. The
// player reads the same file (the backup path only) and never writes it.
//
// Thread-safe: the recording threads ask for the backup path and for room on
// the disk while the user-interface thread edits and saves.
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class ClientSettings {
public:
    // The block of nine on-screen-text ints, indexed directly by the setup
    // dialog and the live drawing.
    enum OsdIndex {
        kCameraName = 0,
        kDvrName = 1,
        kDate = 2,
        kTime = 3,
        kEvent = 4,
        kColor = 5,       // COLORREF, red in the low byte
        kCameoNumber = 6,
        kBaseNumber = 7,
        kSeqTime = 8,     // dwell of the sequencing = (index + 5) seconds
        kOsdCount = 9,
    };
    using OsdBlock = std::array<int, kOsdCount>;

    struct BackupSetup {
        std::string path;         // always ends with a separator
        int diskOverwrite = 1;
        int diskFullWarning = 1;
        int diskUse = 90;         // percent
    };

    // Size and room of the volume that holds nativePath (an existing path);
    // false when the volume cannot be asked. "free" is what we may write.
    using VolumeQuery =
        std::function<bool(const std::string& nativePath, std::uint64_t* total, std::uint64_t* free)>;

    // Recording data of the store that FreeDiskSpace may remove.
    struct Recording {
        std::string folder;       // native, ends with '/'
        std::string name;         // "hHHMMSS.CCC"
        std::int64_t time = 0;    // last write, ns since 1970
    };

    static constexpr const char* kFileName = "ClientSetup.ini";
    static constexpr const char* kOsdSection = "Orvanta OSD Setup";
    static constexpr const char* kBackupSection = "Backup Setup";
    // Writes that leave this much or less free count as filling the disk.
    static constexpr std::uint64_t kReserveBytes = 2000000000ull;
    static constexpr int kSeqTimeChoices = 56;   // 5 .. 60 seconds

    ClientSettings();

    // Install folder (native or Windows form; "" = the program folder); sets
    // every default, then reads the file. Returns 0.
    int Init(std::string_view folder);

    // Nine keys of the on-screen-text section; a missing or out-of-range
    // value keeps the current one. Returns 0.
    int LoadOsd();
    // Returns 0, -1 when the file could not be written.
    int SaveOsd();
    // Re-reads the storage section when the file's last write changed.
    // Returns 0.
    int LoadBackup();
    // Writes the storage section and creates the store's sub-folders.
    // Returns 0, -1 when the file could not be written.
    int SaveBackup();

    // LoadBackup, then the backup path (ends with a separator).
    std::string GetBackupPath();
    // LoadBackup, then all four storage fields.
    BackupSetup GetBackupSetup();
    // Replaces the storage fields (the path gets its trailing separator);
    // SaveBackup writes them.
    void SetBackupSetup(const BackupSetup& setup);

    OsdBlock GetOsdSettings() const;
    void SetOsdSettings(const OsdBlock& block);

    // 1 when writing bytes would fill the disk of the backup path (also when
    // its volume cannot be asked), else 0.
    int IsDiskFull(std::uint64_t bytes);

    // The oldest recording under the store root that may be removed; 1 when
    // one was found (then folder, name and *oldestTime are set), else 0.
    // *oldestTime 0 means no bound; otherwise only older ones count.
    int FindOldestFile(const std::string& root, std::string* folder, std::string* name,
                       std::int64_t* oldestTime);

    // Before writing bytes: 0 go on, -1 the disk is full. With overwriting
    // on, the oldest recordings (hour data file and its "i" index) of the
    // Direct, Event, Schedule and Live trees are removed until the write
    // fits; -1 when it still does not, or when the volume cannot be asked
    // (then nothing is removed). Nothing else in the store is touched, links
    // are not followed, and the newest hour of each camera stays: it may
    // still be being written.
    int FreeDiskSpace(std::uint64_t bytes);

    std::string Folder() const;
    std::string FilePath() const;

    // Replaces the file-system query (tests).
    void SetVolumeQuery(VolumeQuery query);

    // The store's removable recordings, oldest first (exposed for tests).
    std::vector<Recording> ListRecordings(const std::string& root) const;

private:
    enum class Disk { NotFull, Full, Unknown };
    Disk testDisk(const std::string& backupPath, bool overwrite, int diskUse, std::uint64_t bytes) const;
    bool queryVolume(const std::string& backupPath, std::uint64_t* total, std::uint64_t* free) const;

    mutable std::mutex m_lock;       // guards every field below
    std::mutex m_freeing;            // one FreeDiskSpace at a time
    std::string m_folder;
    std::string m_filePath;
    std::string m_section;
    std::string m_backupPath;
    int m_diskOverwrite = 0;
    int m_diskFullWarning = 0;
    int m_diskUse = 0;
    OsdBlock m_osd{};
    std::int64_t m_fileTime = 0;
    VolumeQuery m_volume;
};
