#pragma once
// The display (MONITOR) and playback (PLAYBACK) areas: one block of three
// rows each, a label and a value button that cycles through its list. The
// page keeps its three values until SAVE.
#include "config/area_page.h"

// Three rows of label and value button over the panel both pages paint.
class ThreeRowPage : public AreaPage {
public:
    static constexpr int kLabels[3] = {4200, 4207, 4206};
    static constexpr int kValues[3] = {4319, 4324, 4326};

    CSkinButton* Value(int row) const { return m_values[row]; }

protected:
    ThreeRowPage(CConfig_STDlg* container, int templateId, const char* title, const char* const captions[3]);
    void paintEvent(QPaintEvent* e) override;

    CSkinButton* m_values[3] = {};
};

class CConfig_Display : public ThreeRowPage {
public:
    explicit CConfig_Display(CConfig_STDlg* container);
    void UpdateControls();

protected:
    void LoadArea() override;
    bool SaveArea() override;

private:
    void showValues();
    int m_border = -1, m_alpha = -1, m_saver = -1;
};

class CConfig_Playback : public ThreeRowPage {
public:
    explicit CConfig_Playback(CConfig_STDlg* container);
    void UpdateControls();

protected:
    void LoadArea() override;
    bool SaveArea() override;

private:
    void showValues();
    int m_channel = 0, m_start = 0, m_audio = 0;
};
