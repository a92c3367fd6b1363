#pragma once
// What the site-tree items need of the windows around them: the video wall,
// the live engine's tile redraws, the language table and the connect-progress
// dialog. The main window installs its own host; without one the items see
// no wall, redraw nothing, every key text is the key itself and no dialog
// runs.
//
// The items call the host without holding the tree lock.
#include <string>
#include <vector>

class CameoWall;
class VXItemDVR;

class TreeItemHost {
public:
    virtual ~TreeItemHost() = default;
    virtual CameoWall* CameoPanel() = 0;
    virtual void DrawCameoAt(int /*tile*/) = 0;
    virtual void RedrawAll() = 0;
    virtual std::string LanguageText(const char* key) = 0;
    // The connect-progress dialog over these recorders, its all-cameras
    // button hidden, recorders already connected counting as logged in.
    // Returns when the dialog has closed.
    virtual void RunConnectDialog(const std::vector<VXItemDVR*>& /*recorders*/) = 0;
};

// The answers while no window is attached (before the main window installs
// its host, after it leaves, and in programs of one unit without windows).
class DetachedTreeItemHost : public TreeItemHost {
public:
    CameoWall* CameoPanel() override { return nullptr; }
    void DrawCameoAt(int /*tile*/) override {}
    void RedrawAll() override {}
    std::string LanguageText(const char* key) override { return key; }
    void RunConnectDialog(const std::vector<VXItemDVR*>& /*recorders*/) override {}
};

// Null restores the default host. The host must outlive its installation.
void SetTreeItemHost(TreeItemHost* host);
TreeItemHost& GetTreeItemHost();
