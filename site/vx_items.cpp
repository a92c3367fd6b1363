/*
 * Implements the tree items below and beside the recorders: what each one saves, loads and
 * matches, and how cameras and favourites reach the live wall. A camera finds its recorder through
 * its parent, while favourite tiles and e-map cameras hold a reference plus an index and look the
 * recorder up again when the reference is empty. Methods that drive the wall first copy the peer,
 * camera and tile numbers under the tree lock, then leave that guard before calling the wall. The
 * lock is taken again in nested calls, so it has to be re-entrant.
 */
#include "site/vx_items.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "site/cameo_wall.h"
#include "site/tree_host.h"
#include "site/tree_line.h"
#include "site/vx_item_dvr.h"

namespace {

using Guard = std::lock_guard<vx::CriticalSection>;
using vx::treeline::ParseInt;
using vx::treeline::SameWord;
using vx::treeline::SplitWords;

vx::CriticalSection& Lock() { return VXItemCommon::GetTreeLock(); }

// The number after the key, into target; a missing or unreadable number
// leaves target as it was.
void ReadNumber(const std::vector<std::string_view>& words, int& target) {
    if (words.size() > 1)
        if (auto v = ParseInt(words[1]))
            target = *v;
}

// Needs mode 0 and a text key; a key that carries just a number does not match by name. The whole
// name must be equal.
bool MatchesName(const VXItemCommon& item, int mode, const ItemKey& key) {
    return mode == 0 && key.text && item.GetName() == *key.text;
}

// The recorder item with that index anywhere in the tree of item.
VXItemDVR* LookUpRecorder(VXItemCommon& item, int index) {
    // An index can belong to an item of another type, so the type is checked before the cast; such
    // an index counts as no recorder.
    VXItemCommon* found = item.GetRoot()->FindByIndex(index, true);
    return found && found->GetItemType() == kItemDvr ? static_cast<VXItemDVR*>(found) : nullptr;
}

} // namespace

// Groups.

VXItemGroup::VXItemGroup() { Reset(); }

// The base reset runs first, so the type and picture set after it stand whatever it writes. The
// other Reset methods here keep the same order.
void VXItemGroup::Reset() {
    Guard g(Lock());
    VXItemCommon::Reset();
    SetType(kItemGroup);
    SetImage(kPictureGroup);
}

int VXItemGroup::Setup(std::string_view name) {
    Guard g(Lock());
    Reset();
    SetName(name);
    return 0;
}

// Cameras.

VXItemCamera::VXItemCamera() {
    // Motion and sensor are cleared here and not in Reset, so a later Reset or Setup leaves them
    // alone, as it does the on, video and covert flags.
    Reset();
    m_motion = 0;
    m_sensor = 0;
}

void VXItemCamera::Reset() {
    Guard g(Lock());
    VXItemCommon::Reset();
    SetType(kItemCamera);
    SetImage(kPictureCamera);
    m_ptzType = 0;
    m_ptzName = "NONE";
    m_audioAvailable = 0;
    m_audioOn = 0;
}

int VXItemCamera::Setup(std::string_view name, int camera) {
    Guard g(Lock());
    Reset();
    m_camera = camera;
    SetName(name);
    return 0;
}

int VXItemCamera::SaveFields(std::FILE* file, int depth) {
    WriteTreeLine(file, depth, "CAMERAINDEX\t%d", GetCameraIndex());
    return 0;
}

// Compares the camera number, not the item index. SetCameraHidden and CaptureWall look for a
// camera below its recorder with this kind of key.
int VXItemCamera::Match(int mode, const ItemKey& key) const {
    return mode == 0 && key.number && *key.number == m_camera.load() ? 1 : 0;
}

// Null for a camera without a parent or under something other than a recorder. The guard ends with
// the call, so a caller that goes on using the pointer holds the lock around both, as SetVideo
// does.
VXItemDVR* VXItemCamera::GetRecorder() const {
    Guard g(Lock());
    VXItemCommon* parent = GetParent();
    return parent && parent->GetItemType() == kItemDvr ? static_cast<VXItemDVR*>(parent) : nullptr;
}

// The type alone could do without the lock, being atomic, but the name is a plain string that
// GetPtzName may be copying on another thread.
void VXItemCamera::SetInfo(int ptzType, std::string_view ptzName) {
    Guard g(Lock());
    m_ptzType = ptzType;
    m_ptzName.assign(ptzName);
}

