/*
 * Carries slider positions to three places: the wall, the live decoders and an ini file. Attach
 * has to run before Create, because Create goes straight into OnInitDialog, which pushes the
 * stored values through the wall and live pointers and skips whichever is null. After that the
 * sliders drive everything: a move previews brightness or contrast on the selected tiles, and a
 * release also saves them or applies a frame rate or filter. Positions are the common unit; only
 * the decoders get them shifted.
 */
#include "shell/dlg_adjust.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "controls/bitmap_slider.h"
#include "controls/language_text.h"
#include "controls/tip_window.h"
#include "controls/tool_tip_ctrl.h"
#include "live/vx_live_control.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "shell/cameo_panel.h"

namespace {
constexpr const char* kSection = "CAMEO_ADJUST";
constexpr int kChannelPicture = 133, kChannelActive = 134, kThumbPicture = 135, kThumbActive = 136;
// The decoder modules take brightness and contrast around their own zero.
constexpr int kModuleBrightnessShift = -50;
// Added to a slider position just before it goes to a decoder module. Position 0 becomes
// brightness -50 and contrast 30, so the range -70 to 70 reaches the modules as -120 to 20 and -40
// to 100. The wall and the ini file get the unshifted position.
constexpr int kModuleContrastShift = 30;

// Tile numbers are zero-based and padded to two digits, so tile 3 gives "Brightness 03". Reading
// and writing both build their keys here; a changed format would leave values already stored
// unread.
std::string key(const char* stem, int tile) {
    char k[32];
    std::snprintf(k, sizeof k, "%s %02d", stem, tile);
    return k;
}

void writeInt(const char* stem, int tile, int value, const std::string& file) {
    char v[16];
    std::snprintf(v, sizeof v, "%d", value);
    vx::WritePrivateProfileString(kSection, key(stem, tile).c_str(), v, file.c_str());
}
} // namespace

// The sliders report through signals that carry their control id, so one pair of handlers serves
// all four. Pictures, ranges and positions wait for OnInitDialog.
CDlgAdjust::CDlgAdjust(QWidget* parent) : SkinPanel(133, parent) {
    m_brightness = new BitmapSlider(this, kBrightness);
    m_frameRate = new BitmapSlider(this, kFrameRate);
    m_contrast = new BitmapSlider(this, kContrast);
    m_filter = new BitmapSlider(this, kFilter);
    m_tip = new TipWindow();
    for (BitmapSlider* s : {m_brightness, m_frameRate, m_contrast, m_filter}) {
        s->setObjectName(QString::number(s->ControlId()));
        QObject::connect(s, &BitmapSlider::sliderMoving, this, [this](int id, int pos) { OnSliderMoving(id, pos); });
        QObject::connect(s, &BitmapSlider::sliderMoveEnded, this,
                         [this](int id, int pos) { OnSliderReleased(id, pos); });
    }
}

void CDlgAdjust::Attach(CCameoPanel* wall, VXLiveControl* live, const vx::LanguageText* texts) {
    m_wall = wall;
    m_live = live;
    m_texts = texts;
}

bool CDlgAdjust::Create(QWidget* parent) {
    SkinPanel::Create(parent);
    OnInitDialog();
    return true;
}

BitmapSlider* CDlgAdjust::Slider(int id) const {
    switch (id) {
    case kBrightness: return m_brightness;
    case kFrameRate: return m_frameRate;
    case kContrast: return m_contrast;
    case kFilter: return m_filter;
    default: return nullptr;
    }
}

std::string CDlgAdjust::adjustFile() const { return vx::paths::programFile("Adjust.ini"); }

// Ranges and starting positions are set first, then the stored values replace the brightness and
// contrast positions. Frame rate and filter are not kept in the file and start at 15 and 0.
void CDlgAdjust::OnInitDialog() {
    for (BitmapSlider* s : {m_brightness, m_frameRate, m_contrast, m_filter}) {
        s->LoadChannelPictures(kChannelPicture, kChannelActive);
        s->LoadThumbPictures(kThumbPicture, kThumbActive);
        s->ShowFocusRect(false);
        s->SetMargins(2, 2, 2, 0);
        s->resize(s->sizeHint());
    }
    m_frameRate->SetRange(1, 30);
    m_frameRate->SetPos(15);
    m_brightness->SetRange(kValueMin, kValueMax);
    m_brightness->SetPos(0);
    m_contrast->SetRange(kValueMin, kValueMax);
    m_contrast->SetPos(0);
    m_filter->SetRange(0, 3);
    m_filter->SetPos(0);
    m_tip->Create(this);

    // Every tile's stored values to the wall and the decoders, and back to
    // the file, so that it always holds all of them. A hand-edited value
    // outside the sliders' range is taken at its nearest end.
    const std::string file = adjustFile();
    // A missing key reads as 0, the middle of the range, and a stored 85 becomes 70. The write
    // further down then puts that result in the file.
    auto read = [&](const char* stem, int tile) {
        const int v = vx::GetPrivateProfileInt(kSection, key(stem, tile).c_str(), 0, file.c_str());
        return std::clamp(v, kValueMin, kValueMax);
    };
    for (int t = 0; t < kCameoCount; ++t) {
        const int b = read("Brightness", t);
        if (m_live)
            m_live->SetModuleBrightness(t, b + kModuleBrightnessShift);
        if (m_wall)
            m_wall->SetBrightness(t, b);
        // There is one slider for all tiles, so at start it shows the value of the first tile.
        if (t == 0)
            m_brightness->SetPos(b);
        writeInt("Brightness", t, b, file);
        const int c = read("Contrast", t);
        if (m_live)
            m_live->SetModuleContrast(t, c + kModuleContrastShift);
        if (m_wall)
            m_wall->SetContrast(t, c);
        if (t == 0)
            m_contrast->SetPos(c);
        writeInt("Contrast", t, c, file);
    }
}

