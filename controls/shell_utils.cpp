/*
 * Stateless helpers over the platform calls and Qt geometry. The registry writers share one path,
 * WriteRegistryValue, which checks its arguments, then creates or opens the key, sets a single
 * value and closes the key again. The reader works the same way in one call and touches its output
 * only on success.
 */
#include "controls/shell_utils.h"

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/msgbox.h"
#include "platform/netdb.h"
#include "platform/winerror.h"

namespace vx {

void StartBeep() {
    // MessageBeep only queues the sound for the UI thread, so no thread of
    // its own is needed for the caller not to wait.
    MessageBeep(kSimpleBeep);
}

std::string GetFileNameFromPath(std::string_view path) {
    // The test comes before the decrement, so i runs from size - 1 down to 1 and index 0 is not
    // looked at. An empty path skips the loop. For "a/b" the match is at i = 1 and the rest from 2
    // is "b".
    for (std::size_t i = path.size(); i-- > 1;) {
        if (path[i] == '\\' || path[i] == '/')
            return std::string(path.substr(i + 1));
    }
    return std::string(path);
}

void CenterWindowOn(QWidget* reference, QWidget* dialog) {
    if (!reference || !dialog)
        return;
    // A child's geometry is relative to its parent, so it is mapped to the screen; a top-level
    // window counts with its frame.
    QRect ref = reference->isWindow()
                    ? reference->frameGeometry()
                    : QRect(reference->mapToGlobal(QPoint(0, 0)), reference->size());
    QRect own = dialog->frameGeometry();
    QPoint topLeft(ref.left() + ref.width() / 2 - own.width() / 2,
                   ref.top() + ref.height() / 2 - own.height() / 2);
    // move() on a child takes parent coordinates, not screen ones.
    if (!dialog->isWindow() && dialog->parentWidget())
        topLeft = dialog->parentWidget()->mapFromGlobal(topLeft);
    dialog->move(topLeft);
    dialog->update();
}

std::string ResolveHostAddress(std::string_view host) {
    return net::ResolveIPv4(host);
}

void WriteRegistryValue(HKEY root, const char* subKey, const char* valueName, const char* text, DWORD type) {
    if (!subKey || !*subKey || !valueName || !text) {
        SetLastError(static_cast<std::uint32_t>(E_INVALIDARG));
        return;
    }
    // Checked before the key is created, so an unsupported type does not leave an empty key
    // behind.
    if (type != REG_SZ && type != REG_DWORD)
        return;
    HKEY key = nullptr;
    if (RegCreateKeyEx(root, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    if (type == REG_SZ) {
        RegSetValueEx(key, valueName, 0, REG_SZ, reinterpret_cast<const unsigned char*>(text),
                      static_cast<DWORD>(std::strlen(text) + 1));
    } else {
        // Parsing stops at the first character that is not a digit: "12ab" stores 12, and text
        // without a number stores 0.
        const DWORD value = static_cast<DWORD>(std::strtoul(text, nullptr, 10));
        RegSetValueEx(key, valueName, 0, REG_DWORD, reinterpret_cast<const unsigned char*>(&value), sizeof value);
    }
    RegCloseKey(key);
}

void WriteRegistryString(HKEY root, const char* subKey, const char* valueName, const char* text) {
    WriteRegistryValue(root, subKey, valueName, text, REG_SZ);
}

int ReadRegistryString(HKEY root, const char* subKey, const char* valueName, std::string& out) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, subKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return 0;
    unsigned char buf[250] = {};
    DWORD type = REG_NONE;
    DWORD size = sizeof buf;
    LONG rc = RegQueryValueEx(key, valueName, nullptr, &type, buf, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || size > sizeof buf)
        return 0;
    const char* text = reinterpret_cast<const char*>(buf);
    // Registry text need not end in a zero, so the scan is bounded by the size returned.
    out.assign(text, strnlen(text, size));
    return 1;
}

std::string FormatDiskSize(std::uint64_t bytes) {
    char buf[64];
    std::uint64_t kib = bytes / 1024;
    // Exactly 1 GiB is not above the limit and gives "1024.00 MB"; 1.5 GiB is 1536 whole MiB and
    // gives "1.50 GB".
    if (kib > 1048576)
        std::snprintf(buf, sizeof buf, "%.2f GB", static_cast<double>(bytes / 1048576) / 1024.0);
    else
        std::snprintf(buf, sizeof buf, "%.2f MB", static_cast<double>(kib) / 1024.0);
    return buf;
}

} // namespace vx