std::string VXItemCamera::GetPtzName() const {
    Guard g(Lock());
    return m_ptzName;
}

void VXItemCamera::SetVideo(int flag) {
    // Exchange reads the old flag and stores the new one in a single step, so of two threads
    // reporting the loss together just one goes on to redraw. A change from 1 to 0 passes; 0 to 0,
    // 0 to 1 and 1 to 1 return here.
    const int old = m_video.exchange(flag);
    if (old == 0 || flag != 0)
        return;
    int peer;
    {
        // The recorder pointer is used inside this block alone; the peer index is copied out so
        // that the wall is searched and drawn without this guard.
        Guard g(Lock());
        VXItemDVR* recorder = GetRecorder();
        if (!recorder || !recorder->GetNetServer().IsConnected())
            return;
        peer = recorder->GetNetServer().GetPeerIndex();
    }
    TreeItemHost& host = GetTreeItemHost();
    CameoWall* wall = host.CameoPanel();
    if (!wall)
        return;
    const CameoInfo* tile = wall->FindLiveCameo(peer, GetCameraIndex());
    if (tile && tile->inUse)
        host.DrawCameoAt(tile->index);
}

// Later tests override earlier ones, so their order is the priority. A camera that is on, on model
// 21 and without video goes from 4 to 10 and ends at 9; if it is also hidden it ends at 5. A
// camera that is off and has no video shows 9, not 5.
int VXItemCamera::PictureFor(int on, int video, int hidden, int modelCode) {
    int picture = on ? kPictureCamera : kPictureCameraOff;
    if (on && modelCode == 21)
        picture = kPictureCameraModel21;
    if (video == 0)
        picture = kPictureVideoLoss;
    if (hidden)
        picture = kPictureCameraOff;
    return picture;
}

// Without a recorder the camera counts as not hidden and its model code as 0, which leaves the
// plain pictures.
int VXItemCamera::PictureForState() const {
    Guard g(Lock());
    const VXItemDVR* recorder = GetRecorder();
    return PictureFor(m_on.load(), m_video.load(), recorder ? recorder->IsCameraHidden(m_camera.load()) : 0,
                      recorder ? recorder->GetNetServer().GetModelCode() : 0);
}

// The picture is chosen and set under one guard, so one worked out earlier by another thread
// cannot land on top of a later one.
void VXItemCamera::UpdateIcon() {
    Guard g(Lock());
    ChangePicture(PictureForState());
}

// Does nothing when the camera has no recorder above it or there is no wall.
void VXItemCamera::PlaceInTile(int tile) {
    int peer;
    {
        Guard g(Lock());
        VXItemDVR* recorder = GetRecorder();
        if (!recorder)
            return;
        peer = recorder->GetNetServer().GetPeerIndex();
    }
    if (CameoWall* wall = GetTreeItemHost().CameoPanel())
        wall->AssignCamera(tile, peer, GetCameraIndex(), 0);
}

// Favourites.

VXItemFavoriteRoot::VXItemFavoriteRoot() { Reset(); }

void VXItemFavoriteRoot::Reset() {
    Guard g(Lock());
    VXItemCommon::Reset();
    SetType(kItemFavoriteRoot);
    SetImage(kPictureFavoriteRoot);
}

VXItemFavorite::VXItemFavorite() { Reset(); }

void VXItemFavorite::Reset() {
    Guard g(Lock());
    VXItemCommon::Reset();
    SetType(kItemFavorite);
    SetImage(kPictureFavorite);
}

int VXItemFavorite::Setup(std::string_view name) {
    Guard g(Lock());
    Reset();
    SetName(name);
    return 0;
}

int VXItemFavorite::Match(int mode, const ItemKey& key) const { return MatchesName(*this, mode, key) ? 1 : 0; }

