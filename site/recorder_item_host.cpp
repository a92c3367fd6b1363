/*
 * Forwards each call to the recorder item that the connection names as its owner; without one,
 * queries answer empty, zero or false and changes do nothing. Calls about one camera find its item
 * by index under the tree lock and finish with it before the lock is released, so no camera
 * pointer outlives a call. Counts, relay states and hidden marks live in the recorder item itself
 * and are passed straight to it.
 */
#include "site/recorder_item_host.h"

#include <algorithm>
#include <mutex>

#include "link/vx_net_server.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"

namespace {

using TreeGuard = std::lock_guard<vx::CriticalSection>;

// The camera item of the connection's recorder item; the caller holds the
// tree lock while it uses it.
VXItemCamera* CameraOf(VXNetServer& server, int camera) {
    VXItemDVR* item = server.GetOwnerItem();
    if (!item || camera < 0)
        return nullptr;
    // The cast relies on the search being limited to kItemCamera items. A camera that is not found
    // stays null.
    return static_cast<VXItemCamera*>(item->FindItem(kItemCamera, 0, camera));
}

} // namespace

std::string RecorderItemHost::ItemName(VXNetServer& server) {
    VXItemDVR* item = server.GetOwnerItem();
    return item ? item->GetName() : std::string();
}

void RecorderItemHost::UpdateIcon(VXNetServer& server) {
    if (VXItemDVR* item = server.GetOwnerItem())
        item->UpdateIcon();
}

void RecorderItemHost::RemoveCameraItems(VXNetServer& server) {
    // The cameras are the recorder item's children; login builds them again.
    if (VXItemDVR* item = server.GetOwnerItem())
        item->RemoveChildren();
}

int RecorderItemHost::CameraItemCount(VXNetServer& server) {
    TreeGuard g(VXItemCommon::GetTreeLock());
    VXItemDVR* item = server.GetOwnerItem();
    return item ? item->GetChildCount() : 0;
}

bool RecorderItemHost::HasCameraItem(VXNetServer& server, int camera) {
    TreeGuard g(VXItemCommon::GetTreeLock());
    return CameraOf(server, camera) != nullptr;
}

void RecorderItemHost::AddCameraItem(VXNetServer& server, int camera, const std::string& name) {
    // One guard spans the duplicate check and the insertion, so two threads adding the same camera
    // through here cannot both succeed. An earlier HasCameraItem answer is not enough, as its lock
    // is released on return.
    TreeGuard g(VXItemCommon::GetTreeLock());
    VXItemDVR* item = server.GetOwnerItem();
    if (!item || camera < 0 || camera >= VXItemDVR::kMaxCameraCount || CameraOf(server, camera))
        return;
    auto* c = new VXItemCamera;
    c->Setup(name, camera);
    // A refused item is still owned here.
    if (item->AddChild(c) != 0)
        delete c;
}

void RecorderItemHost::SetCameraName(VXNetServer& server, int camera, const std::string& name) {
    TreeGuard g(VXItemCommon::GetTreeLock());
    if (VXItemCamera* c = CameraOf(server, camera)) {
        c->SetName(name);
        c->UpdateIcon();
    }
}

void RecorderItemHost::SetCameraPtzInfo(VXNetServer& server, int camera, const std::string& protocol) {
    TreeGuard g(VXItemCommon::GetTreeLock());
    if (VXItemCamera* c = CameraOf(server, camera))
        c->SetInfo(1, protocol);
}

void RecorderItemHost::UpdateCamera(VXNetServer& server, int camera, const CameraUpdate& u) {
    TreeGuard g(VXItemCommon::GetTreeLock());
    VXItemCamera* c = CameraOf(server, camera);
    if (!c)
        return;
    // Each of these values is optional, and an unset one leaves the camera's present state as it
    // is. A caller can thus report motion alone without touching video or audio.
    if (u.on)
        c->SetOnFlag(*u.on);
    if (u.video)
        c->SetVideo(*u.video);
    if (u.motion)
        c->SetMotion(*u.motion);
    if (u.sensor)
        c->SetSensor(*u.sensor);
    if (u.covert)
        c->SetCovertFlag(*u.covert);
    if (u.audio)
        c->SetAudioFlag(*u.audio);
    // A new on or video value refreshes the icon by itself. Motion, sensor, covert and audio do so
    // only when the caller sets refreshIcon.
    if (u.refreshIcon || u.on || u.video)
        c->UpdateIcon();
}

bool RecorderItemHost::CameraHasVideo(VXNetServer& server, int camera) {
    TreeGuard g(VXItemCommon::GetTreeLock());
    VXItemCamera* c = CameraOf(server, camera);
    // A camera without an item counts as one without video.
    return c && c->HasVideo() != 0;
}

void RecorderItemHost::SetRecorderCameraCount(VXNetServer& server, int count) {
    // A count from the connection is brought into range before it is stored: -1 becomes 0, and
    // anything above kMaxCameraCount becomes kMaxCameraCount.
    if (VXItemDVR* item = server.GetOwnerItem())
        item->SetCameraCount(std::clamp(count, 0, static_cast<int>(VXItemDVR::kMaxCameraCount)));
}

void RecorderItemHost::SetRelayCount(VXNetServer& server, int count) {
    if (VXItemDVR* item = server.GetOwnerItem())
        item->SetRelayCount(std::max(count, 0));
}

void RecorderItemHost::SetAudioCount(VXNetServer& server, int count) {
    if (VXItemDVR* item = server.GetOwnerItem())
        item->SetAudioCount(std::max(count, 0));
}

void RecorderItemHost::SetRelayState(VXNetServer& server, int relay, int state) {
    if (VXItemDVR* item = server.GetOwnerItem())
        item->SetRelayState(relay, state);
}

void RecorderItemHost::SetCameraHidden(VXNetServer& server, int camera, int hidden) {
    if (VXItemDVR* item = server.GetOwnerItem())
        item->SetCameraHidden(camera, hidden);
}

bool RecorderItemHost::IsCameraHidden(VXNetServer& server, int camera) {
    VXItemDVR* item = server.GetOwnerItem();
    return item && item->IsCameraHidden(camera) != 0;
}
