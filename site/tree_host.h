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

class CCameoPanel;
class VXItemDVR;

class TreeItemHost {
public:
    virtual ~TreeItemHost() = default;
    virtual CCameoPanel* CameoPanel() { return nullptr; }
    virtual void DrawCameoAt(int /*tile*/) {}
    virtual void RedrawAll() {}
    virtual std::string LanguageText(const char* key) { return key; }
    // The connect-progress dialog over these recorders, its all-cameras
    // button hidden, recorders already connected counting as logged in.
    // Returns when the dialog has closed.
    virtual void RunConnectDialog(const std::vector<VXItemDVR*>& /*recorders*/) {}
};

// Null restores the default host. The host must outlive its installation.
void SetTreeItemHost(TreeItemHost* host);
TreeItemHost& GetTreeItemHost();