// Reads peer and camera numbers from each used wall tile and finds the matching items in the tree.
// A tile whose recorder or camera is not found is skipped. Existing children are not removed
// first, so the new tiles join those already there.
int VXItemFavorite::CaptureWall() {
    CameoWall* wall = GetTreeItemHost().CameoPanel();
    if (!wall)
        return E_FAIL;
    for (int t = 0; t < kCameoCount; ++t) {
        const CameoInfo* tile = wall->GetCameo(t);
        if (!tile || !tile->inUse)
            continue;
        const int peer = tile->connection;
        const int camera = tile->camera;
        // Held for one tile at a time, from the lookup to AddChild, so the recorder and camera
        // found here stay in step with the item built from them.
        Guard g(Lock());
        auto* recorder = static_cast<VXItemDVR*>(GetRoot()->FindItem(kItemDvr, 0, peer));
        VXItemCommon* cameraItem = recorder ? recorder->FindItem(kItemCamera, 0, camera) : nullptr;
        if (!cameraItem)
            continue;
        auto* cameo = new VXItemFavoriteCameo;
        // A recorder "Gate" with a camera "Door" gives the name "Gate:Door". The item is filled in
        // before AddChild, so it enters the tree complete.
        cameo->Setup(recorder->GetName() + ":" + cameraItem->GetName(), t, recorder, camera);
        // The tree takes the item over when AddChild returns 0; otherwise it is still owned here
        // and has to be deleted.
        if (AddChild(cameo) != 0)
            delete cameo;
    }
    return 0;
}

namespace {

// The items are collected by type, which makes the cast valid. The result holds bare pointers that
// keep nothing alive, and the callers fill it under the tree lock.
std::vector<VXItemFavoriteCameo*> TilesOf(VXItemFavorite& favorite) {
    std::vector<VXItemCommon*> items;
    favorite.CollectItems(kItemFavoriteCameo, items);
    std::vector<VXItemFavoriteCameo*> tiles;
    for (VXItemCommon* item : items)
        tiles.push_back(static_cast<VXItemFavoriteCameo*>(item));
    return tiles;
}

} // namespace

// Returns 0 once the dialog has run, even if no recorder connected.
int VXItemFavorite::Connect() {
    std::vector<VXItemDVR*> recorders;
    {
        Guard g(Lock());
        for (VXItemFavoriteCameo* tile : TilesOf(*this)) {
            VXItemDVR* recorder = tile->GetRecorder();
            // Each recorder is listed once, in the order its first tile appears: four tiles on two
            // recorders give two entries.
            if (recorder && std::find(recorders.begin(), recorders.end(), recorder) == recorders.end())
                recorders.push_back(recorder);
        }
    }
    if (recorders.empty())
        return E_FAIL;
    TreeItemHost& host = GetTreeItemHost();
    // Runs without the guard, since the dialog may stay open for long and other threads need the
    // tree meanwhile, among them the one that reports the connections.
    host.RunConnectDialog(recorders);
    // The dialog's message loop may have run a reload that removed us.
    if (!IsLiveItem(this))
        return 0;
    // Collected afresh after the dialog, because its message loop may have changed the tiles while
    // this item itself stayed.
    std::vector<VXItemFavoriteCameo*> tiles;
    {
        Guard g(Lock());
        tiles = TilesOf(*this);
    }
    // The result is ignored on purpose of the loop: a tile whose recorder is still not connected
    // fails alone and the others are shown.
    for (VXItemFavoriteCameo* tile : tiles)
        tile->ShowInTile(1);
    if (CameoWall* wall = host.CameoPanel())
        wall->SelectCameo(0, 1, 0);
    host.RedrawAll();
    return 0;
}

// Closes the wall tiles of this favourite and does not itself end a recorder's connection. A tile
// whose recorder is no longer connected is left as it is, since ShowInTile fails before it reaches
// the wall.
int VXItemFavorite::Disconnect() {
    std::vector<VXItemFavoriteCameo*> tiles;
    {
        Guard g(Lock());
        tiles = TilesOf(*this);
    }
    for (VXItemFavoriteCameo* tile : tiles)
        tile->ShowInTile(0);
    return 0;
}

VXItemFavoriteCameo::VXItemFavoriteCameo() { Reset(); }

void VXItemFavoriteCameo::Reset() {
    Guard g(Lock());
    VXItemCommon::Reset();
    SetType(kItemFavoriteCameo);
    SetImage(kPictureFavoriteCameo);
    m_recorder = ItemRef();
    m_tile = 0;
    m_recorderIndex = 0;
    m_camera = 0;
}

// Keeps both the reference and the index: the reference is used while the recorder exists, the
// index finds it again afterwards. A null recorder stores index 0.
int VXItemFavoriteCameo::Setup(std::string_view name, int tile, VXItemDVR* recorder, int camera) {
    Guard g(Lock());
    Reset();
    m_tile = tile;
    m_recorder = ItemRef(recorder);
    m_recorderIndex = recorder ? recorder->GetIndex() : 0;
    m_camera = camera;
    SetName(name);
    return 0;
}

