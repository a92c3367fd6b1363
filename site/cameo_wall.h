#pragma once
// The video wall as the site tree sees it: its tile records, the selection,
// the points over it and the cameras it shows. The live client's wall is
// one; the tree items reach it through their host.
#include "link/cameo_info.h"

class CameoWall {
public:
    virtual ~CameoWall() = default;
    virtual CameoInfo* GetCameo(int tile) = 0;
    virtual const CameoInfo* GetCameo(int tile) const = 0;
    virtual CameoInfo* FindLiveCameo(int peer, int camera) = 0;
    virtual CameoInfo* FindPlaybackCameo(int source, int channel) = 0;
    virtual int GetSelectedIndex() const = 0;
    virtual void SelectCameo(int tile, int select, int keepOthers) = 0;
    // Screen points, edges included.
    virtual bool ContainsPoint(int x, int y) const = 0;
    // The tile under the screen point, or -1.
    virtual int CameoFromScreenPoint(int x, int y) const = 0;
    virtual void AssignCamera(int tile, int peer, int camera, int findFree) = 0;
    virtual void CloseCameo(int tile) = 0;
};
