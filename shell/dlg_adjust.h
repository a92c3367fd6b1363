#pragma once
// The picture-adjust panel of the main window: frame rate, brightness and
// contrast of the selected tiles on bitmap sliders, the value in a tip while
// a slider moves, and every tile's brightness and contrast kept in
// Adjust.ini.
#include <string>

#include "shell/skin_panel.h"

class BitmapSlider;
class CCameoPanel;
class TipWindow;
class VXLiveControl;
namespace vx {
class LanguageText;
}

class CDlgAdjust : public SkinPanel {
public:
    static constexpr int kBrightness = 1069, kFrameRate = 1070, kContrast = 1071, kFilter = 1072;
    static constexpr int kValueMin = -70, kValueMax = 70;

    explicit CDlgAdjust(QWidget* parent = nullptr);

    // The wall, its live engine and the texts the panel works with; before
    // Create.
    void Attach(CCameoPanel* wall, VXLiveControl* live, const vx::LanguageText* texts);
    // Child of parent; the sliders, the tip window and Adjust.ini set up.
    bool Create(QWidget* parent);
    void ShowPanel(bool show);

    // The selected tile's values (15, 0, 0, 0 for several tiles).
    void SetValues(int frameRate, int brightness, int contrast, int filter);

    BitmapSlider* Slider(int id) const;
    TipWindow* Tip() const { return m_tip; }

    // Slider notices (10449 while moving, 10450 on release).
    void OnSliderMoving(int id, int position);
    void OnSliderReleased(int id, int position);

protected:
    void LoadSkin(const std::string& folder) override;

private:
    void OnInitDialog();
    void applyPicture(int id, int tile, int position);
    void showTip(int id, int position);
    std::string adjustFile() const;

    BitmapSlider* m_brightness = nullptr;
    BitmapSlider* m_frameRate = nullptr;
    BitmapSlider* m_contrast = nullptr;
    BitmapSlider* m_filter = nullptr;
    TipWindow* m_tip = nullptr;
    CCameoPanel* m_wall = nullptr;
    VXLiveControl* m_live = nullptr;
    const vx::LanguageText* m_texts = nullptr;
};