VXItemDVR* VXItemFavoriteCameo::GetRecorder() {
    Guard g(Lock());
    auto* recorder = static_cast<VXItemDVR*>(m_recorder.Get());
    // An empty reference means the recorder was freed or was not in the tree when the index was
    // read. A successful lookup is kept for later calls; a failed one leaves the reference empty,
    // so the next call tries again.
    if (!recorder) {
        recorder = LookUpRecorder(*this, m_recorderIndex);
        m_recorder = ItemRef(recorder);
    }
    return recorder;
}

int VXItemFavoriteCameo::GetCameoIndex() const {
    Guard g(Lock());
    return m_tile;
}

int VXItemFavoriteCameo::GetRecorderIndex() const {
    Guard g(Lock());
    return m_recorderIndex;
}

int VXItemFavoriteCameo::GetCameraIndex() const {
    Guard g(Lock());
    return m_camera;
}

// Fails before the first line is written when the recorder is unknown, so no partial set of fields
// goes out.
int VXItemFavoriteCameo::SaveFields(std::FILE* file, int depth) {
    Guard g(Lock());
    VXItemDVR* recorder = GetRecorder();
    if (!recorder)
        return E_FAIL;
    WriteTreeLine(file, depth, "CAMEO\t\t%d", m_tile);
    // Writes the index the recorder has now, which may differ from m_recorderIndex if it changed
    // after that was stored.
    WriteTreeLine(file, depth, "DVR\t\t%d", recorder->GetIndex());
    WriteTreeLine(file, depth, "CAMERA\t\t%d", m_camera);
    return 0;
}

int VXItemFavoriteCameo::LoadField(std::string_view line) {
    const auto words = SplitWords(line);
    if (words.empty())
        return E_FAIL;
    Guard g(Lock());
    if (SameWord(words[0], "CAMEO")) {
        ReadNumber(words, m_tile);
    } else if (SameWord(words[0], "DVR")) {
        ReadNumber(words, m_recorderIndex);
        // Replaces the old reference at once; otherwise GetRecorder would go on returning the
        // earlier recorder despite the new index. If the recorder is not in the tree yet, the
        // reference stays empty and GetRecorder looks again later.
        m_recorder = ItemRef(LookUpRecorder(*this, m_recorderIndex));
    } else if (SameWord(words[0], "CAMERA")) {
        ReadNumber(words, m_camera);
    } else {
        return E_FAIL;
    }
    return 0;
}

// A non-zero show assigns the camera to its tile and 0 closes the tile. Both need a connected
// recorder and a wall, else E_FAIL.
int VXItemFavoriteCameo::ShowInTile(int show) {
    int tile, peer, camera;
    {
        Guard g(Lock());
        VXItemDVR* recorder = GetRecorder();
        if (!recorder || !recorder->GetNetServer().IsConnected())
            return E_FAIL;
        tile = m_tile;
        peer = recorder->GetNetServer().GetPeerIndex();
        camera = m_camera;
    }
    CameoWall* wall = GetTreeItemHost().CameoPanel();
    if (!wall)
        return E_FAIL;
    if (show)
        wall->AssignCamera(tile, peer, camera, 0);
    else
        wall->CloseCameo(tile);
    return 0;
}

// The e-map branch: kept and written back for the e-map program.

VXItemeMapRoot::VXItemeMapRoot() { Reset(); }

void VXItemeMapRoot::Reset() {
    Guard g(Lock());
    VXItemCommon::Reset();
    SetType(kItemEMapRoot);
    SetImage(kPictureFavoriteRoot);
}

VXItemeMap::VXItemeMap() { Reset(); }

void VXItemeMap::Reset() {
    Guard g(Lock());
    VXItemCommon::Reset();
    SetType(kItemEMap);
    SetImage(kPictureCameraModel21);
}

int VXItemeMap::Match(int mode, const ItemKey& key) const { return MatchesName(*this, mode, key) ? 1 : 0; }

VXItemeMapCamera::VXItemeMapCamera() { Reset(); }

