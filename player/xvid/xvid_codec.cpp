// XviD_Codec: the codec installer the player carries. The build's Xvid
// encoder (libavcodec's libxvid) needs no installing, so this only
// records it as the Xvid installer would: "Supported_4CC" under
// HKEY_CURRENT_USER\Software\GNU\Xvid. It opens no window.
#include "platform/registry.h"

int main() {
    return vx::RegSetString(vx::HKEY_CURRENT_USER, "Software\\GNU\\Xvid", "Supported_4CC", "XVID DIVX DX50 MP4V")
               ? 0
               : 1;
}
