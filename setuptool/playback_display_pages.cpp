// The playback page (which channel, from when, with or without audio) and
// the display page (the recorder monitor's overlays, VGA mode and icons).
// Every control writes its byte as soon as it changes.
#include <QFrame>
#include <QLabel>

#include "setuptool/form_controls.h"
#include "setuptool/form_language.h"
#include "setuptool/main_form.h"
#include "setuptool/setup_state.h"

namespace falbrek {

namespace {

// Page sizes in twips, unlike the pixel geometry of the controls. At 15 twips to a pixel, 1815
// gives 121 pixels, enough for the audio frame that ends at 107, and 1335 gives 89, which still
// holds the starting point row ending at 75.
constexpr int kPlaybackWidth = 4000;
constexpr int kPlaybackHeightWithAudio = 1815;
constexpr int kPlaybackHeightAll = 1335;

// The parent widget owns the new label. The English text is what it shows at first, and textNumber
// is attached to it through SetTag.
QLabel* label(QWidget* parent, const char* name, const char* english, int textNumber, int x, int y, int width) {
    auto* l = new QLabel(QString::fromLatin1(english), parent);
    l->setObjectName(QString::fromLatin1(name));
    SetTag(l, textNumber);
    l->setGeometry(x, y, width, 21);
    return l;
}

// One option row of the display page. The member pointer in Field lets a single loop connect each
// row to its own byte of the record.
struct DisplayRow {
    const char* Name;
    const char* Caption;
    int Tag;
    std::uint8_t DisplaySettings::*Field;
};

// The option rows in section order; VGA sits between borders and REC icon.
constexpr DisplayRow kDisplayRows[] = {
    {"Display_CameraName", "Camera Name", 111, &DisplaySettings::DisplayCameraName},
    {"Display_TimeDate", "Time/Date", 176, &DisplaySettings::DisplayTimeDate},
    {"DisplayHDD", "HDD Status", 177, &DisplaySettings::DisplayHdd},
    {"Display_Borders", "Borders", 178, &DisplaySettings::DisplayBorders},
    {"Display_RecIcon", "REC Icon", 308, &DisplaySettings::RecIcon},
    {"Display_MotionIcon", "Motion Icon", 330, &DisplaySettings::MotionIcon},
};

// Pixel positions: the first row's top, the distance between rows, and the left edge of the
// controls.
constexpr int kRowTop = 26;
constexpr int kRowStep = 28;
constexpr int kControlX = 150;

} // namespace

void MainForm::buildPlaybackPage() {
    QWidget* p = pages_[3];
    // The handlers below keep this reference, so the record may be overwritten in place but has to
    // stay at its address as long as the controls can call them.
    PlaybackSettings& pb = s_.Records.Playback;
    label(p, "Label_PlaybackChannel", "Channel", 110, 16, 24, 110);
    c_.Combo_Playback_Channel = new FormCombo(QStringLiteral("Combo_Playback_Channel"), p);
    c_.Combo_Playback_Channel->setGeometry(130, 24, 120, 21);
    label(p, "Label_StartPoint", "Starting Point", 175, 16, 54, 110);
    c_.Combo_StartPoint = new FormCombo(QStringLiteral("Combo_StartPoint"), p);
    c_.Combo_StartPoint->setGeometry(130, 54, 120, 21);
    c_.PlaybackAudioLabel = label(p, "PlaybackAudioLabel", "Audio", 132, 16, 84, 110);
    auto* audio = new QFrame(p);
    audio->setObjectName(QStringLiteral("PlaybackAudioOptFrame"));
    audio->setFrameShape(QFrame::NoFrame);
    audio->setGeometry(130, 82, 124, 25);
    c_.PlaybackAudioOptFrame = audio;
    c_.PlaybackAudio = new OptionRow("PlaybackAudio", 2, audio);
    c_.PlaybackAudio->Button(0)->setText(QStringLiteral("OFF"));
    c_.PlaybackAudio->Button(1)->setText(QStringLiteral("ON"));
    c_.PlaybackAudio->Button(0)->setGeometry(0, 2, 56, 21);
    c_.PlaybackAudio->Button(1)->setGeometry(62, 2, 56, 21);

    // Goes through a method because a new channel also changes the page's height and the audio
    // row, not just the stored byte.
    c_.Combo_Playback_Channel->Click = [this] { Combo_Playback_Channel_Click(); };
    c_.Combo_StartPoint->Click = [this, &pb] { pb.StartPoint = static_cast<std::uint8_t>(c_.Combo_StartPoint->ListIndex()); };
    c_.PlaybackAudio->Click = [&pb](int i) { pb.PlaybackAudio = static_cast<std::uint8_t>(i); };
}

// The last list entry stands for all channels: in a list of 17 entries that is index 16, while
// index 15 is still a single channel.
void MainForm::Combo_Playback_Channel_Click() {
    FormCombo* list = c_.Combo_Playback_Channel;
    s_.Records.Playback.PlaybackChannel = static_cast<std::uint8_t>(list->ListIndex());
    // The audio row has no meaning for all channels; its value stays stored.
    const bool all = list->ListIndex() == list->ListCount() - 1;
    QWidget* page = pages_[3];
    page->resize(Twips(kPlaybackWidth), Twips(all ? kPlaybackHeightAll : kPlaybackHeightWithAudio));
    c_.PlaybackAudioLabel->setVisible(!all);
    c_.PlaybackAudioOptFrame->setVisible(!all);
}

// Fills the controls from the record and then reports the page by its index in pages_, so
// listeners to the signal find the controls already set.
void MainForm::ShowPlayBackSetup() {
    const PlaybackSettings& pb = s_.Records.Playback;
    c_.Combo_Playback_Channel->SetListIndex(pb.PlaybackChannel);
    c_.Combo_StartPoint->SetListIndex(pb.StartPoint);
    c_.PlaybackAudio->SetValue(pb.PlaybackAudio);
    emit pageShown(3);
}

// Builds the six table rows and places the VGA list between the fourth and the fifth. With a top
// of 26 and a step of 28, the first four rows stand at 26, 54, 82 and 110, VGA at 138, and the two
// icon rows at 166 and 194.
void MainForm::buildDisplayPage() {
    QWidget* p = pages_[4];
    DisplaySettings& d = s_.Records.Display;
    std::array<OptionRow*, 6> rows{};
    int y = kRowTop;
    for (int i = 0; i < 6; ++i) {
        const DisplayRow& r = kDisplayRows[i];
        // Index 4 is the REC icon row, and the extra step in y makes room for VGA above it.
        // Reordering kDisplayRows means changing this test, the one for icon below and the
        // assignments after the loop.
        if (i == 4) {
            label(p, "Label_VGA", "VGA Setting", 226, 20, y, 120);
            c_.Combo_VGA = new FormCombo(QStringLiteral("Combo_VGA"), p);
            c_.Combo_VGA->setGeometry(kControlX, y, 130, 21);
            y += kRowStep;
        }
        // The joined name is a temporary that lives until the end of this statement, which is
        // enough because label() copies it into a QString.
        label(p, (QByteArrayLiteral("Label_") + r.Name).constData(), r.Caption, r.Tag, 20, y, 120);
        auto* row = new OptionRow(r.Name, 2, p);
        // The REC icon row chooses between two colour sets, not off and on, so it gets its own
        // texts with tags and wider buttons.
        const bool icon = i == 4;
        row->Button(0)->setText(icon ? QStringLiteral("RED Only") : QStringLiteral("OFF"));
        row->Button(1)->setText(icon ? QStringLiteral("R / G / Y") : QStringLiteral("ON"));
        if (icon) {
            SetTag(row->Button(0), 309);
            SetTag(row->Button(1), 310);
        }
        const int width = icon ? 90 : 60;
        row->Button(0)->setGeometry(kControlX, y, width, 21);
        // The second button starts 10 pixels after the first: at 220 for the usual width of 60, at
        // 250 for the icon width of 90.
        row->Button(1)->setGeometry(kControlX + width + 10, y, width, 21);
        const auto field = r.Field;
        // The member pointer is captured by value, so each row keeps its own field after the loop
        // has moved on.
        row->Click = [&d, field](int v) { d.*field = static_cast<std::uint8_t>(v); };
        rows[static_cast<std::size_t>(i)] = row;
        y += kRowStep;
    }
    // The indexes follow the order of kDisplayRows, which ties each named control to the byte its
    // row writes.
    c_.Display_CameraName = rows[0];
    c_.Display_TimeDate = rows[1];
    c_.DisplayHDD = rows[2];
    c_.Display_Borders = rows[3];
    c_.Display_RecIcon = rows[4];
    c_.Display_MotionIcon = rows[5];
    // VGA is not in the table and needs its own handler. The list is created inside the loop, so
    // this has to come after it.
    c_.Combo_VGA->Click = [this, &d] { d.Vga = static_cast<std::uint8_t>(c_.Combo_VGA->ListIndex()); };
}

void MainForm::ShowDisplaySetup() {
    const DisplaySettings& d = s_.Records.Display;
    // Section order; a value a control does not offer leaves it as it was.
    c_.Display_CameraName->SetValue(d.DisplayCameraName);
    c_.Display_TimeDate->SetValue(d.DisplayTimeDate);
    c_.DisplayHDD->SetValue(d.DisplayHdd);
    c_.Display_Borders->SetValue(d.DisplayBorders);
    c_.Combo_VGA->SetListIndex(d.Vga);
    c_.Display_RecIcon->SetValue(d.RecIcon);
    c_.Display_MotionIcon->SetValue(d.MotionIcon);
    emit pageShown(4);
}

} // namespace falbrek