// The tip texts come from the table given to Attach; without one the sliders get no tool tips, but
// the skin still loads.
void CDlgAdjust::LoadSkin(const std::string& folder) {
    if (m_texts) {
        ToolTip()->AddTool(m_frameRate, m_texts->GetQText("FRAME_RATE"));
        ToolTip()->AddTool(m_brightness, m_texts->GetQText("BRIGHTNESS"));
        ToolTip()->AddTool(m_contrast, m_texts->GetQText("CONTRAST"));
        ToolTip()->AddTool(m_filter, m_texts->GetQText("FILTER"));
    }
    SkinPanel::LoadSkin(folder);
}

// The three visible sliders sit 30 pixels apart, and showTip relies on these rows. The filter
// slider is hidden on each show, though its handling stays in place.
void CDlgAdjust::ShowPanel(bool show) {
    if (show) {
        m_frameRate->move(35, 17);
        m_brightness->move(35, 47);
        m_contrast->move(35, 77);
        m_filter->hide();
    }
    SkinPanel::ShowPanel(show);
}

// Moves the sliders only; nothing is sent to the wall or the decoders or written to the file from
// here.
void CDlgAdjust::SetValues(int frameRate, int brightness, int contrast, int filter) {
    m_frameRate->SetPos(frameRate);
    m_brightness->SetPos(brightness);
    m_contrast->SetPos(contrast);
    m_filter->SetPos(filter);
}

// Handles brightness and contrast and ignores other ids, so callers may pass any slider's id.
void CDlgAdjust::applyPicture(int id, int tile, int position) {
    if (id == kBrightness) {
        if (m_wall)
            m_wall->SetBrightness(tile, position);
        if (m_live)
            m_live->SetModuleBrightness(tile, position + kModuleBrightnessShift);
    } else if (id == kContrast) {
        if (m_wall)
            m_wall->SetContrast(tile, position);
        if (m_live)
            m_live->SetModuleContrast(tile, position + kModuleContrastShift);
    }
}

void CDlgAdjust::showTip(int id, int position) {
    // Each height is 2 pixels above the slider's row in ShowPanel (47, 77 and 17), so the two must
    // change together.
    const int y = id == kBrightness ? 45 : id == kContrast ? 75 : 15;
    char text[16];
    std::snprintf(text, sizeof text, "%2d", position);
    m_tip->SetText(QString::fromLatin1(text));
    m_tip->SetPosition(4, y);
    m_tip->ShowTip();
}

// Nothing is saved during a drag. Frame rate only shows its number in the tip until the slider is
// released, and the filter does nothing here.
void CDlgAdjust::OnSliderMoving(int id, int position) {
    std::vector<int> tiles;
    if (m_wall)
        m_wall->GetSelectedCameos(tiles);
    for (int t : tiles)
        applyPicture(id, t, position);
    if (id == kBrightness || id == kContrast || id == kFrameRate)
        showTip(id, position);
}

void CDlgAdjust::OnSliderReleased(int id, int position) {
    std::vector<int> tiles;
    if (m_wall)
        m_wall->GetSelectedCameos(tiles);
    for (int t : tiles) {
        if (id == kBrightness || id == kContrast)
            applyPicture(id, t, position);
        else if (id == kFrameRate && m_wall)
            m_wall->SetFrameRate(t, position, 1);
        else if (id == kFilter && m_wall)
            m_wall->SetFilter(t, position);
    }
    if (id == kBrightness || id == kContrast) {
        const std::string file = adjustFile();
        for (int t : tiles) {
            // Without a wall the tile list stays empty, so this loop body never runs with a null
            // m_wall. The new values were already applied in the loop above, which has to come
            // before this decode.
            const CameoInfo* c = m_wall->GetCameo(t);
            if (c && c->stopped && m_live)
                m_live->DecodeH264Locked(nullptr, 0, t, 0, 0);   // the held picture, new values
            writeInt("Brightness", t, m_brightness->GetPos(), file);
            writeInt("Contrast", t, m_contrast->GetPos(), file);
        }
        // One redraw after the loop covers all the changed tiles.
        if (m_live)
            m_live->RedrawAll();
    }
    m_tip->HideTip();
}
