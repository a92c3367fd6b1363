/*
 * Builds the display and playback settings pages on one shared layout of three label and value
 * rows. Each page keeps its own copy of three settings: a click on a value button steps one of
 * them and showValues writes the captions again, while the shared config stays untouched.
 * UpdateControls goes the other way, loading the area into the container's config and copying it
 * into the page, which drops unsaved clicks. SaveArea puts the values back into that config and
 * then has the container write the working copy.
 */
#include "config/display_pages.h"

#include <QPainter>

#include "config/config_st_dlg.h"

namespace {

const char* const kDisplayCaptions[3] = {"BORDER COLOR", "ALPHA BLENDING", "SCREEN SAVER"};
const char* const kPlaybackCaptions[3] = {"CHANNEL", "STARTING POINT", "AUDIO"};
const char* const kBorderColours[] = {"BLACK", "GRAY"};
const char* const kOnOff[] = {"OFF", "ON"};
const char* const kStartingPoints[] = {"FIRST",      "5 MIN AGO",   "30 MIN AGO", "1 HOUR AGO",
                                       "6 HOUR AGO", "12 HOUR AGO", "24 HOUR AGO"};
constexpr int kMaxChannel = 16;
constexpr int kMaxAlpha = 10;

// The style flags of the block's corners, by row: label, value.
constexpr int kLabelStyle[3][5] = {{1, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 1, 0, 0, 0}};
constexpr int kValueStyle[3][5] = {{0, 0, 1, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 1, 0}};

// A value outside its list has no caption.
template <std::size_t N>
QString caption(const char* const (&list)[N], int v) {
    // N is taken from the array, so this range follows the list by itself, but the limit the click
    // handlers pass to next() does not: it must stay the last index, such as 6 for the seven
    // starting points.
    return v >= 0 && v < int(N) ? QString::fromLatin1(list[v]) : QStringLiteral("-");
}

// One step through 0..max; from outside the list the first entry.
int next(int v, int max) { return v < 0 || v >= max ? 0 : v + 1; }

const std::string& workingCopy(CConfig_STDlg* c) { return c->WorkingCopy(); }

} // namespace

ThreeRowPage::ThreeRowPage(CConfig_STDlg* container, int templateId, const char* title, const char* const captions[3])
    : AreaPage(container, templateId, title) {
    for (int r = 0; r < 3; ++r) {
        const int y = 100 + r * 70;
        CSkinButton* label = MakeCell(kLabels[r], QRect(90, y, 240, 50), skin::kFill, QString::fromLatin1(captions[r]));
        // SetColors makes all corners round again, so SetStyle has to come after it, here and for
        // the value cell.
        label->SetColors(skin::kFill, skin::kFill, skin::kActive, skin::kInner);
        // Only the outer corners of the block are round: row 0 has the top left here and the top
        // right in its value cell, row 2 has the two bottom ones, the middle row none.
        const int* ls = kLabelStyle[r];
        label->SetStyle(ls[0], ls[1], ls[2], ls[3], ls[4]);
        label->setEnabled(false);
        CSkinButton* value = MakeCell(kValues[r], QRect(330, y, 260, 50), skin::kValue, QStringLiteral("-"));
        value->SetColors(skin::kFill, skin::kValue, skin::kActive, skin::kInner);
        const int* vs = kValueStyle[r];
        value->SetStyle(vs[0], vs[1], vs[2], vs[3], vs[4]);
        m_values[r] = value;
    }
}

void ThreeRowPage::paintEvent(QPaintEvent* e) {
    AreaPage::paintEvent(e);
    QPainter p(this);
    p.fillRect(QRect(50, 70, 580, 250), vx::toQColor(skin::kInner));
    // One pixel smaller on each side, this leaves the first rectangle visible as a thin frame.
    p.fillRect(QRect(51, 71, 578, 248), vx::toQColor(skin::kFill));
}

