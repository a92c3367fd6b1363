#pragma once
// What the main window's three control panels share: a child window of the
// main window at one place below the panel tabs, its "main.bmp" background
// drawn over what the main window shows (magenta is see-through), its own
// tooltip control, and the recorder list of the alarm and audio panels.
#include <QComboBox>
#include <QImage>
#include <QWidget>
#include <string>

class ToolTipCtrl;
class VXNetServer;

class SkinPanel : public QWidget {
public:
    static constexpr int kLeft = 837, kTop = 465, kWidth = 140, kHeight = 103;
    static constexpr unsigned kTransparent = 0xFF00FF;   // RGB of the see-through colour

    SkinPanel(int templateId, QWidget* parent = nullptr);

    // Created hidden as a child of parent.
    bool Create(QWidget* parent);
    // folder ends with its separator; the panel's LoadSkin with it.
    void SetSkinFolder(const std::string& folder);
    std::string SkinFolder() const { return m_folder; }
    // Shown at the panels' place, or hidden.
    void ShowPanel(bool show);

    ToolTipCtrl* ToolTip() const { return m_toolTip; }
    const QImage& Background() const { return m_background; }

protected:
    // The background from the folder; panels add their controls' pictures.
    virtual void LoadSkin(const std::string& folder);
    void paintEvent(QPaintEvent* e) override;

private:
    std::string m_folder;
    QImage m_background;   // magenta turned transparent
    ToolTipCtrl* m_toolTip = nullptr;
};

// The recorder drop-down (control 1097): refilled from the connection
// manager each time it drops down, native-protocol recorders only, the
// selected recorder kept.
class RecorderList : public QComboBox {
public:
    explicit RecorderList(QWidget* parent = nullptr);

    void Refill();
    // The selected recorder's connection while the manager still holds it;
    // null otherwise.
    VXNetServer* SelectedServer() const;

    void showPopup() override;
};
