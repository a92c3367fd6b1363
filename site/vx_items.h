#pragma once
// The site-tree item types other than the recorder: groups, cameras, the
// favourites with their tiles, the e-map branch (kept for the e-map program,
// never shown) and the client-setup entry.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "site/vx_item_common.h"

class VXItemDVR;

class VXItemGroup : public VXItemCommon {
public:
    VXItemGroup();
    void Reset();
    int Setup(std::string_view name);
};

class VXItemCamera : public VXItemCommon {
public:
    VXItemCamera();
    void Reset();
    int Setup(std::string_view name, int camera);

    int SaveFields(std::FILE* file, int depth) override;
    int Match(int mode, const ItemKey& key) const override;

    // The recorder above, when the parent is one.
    VXItemDVR* GetRecorder() const;

    int GetCameraIndex() const { return m_camera.load(); }
    void SetInfo(int ptzType, std::string_view ptzName);
    void SetMotion(int flag) { m_motion = flag; }
    void SetSensor(int flag) { m_sensor = flag; }
    void SetOnFlag(int flag) { m_on = flag; }
    // A camera that loses its video has its live tile redrawn.
    void SetVideo(int flag);
    void SetCovertFlag(int flag) { m_covert = flag; }
    void SetAudioFlag(int flag) { m_audioAvailable = flag; }
    void SetAudioOn(int flag) { m_audioOn = flag; }

    int GetMotion() const { return m_motion.load(); }
    int GetSensor() const { return m_sensor.load(); }
    int GetOnFlag() const { return m_on.load(); }
    int HasVideo() const { return m_video.load(); }
    int GetCovertFlag() const { return m_covert.load(); }
    int GetStateFlag() const { return m_covert.load(); }   // the live drawing marks it
    int HasAudio() const { return m_audioAvailable.load(); }
    int IsAudioOn() const { return m_audioOn.load(); }
    int GetPtzType() const { return m_ptzType.load(); }
    int IsPtzEnabled() const { return m_ptzType.load() != 0; }
    std::string GetPtzName() const;

    // The picture for a camera's state: 4 on (10 on a recorder of model
    // 21), 5 off, 9 video loss, 5 hidden above all.
    static int PictureFor(int on, int video, int hidden, int modelCode);
    int PictureForState() const;
    void UpdateIcon();
    // Shows the camera in a tile of the wall.
    void PlaceInTile(int tile);

private:
    std::atomic<std::int32_t> m_camera{0};
    std::atomic<std::int32_t> m_motion{0};
    std::atomic<std::int32_t> m_sensor{0};
    std::atomic<std::int32_t> m_on{0};
    std::atomic<std::int32_t> m_video{0};
    std::atomic<std::int32_t> m_covert{0};
    std::atomic<std::int32_t> m_audioAvailable{0};
    std::atomic<std::int32_t> m_audioOn{0};
    std::atomic<std::int32_t> m_ptzType{0};
    std::string m_ptzName = "NONE";   // under the tree lock
};

class VXItemFavoriteRoot : public VXItemCommon {
public:
    VXItemFavoriteRoot();
    void Reset();
};

class VXItemFavoriteCameo;

class VXItemFavorite : public VXItemCommon {
public:
    VXItemFavorite();
    void Reset();
    int Setup(std::string_view name);
    int Match(int mode, const ItemKey& key) const override;

    // One tile item for every wall tile that shows a camera of a connected
    // recorder. E_FAIL without a wall.
    int CaptureWall();
    // Connects the recorders of the tiles, then shows the tiles. E_FAIL when
    // no tile has a recorder.
    int Connect();
    int Disconnect();
};

class VXItemFavoriteCameo : public VXItemCommon {
public:
    VXItemFavoriteCameo();
    void Reset();
    int Setup(std::string_view name, int tile, VXItemDVR* recorder, int camera);

    int SaveFields(std::FILE* file, int depth) override;
    int LoadField(std::string_view line) override;

    // The recorder, looked up by its index again while unknown.
    VXItemDVR* GetRecorder();
    int GetCameoIndex() const;
    int GetRecorderIndex() const;
    int GetCameraIndex() const;
    int ShowInTile(int show);

private:
    ItemRef m_recorder;   // a removed recorder that is freed reads as unknown
    int m_tile = 0;
    int m_recorderIndex = 0;
    int m_camera = 0;
};

class VXItemeMapRoot : public VXItemCommon {
public:
    VXItemeMapRoot();
    void Reset();
};

class VXItemeMap : public VXItemCommon {
public:
    VXItemeMap();
    void Reset();
    int Match(int mode, const ItemKey& key) const override;
};

class VXItemeMapCamera : public VXItemCommon {
public:
    VXItemeMapCamera();
    void Reset();

    int SaveFields(std::FILE* file, int depth) override;
    int LoadField(std::string_view line) override;

    VXItemDVR* GetRecorder();
    int GetRecorderIndex() const;
    int GetCamera() const;

private:
    ItemRef m_recorder;   // a removed recorder that is freed reads as unknown
    int m_recorderIndex = -1;
    int m_camera = -1;
    int m_direction = 0;
    int m_posX = 0;
    int m_posY = 0;
    int m_cameoPosX = -1;
    int m_cameoPosY = -1;
    int m_viewSize = 1;
    int m_viewLive = 0;
    int m_eventPopup = 0;
};

class VXItemClientSetup : public VXItemCommon {
public:
    VXItemClientSetup();
    void Reset();
    int Match(int mode, const ItemKey& key) const override;
};
