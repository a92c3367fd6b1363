#pragma once
// The picture-adjust popup of the remote playback window (dialog 225,
// "Adjust"): two sliders setting the brightness and contrast the live
// engine uses for the 16 playback channels, a value tip while dragging and
// its background picture with magenta as the transparent colour. The
// values are not stored: every run starts at 70 / 70.
#include <QDialog>
#include <QImage>

#include <string>

class CCustomSlider;
class TipWindow;
class VXLiveControl;

class CPlaybackAdjust : public QDialog {
public:
    static constexpr int kDialogId = 225;
    static constexpr int kBrightness = 1023, kContrast = 1024;
    static constexpr int kWidth = 210, kHeight = 76;

    // Hidden; the live engine null: the one that runs.
    explicit CPlaybackAdjust(QWidget* parent = nullptr, VXLiveControl* live = nullptr);

    // skinFolder: "...\\Resource\\Orvanta\\Adjust\\" (any separator).
    void LoadSkin(const std::string& skinFolder);
    // Shown at the OPT button's left - 213, top - 78 (parent coordinates).
    void ShowAt(const QPoint& optTopLeft);

    CCustomSlider* Brightness() const { return m_brightness; }
    CCustomSlider* Contrast() const { return m_contrast; }
    TipWindow* Tip() const { return m_tip; }
    bool HasPicture() const { return !m_picture.isNull(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void reject() override;
    void accept() override {}

private:
    void apply(CCustomSlider* slider);

    VXLiveControl* m_live;
    CCustomSlider* m_brightness;
    CCustomSlider* m_contrast;
    TipWindow* m_tip;
    QImage m_picture;
};