CConfig_Display::CConfig_Display(CConfig_STDlg* container)
    : ThreeRowPage(container, 4046, "DISPLAY SETUP", kDisplayCaptions) {
    connect(m_values[0], &QAbstractButton::clicked, this, [this] {
        m_border = next(m_border, 1);
        showValues();
    });
    connect(m_values[1], &QAbstractButton::clicked, this, [this] {
        m_alpha = next(m_alpha, kMaxAlpha);
        showValues();
    });
    connect(m_values[2], &QAbstractButton::clicked, this, [this] {
        m_saver = next(m_saver, 1);
        showValues();
    });
    UpdateControls();
}

void CConfig_Display::UpdateControls() {
    if (!Container())
        return;
    LoadArea();
    const ConfigData& c = Container()->State().config;
    m_border = c.borderColor;
    m_alpha = c.alphaBlending;
    m_saver = c.saverEnable;
    showValues();
}

void CConfig_Display::showValues() {
    m_values[0]->setText(caption(kBorderColours, m_border));
    // The number is not checked against a list, so an alpha outside 0 to 10 is shown as it is
    // until a click takes it to 0.
    m_values[1]->setText(QString::number(m_alpha));
    m_values[2]->setText(caption(kOnOff, m_saver));
}

void CConfig_Display::LoadArea() {
    if (Container())
        Container()->LoadMonitor(workingCopy(Container()));
}

bool CConfig_Display::SaveArea() {
    if (!Container())
        return false;
    ConfigData& c = Container()->State().config;
    // SaveMonitor is passed the path but none of the values, so they go into the config first.
    c.borderColor = m_border;
    c.alphaBlending = m_alpha;
    c.saverEnable = m_saver;
    return Container()->SaveMonitor(workingCopy(Container()));
}

CConfig_Playback::CConfig_Playback(CConfig_STDlg* container)
    : ThreeRowPage(container, 4045, "PLAYBACK SETUP", kPlaybackCaptions) {
    connect(m_values[0], &QAbstractButton::clicked, this, [this] {
        // Channel 0 stands for all channels, so the cycle has 17 steps: ALL, CH 1 to CH 16, then
        // ALL again.
        m_channel = next(m_channel, kMaxChannel);
        showValues();
    });
    connect(m_values[1], &QAbstractButton::clicked, this, [this] {
        m_start = next(m_start, 6);
        showValues();
    });
    connect(m_values[2], &QAbstractButton::clicked, this, [this] {
        m_audio = next(m_audio, 1);
        showValues();
    });
    UpdateControls();
}

void CConfig_Playback::UpdateControls() {
    if (!Container())
        return;
    LoadArea();
    const ConfigData& c = Container()->State().config;
    m_channel = c.selectChannel;
    m_start = c.startingPoint;
    m_audio = c.audioOnOff;
    showValues();
}

void CConfig_Playback::showValues() {
    m_values[0]->setText(m_channel == 0                                  ? QStringLiteral("ALL")
                         : m_channel > 0 && m_channel <= kMaxChannel ? QStringLiteral("CH %1").arg(m_channel)
                                                                     : QStringLiteral("-"));
    // With ALL chosen the audio button takes no clicks, yet m_audio keeps its value and SaveArea
    // still stores it.
    m_values[2]->setEnabled(m_channel != 0);
    m_values[1]->setText(caption(kStartingPoints, m_start));
    m_values[2]->setText(caption(kOnOff, m_audio));
}

void CConfig_Playback::LoadArea() {
    if (Container())
        Container()->LoadPlayback(workingCopy(Container()));
}

bool CConfig_Playback::SaveArea() {
    if (!Container())
        return false;
    ConfigData& c = Container()->State().config;
    c.selectChannel = m_channel;
    c.startingPoint = m_start;
    c.audioOnOff = m_audio;
    return Container()->SavePlayback(workingCopy(Container()));
}
