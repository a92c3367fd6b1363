/*
 * Builds the folder and file names of the store and creates the day folders. A recorder's name
 * passes through RecorderFolderName before it enters a path, both in DayFolder and in
 * CreateDayFolder, so the two agree on the folder. Times arrive as HHMMSS numbers and dates as
 * YYYYMMDD numbers, and both are split by decimal division.
 */
#include "record/store_names.h"

#include <cstdio>

#include "platform/binfile.h"

namespace vx::store {

std::string RecorderFolderName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    // The byte is taken as unsigned so that values from 0x80 up, such as UTF-8 text, are not
    // mistaken for control bytes below 0x20.
    for (unsigned char c : name) {
        switch (c) {
        case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
            out += '_';
            break;
        default:
            out += c < 0x20 ? '_' : static_cast<char>(c);
        }
    }
    // Tested after the replacement; a dot is not replaced above, so these two names would
    // otherwise pass and lead to the tree itself or its parent.
    if (out.empty() || out == "." || out == "..")
        out = "_";
    return out;
}

namespace {

std::string treeFolder(std::string_view backupPath, StoreTree tree) {
    std::string s(backupPath);
    s += tree == StoreTree::kLive ? "Live\\" : "Direct\\";
    return s;
}

std::string format(const char* fmt, std::string_view folder, int a, int b, int c, int d, int e) {
    // Holds just the formatted name; the folder is added afterwards, so a long path is not cut. A
    // format may use fewer than the five numbers, and snprintf ignores the rest.
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, a, b, c, d, e);
    std::string s(folder);
    s += buf;
    return s;
}

// The time is a decimal number without its leading zero: 93015 gives 9, 30 and 15.
int hh(int t) { return t / 10000 % 100; }
int mm(int t) { return t / 100 % 100; }
int ss(int t) { return t % 100; }

} // namespace

std::string DayFolder(std::string_view backupPath, StoreTree tree, std::string_view recorderName, int date) {
    char d[16];
    std::snprintf(d, sizeof d, "%04d%02d%02d", date / 10000 % 10000, date / 100 % 100, date % 100);
    std::string s = treeFolder(backupPath, tree);
    s += RecorderFolderName(recorderName);
    s += '\\';
    s += d;
    s += '\\';
    return s;
}

bool CreateDayFolder(std::string_view backupPath, StoreTree tree, std::string_view recorderName, int date) {
    const std::string day = DayFolder(backupPath, tree, recorderName, date);
    const std::string tf = treeFolder(backupPath, tree);
    const std::string rec = tf + RecorderFolderName(recorderName) + "\\";
    // Goes from parent to child, so a level is reached after the one above it. An empty backup
    // path is skipped rather than counted as a failure, and the first failure leaves the levels
    // already made in place.
    for (const std::string& f : {std::string(backupPath), tf, rec, day})
        if (!f.empty() && !CreateFolder(f))
            return false;
    return true;
}

std::string HourDataName(std::string_view folder, int t, int cam) {
    // For 93015 and camera 2 the name is h093015.002; the final 0 is unused filler.
    return format("h%02d%02d%02d.%03d", folder, hh(t), mm(t), ss(t), cam, 0);
}
std::string HourIndexName(std::string_view folder, int t, int cam) {
    return format("ih%02d%02d%02d.%03d", folder, hh(t), mm(t), ss(t), cam, 0);
}
std::string LiveAudioName(std::string_view folder, int kind, int t, int cam) {
    // The format brings its own backslash, unlike the hour and backup names, which need a folder
    // that already ends in one.
    return format("\\a%d%02d%02d%02d.%03d", folder, kind, hh(t), mm(t), ss(t), cam);
}
std::string RecorderAudioName(std::string_view folder, int t) {
    return format("\\ax%02d%02d%02d.a", folder, hh(t), mm(t), ss(t), 0, 0);
}
std::string BackupAudioName(std::string_view folder, int kind, int hour, int minute, int cam) {
    // Seconds are given as 0: kind 1 at 09:05 for camera 2 gives a1090500.002.
    return format("a%d%02d%02d%02d.%03d", folder, kind, hour, minute, 0, cam);
}
std::string WebBackupAudioName(std::string_view folder, int hour, int minute, int cam) {
    return format("ah%02d%02d00.%03d", folder, hour, minute, cam, 0, 0);
}

} // namespace vx::store