// These are the values a field keeps when the file has no line for it, and SaveFields writes them
// back. Recorder and camera start at -1, unlike a favourite tile, where both start at 0.
void VXItemeMapCamera::Reset() {
    Guard g(Lock());
    VXItemCommon::Reset();
    SetType(kItemEMapCamera);
    SetImage(kPictureCamera);
    m_recorder = ItemRef();
    m_recorderIndex = -1;
    m_camera = -1;
    m_direction = 0;
    m_posX = 0;
    m_posY = 0;
    m_cameoPosX = -1;
    m_cameoPosY = -1;
    m_viewSize = 1;
    m_viewLive = 0;
    m_eventPopup = 0;
}

// Recovers the recorder by index in the same way as VXItemFavoriteCameo::GetRecorder, and likewise
// retries after a failed lookup.
VXItemDVR* VXItemeMapCamera::GetRecorder() {
    Guard g(Lock());
    auto* recorder = static_cast<VXItemDVR*>(m_recorder.Get());
    if (!recorder) {
        recorder = LookUpRecorder(*this, m_recorderIndex);
        m_recorder = ItemRef(recorder);
    }
    return recorder;
}

int VXItemeMapCamera::GetRecorderIndex() const {
    Guard g(Lock());
    return m_recorderIndex;
}

int VXItemeMapCamera::GetCamera() const {
    Guard g(Lock());
    return m_camera;
}

// The keys must stay the same as those in LoadField. A new field needs a line here, a row in the
// table there and a default in Reset, or its value is lost or left over from before.
int VXItemeMapCamera::SaveFields(std::FILE* file, int depth) {
    Guard g(Lock());
    VXItemDVR* recorder = GetRecorder();
    if (!recorder)
        return E_FAIL;
    WriteTreeLine(file, depth, "DVR\t\t%d", recorder->GetIndex());
    WriteTreeLine(file, depth, "CAMERA\t\t%d", m_camera);
    WriteTreeLine(file, depth, "POSX\t\t%d", m_posX);
    WriteTreeLine(file, depth, "POSY\t\t%d", m_posY);
    WriteTreeLine(file, depth, "CAMEOPOSX\t%d", m_cameoPosX);
    WriteTreeLine(file, depth, "CAMEOPOSY\t%d", m_cameoPosY);
    WriteTreeLine(file, depth, "DIRECT\t\t%d", m_direction);
    WriteTreeLine(file, depth, "VIEWSIZE\t%d", m_viewSize);
    WriteTreeLine(file, depth, "VIEWLIVE\t%d", m_viewLive);
    WriteTreeLine(file, depth, "EVENTPOPUP\t%d", m_eventPopup);
    return 0;
}

int VXItemeMapCamera::LoadField(std::string_view line) {
    const auto words = SplitWords(line);
    if (words.empty())
        return E_FAIL;
    Guard g(Lock());
    const std::string_view key = words[0];
    // Handled apart from the table because a new index also has to replace the recorder reference.
    if (SameWord(key, "DVR")) {
        ReadNumber(words, m_recorderIndex);
        m_recorder = ItemRef(LookUpRecorder(*this, m_recorderIndex));
        return 0;
    }
    struct Field {
        const char* key;
        int* value;
    };
    // The rows point at members of this item, so the table is built on each call and cannot be
    // static.
    const Field fields[] = {
        {"CAMERA", &m_camera},       {"POSX", &m_posX},           {"POSY", &m_posY},
        {"CAMEOPOSX", &m_cameoPosX}, {"CAMEOPOSY", &m_cameoPosY}, {"DIRECT", &m_direction},
        {"VIEWSIZE", &m_viewSize},   {"VIEWLIVE", &m_viewLive},   {"EVENTPOPUP", &m_eventPopup},
    };
    for (const Field& f : fields) {
        if (SameWord(key, f.key)) {
            // "POSX 120" sets m_posX to 120. "POSX" alone leaves it unchanged and still counts as
            // a known line, so 0 is returned.
            ReadNumber(words, *f.value);
            return 0;
        }
    }
    return E_FAIL;
}

// The client-setup entry.

VXItemClientSetup::VXItemClientSetup() { Reset(); }

// Uses the same picture as a favourite; the type is what tells the two apart.
void VXItemClientSetup::Reset() {
    Guard g(Lock());
    VXItemCommon::Reset();
    SetType(kItemClientSetup);
    SetImage(kPictureFavorite);
}

int VXItemClientSetup::Match(int mode, const ItemKey& key) const { return MatchesName(*this, mode, key) ? 1 : 0; }
