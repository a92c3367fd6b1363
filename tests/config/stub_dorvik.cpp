// A stand-in for the configuration library, built from the shared export
// header: every call is written with its arguments to "dorvik.log" in the
// program folder, the container is a plain child window, and the working
// copy TEMP.ini is kept and copied out on SaveConfig. Built once with every
// export and once without LoadConfig.
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>

#include "config/dorvik_api.h"

namespace {

// Made again when the window that held it is gone (a test runs several).
QPointer<QWidget> g_container;
// Set when a container is made, not at each call. File names are appended without a separator, so
// the folder must end with a slash.
std::string g_base;

// Opens, appends and closes at each call, so the lines are in the file as soon as a call returns
// and add up over a whole run.
void log(const std::string& line) {
    const char* dir = std::getenv("VX_PROGRAM_DIR");
    std::ofstream out(std::string(dir ? dir : ".") + "/dorvik.log", std::ios::app | std::ios::binary);
    out << line << '\n';
}

#ifndef STUB_WITHOUT_LOADCONFIG
// Gives "length:count|entry|entry": length 12 with entries A and B gives "12:2|A|B", a null list
// "12:null". The count is written as received, but the loop stops at the array's end. Only
// LoadConfig needs this, hence the same condition around it.
std::string listText(const ChoiceList* list, int length) {
    std::string t = std::to_string(length) + ":";
    if (!list)
        return t + "null";
    t += std::to_string(list->count);
    for (int i = 0; i < list->count && i < DORVIK_CHOICE_ENTRIES; ++i)
        t += std::string("|") + (list->entries[i] ? list->entries[i] : "");
    return t;
}
#endif

} // namespace

extern "C" {

// The first call makes the container as a child of parent; a later one, while that container
// lives, keeps its parent and folder and just places it again. A null pos is logged and used as
// -1,-1.
__attribute__((visibility("default"))) int CreateConfigDlg(DorvikParent* parent, const int* pos, const char* baseFolder) {
    const int x = pos ? pos[0] : -1, y = pos ? pos[1] : -1;
    log("CreateConfigDlg parent=" + (parent ? parent->objectName().toStdString() : std::string("null")) +
        " pos=" + std::to_string(x) + "," + std::to_string(y) + " folder=" + (baseFolder ? baseFolder : ""));
    // The QPointer turns null when the parent window deletes its child, so the next window gets a
    // new container instead of a dangling pointer.
    if (!g_container) {
        g_base = baseFolder ? baseFolder : "";
        g_container = new QWidget(parent);
        g_container->setObjectName(QStringLiteral("DorvikContainer"));
        // A plain child widget does not paint its palette's window colour unless this is set.
        g_container->setAutoFillBackground(true);
        QPalette p = g_container->palette();
        p.setColor(QPalette::Window, QColor(40, 60, 90));
        p.setColor(QPalette::WindowText, Qt::white);
        g_container->setPalette(p);
        auto* label = new QLabel(QStringLiteral("Configuration"), g_container);
        // LoadConfig finds the label by this name to show the path it was given.
        label->setObjectName(QStringLiteral("DorvikFile"));
        label->setGeometry(10, 10, 680, 24);
    }
    g_container->setGeometry(x, y, DORVIK_CONTAINER_WIDTH, DORVIK_CONTAINER_HEIGHT);
    return 1;
}

__attribute__((visibility("default"))) int ShowConfigDlg(int showCmd) {
    log("ShowConfigDlg " + std::to_string(showCmd));
    // The call is logged before this test, so a call that comes too early still leaves its line. A
    // new container stays hidden until a nonzero showCmd.
    if (!g_container)
        return 0;
    g_container->setVisible(showCmd != 0);
    return 1;
}

#ifndef STUB_WITHOUT_LOADCONFIG
__attribute__((visibility("default"))) int LoadConfig(const char* path, const AuxInfoBlock* aux, int auxLength,
                                                      const DiskInfoBlock* disk, int diskLength, const ChoiceList* ddns,
                                                      int ddnsLength, const ChoiceList* languages, int languagesLength,
                                                      const ChoiceList* timeZones, int timeZonesLength,
                                                      const ChoiceList* ptz, int ptzLength, const ChoiceList* keyboards,
                                                      int keyboardsLength, int reserved1, int reserved2, int model) {
    // Of the two blocks just the lengths, a null mark and the disk count byte are logged; a null
    // disk block gives disks=-1.
    std::string line = std::string("LoadConfig path=") + (path ? path : "") + " aux=" + std::to_string(auxLength) +
                       (aux ? "" : "(null)") + " disk=" + std::to_string(diskLength) + " disks=" +
                       std::to_string(disk ? disk->bytes[DORVIK_DISK_COUNT_BYTE] : -1);
    line += " ddns=" + listText(ddns, ddnsLength);
    line += " languages=" + listText(languages, languagesLength);
    line += " zones=" + listText(timeZones, timeZonesLength);
    line += " ptz=" + listText(ptz, ptzLength);
    line += " keyboards=" + listText(keyboards, keyboardsLength);
    line += " r1=" + std::to_string(reserved1) + " r2=" + std::to_string(reserved2) + " model=" + std::to_string(model);
    log(line);
    if (!g_container)
        return 0;
    // With an error code the copy does not throw, so no exception crosses the C interface.
    std::error_code ec;
    const std::string temp = g_base + "TEMP.ini";
    // When the caller hands back the working copy itself there is nothing to copy, and copying a
    // file onto itself is an error.
    if (path && std::filesystem::path(path) != std::filesystem::path(temp))
        std::filesystem::copy_file(path, temp, std::filesystem::copy_options::overwrite_existing, ec);
    if (auto* label = g_container->findChild<QLabel*>(QStringLiteral("DorvikFile")))
        label->setText(QString::fromLocal8Bit(path ? path : ""));
    return 1;
}
#endif

// Copies the working copy out and leaves it in place for further saves. The result is 0 without a
// container, with a null path or when the copy fails; the target's folder must exist, as copy_file
// does not make it.
__attribute__((visibility("default"))) int SaveConfig(const char* path) {
    log(std::string("SaveConfig ") + (path ? path : ""));
    if (!g_container || !path)
        return 0;
    std::error_code ec;
    std::filesystem::copy_file(g_base + "TEMP.ini", path, std::filesystem::copy_options::overwrite_existing, ec);
    return ec ? 0 : 1;
}

__attribute__((visibility("default"))) int LoadSystemLog(int unused) {
    log("LoadSystemLog " + std::to_string(unused));
    return g_container ? 1 : 0;
}

__attribute__((visibility("default"))) int OnCloseConfigDlg(void) {
    log("OnCloseConfigDlg");
    return 1;
}

// Does not delete the container, which belongs to its parent widget.
__attribute__((visibility("default"))) int ReleaseConfigDlg(void) {
    log("ReleaseConfigDlg");
    return 1;
}
}
