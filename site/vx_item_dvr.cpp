/*
 * Keeps one recorder's connection record, counts and hidden-camera marks, and turns them into
 * tree-file lines and back. SaveFields writes one line per field and LoadField takes one line at a
 * time, each key handled on its own. Texts go through FileValue on the way out and LoadText on the
 * way in. The tree lock guards the connection record, while the counts and marks are atomics that
 * are read without it.
 */
#include "site/vx_item_dvr.h"

#include <cstring>
#include <vector>
#include <mutex>
#include <string>

#include "live/vx_live_control.h"
#include "site/scrambler.h"
#include "site/tree_line.h"
#include "site/vx_items.h"

namespace {

using Guard = std::lock_guard<vx::CriticalSection>;
using namespace vx::treeline;

// The length is bounded by the field, so a text that fills all of it without a terminating zero is
// still read within the array.
std::string_view FieldText(const char (&field)[kDvrTextField]) {
    return std::string_view(field, strnlen(field, kDvrTextField));
}

// The file form of a text value. A text the line could not carry intact
// (a grave accent, a tab or line break) is written as fallback instead:
// for a credential "NULLDATA", so that the connection asks for it rather
// than logging in with a corrupted one.
std::string FileValue(std::string_view text, std::string_view fallback) {
    // The check runs on the encrypted text, since that is what the line has to carry; blanks are
    // escaped last so that SplitWords later sees one word.
    const std::string out = CEncDescrypt().Encrypt("", text);
    return CarriesIntact(out) ? EscapeBlanks(out) : std::string(fallback);
}

// The stored form of a value read from the file; one too long for its field
// is stored as fallback rather than cut.
std::string LoadText(const std::vector<std::string_view>& words, std::string_view fallback) {
    // A key with no value gives an empty text, not fallback. Fallback is for a text of
    // kDvrTextField characters or more, which would leave no room for the terminating zero.
    std::string text = words.size() > 1 ? CEncDescrypt().Decrypt("", UnescapeBlanks(words[1])) : "";
    return text.size() < kDvrTextField ? text : std::string(fallback);
}

} // namespace

VXItemDVR::VXItemDVR() { Reset(); }

VXItemDVR::~VXItemDVR() = default;

void VXItemDVR::Reset() {
    Guard g(GetTreeLock());
    VXItemCommon::Reset();
    SetType(kItemDvr);
    SetImage(kPictureDvrOffline);
    m_cameraCount = 0;
    m_relayCount = kRelayCount;
    for (auto& h : m_hidden)
        h = 0;
}

// Reset takes the tree lock again while it is held here, so the lock has to be re-entrant.
int VXItemDVR::Setup(std::string_view name, VXLiveControl* live, const DvrConnectInfo* info) {
    Guard g(GetTreeLock());
    Reset();
    m_server.Init(live, info);
    SetName(name);
    return 0;
}

int VXItemDVR::SaveFields(std::FILE* file, int depth) {
    Guard g(GetTreeLock());
    const DvrConnectInfo& info = m_server.GetDvrInfo();
    // The temporary string lives until the end of the full statement, so c_str() stays valid for
    // the whole call.
    WriteTreeLine(file, depth, "IP\t\t%s", FileValue(FieldText(info.address), "").c_str());
    WriteTreeLine(file, depth, "PORT\t\t%d", static_cast<int>(info.port));
    WriteTreeLine(file, depth, "ID\t\t%s", FileValue(FieldText(info.id), kNullData).c_str());
    WriteTreeLine(file, depth, "PASSWORD\t%s", FileValue(FieldText(info.password), kNullData).c_str());
    WriteTreeLine(file, depth, "CAEMRANUM\t%d", GetCameraCount());
    // Each mark is loaded on its own. SetCameraHidden stores without waiting for the tree lock, so
    // a mark may still change between two loads.
    int h[kSavedHiddenCount];
    for (int i = 0; i < kSavedHiddenCount; ++i)
        h[i] = m_hidden[i].load();
    WriteTreeLine(file, depth, "HIDDENCAMERA %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", h[0], h[1], h[2],
                  h[3], h[4], h[5], h[6], h[7], h[8], h[9], h[10], h[11], h[12], h[13], h[14], h[15]);
    // Written as a signed byte: a model type of 200 goes out as -56, and LoadField turns -56 back
    // into 200.
    WriteTreeLine(file, depth, "MODELTYPE    %d", static_cast<int>(static_cast<std::int8_t>(info.modelType)));
    return 0;
}

