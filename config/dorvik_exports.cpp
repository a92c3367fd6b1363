// The seven exports. Each runs on the UI thread (a call from another thread
// is carried there and waited for), lets no exception out (a failure gives
// 0), and answers 0 while there is no container.
#include <QPoint>

#include <algorithm>
#include <cstring>
#include <string>

#include "config/choice_lists.h"
#include "config/config_st_dlg.h"
#include "config/dorvik_api.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/uithread.h"

// C linkage keeps the plain name, and default visibility keeps the symbol exported even when the
// library is built with hidden visibility; a lookup by name needs both.
#define DORVIK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr unsigned kTextBuffer = 260;

template <class Fn>
int guarded(Fn&& fn) noexcept {
    try {
        int result = 0;
        if (vx::ui::isUiThread())
            result = fn();
        else if (!vx::ui::call([&] {
                     // This catch has to sit inside the lambda, because an exception thrown on the
                     // UI thread would not reach the outer catch of the waiting thread. The lambda
                     // writes to result by reference, which works only because the caller waits
                     // until it is done.
                     try {
                         result = fn();
                     } catch (...) {
                         result = 0;
                     }
                 }))
            result = 0;
        return result;
    } catch (...) {
        return 0;
    }
}

// At most limit bytes of a host's block into a zero-filled copy.
template <std::size_t N>
void keepBlock(std::array<std::uint8_t, N>& copy, const void* block, int length) {
    // Clearing first means that a missing or short block, or a length of 0 or less, leaves zeros
    // and no bytes of an earlier load. With N = 100 and a length of 104 the first 100 bytes are
    // kept.
    copy.fill(0);
    if (block && length > 0)
        std::memcpy(copy.data(), block, std::min<std::size_t>(std::size_t(length), N));
}

} // namespace

DORVIK_EXPORT int CreateConfigDlg(DorvikParent* parent, const int* pos, const char* baseFolder) {
    return guarded([&] {
        CConfig_STDlg* dlg = GetConfigDlg(parent, baseFolder);
        if (!dlg)
            return 0;
        // A null pos places the container at the parent's top left corner. The geometry is set on
        // each call, so a repeated call also restores the size.
        const QPoint at = pos ? QPoint(pos[0], pos[1]) : QPoint(0, 0);
        dlg->setGeometry(at.x(), at.y(), DORVIK_CONTAINER_WIDTH, DORVIK_CONTAINER_HEIGHT);
        return 1;
    });
}

DORVIK_EXPORT int ShowConfigDlg(int showCmd) {
    return guarded([&] {
        CConfig_STDlg* dlg = GetConfigDlg(nullptr, nullptr);
        if (!dlg)
            return 0;
        dlg->setVisible(showCmd != 0);
        return 1;
    });
}

DORVIK_EXPORT int LoadConfig(const char* path, const AuxInfoBlock* aux, int auxLength, const DiskInfoBlock* disk,
                             int diskLength, const ChoiceList* ddns, int ddnsLength, const ChoiceList* languages,
                             int languagesLength, const ChoiceList* timeZones, int timeZonesLength,
                             const ChoiceList* ptz, int ptzLength, const ChoiceList* keyboards, int keyboardsLength,
                             int reserved1, int reserved2, int model) {
    return guarded([&] {
        CConfig_STDlg* dlg = GetConfigDlg(nullptr, nullptr);
        if (!dlg || !path)
            return 0;
        ContainerState& s = dlg->State();
        keepBlock(s.aux, aux, auxLength);
        keepBlock(s.disk, disk, diskLength);
        // The position in this array is the index k used for CopyChoiceList and s.lists, and
        // lengths must keep the same order.
        const ChoiceList* lists[kChoiceListCount] = {ddns, languages, timeZones, ptz, keyboards};
        const int lengths[kChoiceListCount] = {ddnsLength, languagesLength, timeZonesLength, ptzLength,
                                               keyboardsLength};
        for (int k = 0; k < kChoiceListCount; ++k)
            s.lists[std::size_t(k)] = CopyChoiceList(k, lists[k], lengths[k]);
        // reserved2 is the high half and reserved1 the low half of a signed 64-bit offset. The
        // unsigned casts keep a negative low half from spreading its sign into the upper bits: low
        // -3600 with high -1 gives -3600, low -1 with high 0 gives 4294967295.
        s.config.timeOffset =
            std::int64_t(std::uint64_t(std::uint32_t(reserved2)) << 32 | std::uint32_t(reserved1));
        s.model = model;
        const std::string file = path;
        for (int n = 0; n < kConfigChannels; ++n) {
            char buf[kTextBuffer] = {};
            const std::string key = "ImagePath" + std::to_string(n);
            const unsigned got = vx::GetPrivateProfileString("CAMERA_IMG", key.c_str(), "", buf, sizeof buf, path);
            s.ImagePath[std::size_t(n)] = got ? vx::paths::toNative(std::string(buf, got)) : std::string();
        }
        // Compared as text: a missing key falls back to "0" and gives 0, anything but exactly "0"
        // gives 1.
        s.cpuFlag = vx::ProfileString("SYSINFO", "CPUTYPE", "0", file, kTextBuffer) != "0" ? 1 : 0;
        // The state above is already replaced when this fails, so a result of 0 does not mean that
        // the earlier lists and model are still in place.
        return dlg->LoadConfigFile(file) ? 1 : 0;
    });
}

DORVIK_EXPORT int SaveConfig(const char* path) {
    return guarded([&] {
        CConfig_STDlg* dlg = GetConfigDlg(nullptr, nullptr);
        return dlg && path && dlg->SaveConfigFile(path) ? 1 : 0;
    });
}

DORVIK_EXPORT int LoadSystemLog(int) {
    return guarded([&] {
        CConfig_STDlg* dlg = GetConfigDlg(nullptr, nullptr);
        if (!dlg)
            return 0;
        dlg->ShowSystemLog();
        return 1;
    });
}

DORVIK_EXPORT int OnCloseConfigDlg(void) {
    return guarded([&] {
        CConfig_STDlg* dlg = GetConfigDlg(nullptr, nullptr);
        if (!dlg)
            return 0;
        dlg->CloseOpenPage();
        return 1;
    });
}

DORVIK_EXPORT int ReleaseConfigDlg(void) {
    return guarded([&] {
        CConfig_STDlg* dlg = GetConfigDlg(nullptr, nullptr);
        if (!dlg)
            return 0;
        dlg->CloseConfig();
        return 1;
    });
}