// An unknown key or an empty line gives E_FAIL. A known key with a missing, unreadable or
// out-of-range number still returns 0 and leaves the old value.
int VXItemDVR::LoadField(std::string_view line) {
    const auto words = SplitWords(line);
    if (words.empty())
        return E_FAIL;
    const std::string_view key = words[0];
    const auto parsed = words.size() > 1 ? ParseInt(words[1]) : std::nullopt;
    const bool hasNumber = parsed.has_value();
    const int number = parsed.value_or(0);
    Guard g(GetTreeLock());
    DvrConnectInfo& info = m_server.GetDvrInfo();
    if (SameWord(key, "IP")) {
        info.SetAddress(LoadText(words, ""));
    } else if (SameWord(key, "PORT")) {
        // The range is checked before the cast, as 65536 would otherwise wrap to port 0.
        if (hasNumber && number >= 0 && number <= 0xFFFF)
            info.port = static_cast<std::uint16_t>(number);
    } else if (SameWord(key, "ID")) {
        info.SetId(LoadText(words, kNullData));
    } else if (SameWord(key, "PASSWORD")) {
        info.SetPassword(LoadText(words, kNullData));
    } else if (SameWord(key, "CAMERANUM")) {
        if (hasNumber && number >= 0 && number <= kMaxCameraCount)
            m_cameraCount = number;
    } else if (SameWord(key, "HIDDENCAMERA")) {
        // Word i + 1 belongs to camera i. The first unreadable word ends the loop: "1 0 x 1" sets
        // cameras 0 and 1 and leaves the others as they were.
        for (int i = 0; i < kSavedHiddenCount && static_cast<std::size_t>(i) + 1 < words.size(); ++i) {
            const auto v = ParseInt(words[static_cast<std::size_t>(i) + 1]);
            if (!v)
                break;
            m_hidden[i] = *v;
        }
    } else if (SameWord(key, "MODELTYPE")) {
        // Takes both the signed and the unsigned form of the byte, so -56 and 200 store the same
        // value.
        if (hasNumber && number >= -128 && number <= 255)
            info.modelType = static_cast<std::uint8_t>(number);
    } else {
        return E_FAIL;
    }
    return 0;
}

// A recorder that is not connected matches no peer index, even an equal one;
// VXItemFavorite::CaptureWall relies on this to skip such recorders.
int VXItemDVR::Match(int mode, const ItemKey& key) const {
    return mode == 0 && key.number && m_server.IsConnected() && m_server.GetPeerIndex() == *key.number ? 1 : 0;
}

void VXItemDVR::SetRelayState(int n, int state) {
    if (n >= 0 && n < kRelayCount)
        m_relayState[n] = state;
}

int VXItemDVR::GetRelayState(int n) const { return n >= 0 && n < kRelayCount ? m_relayState[n].load() : 0; }

void VXItemDVR::SetCameraHidden(int n, int hidden) {
    if (n < 0 || n >= kHiddenCount)
        return;
    // The mark is stored before the icon is updated, because the camera reads it back through
    // IsCameraHidden to choose its picture. It stays set even when the tree has no such camera
    // item.
    m_hidden[n] = hidden;
    Guard g(GetTreeLock());
    if (auto* camera = static_cast<VXItemCamera*>(FindItem(kItemCamera, 0, n)))
        camera->UpdateIcon();
}

int VXItemDVR::IsCameraHidden(int n) const { return n >= 0 && n < kHiddenCount ? m_hidden[n].load() : 0; }

void VXItemDVR::UpdateIcon() {
    Guard g(GetTreeLock());
    ChangePicture(m_server.IsConnected() ? kPictureDvrOnline : kPictureDvrOffline);
}
