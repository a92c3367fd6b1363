// The camera page: one channel's name, covert flag, PTZ receiver and
// picture settings, and the recorder-wide spot output and sequence time.
// Every control writes its field of the channel the channel list shows.
#include <QGroupBox>
#include <QLabel>

#include "setuptool/form_controls.h"
#include "setuptool/form_language.h"
#include "setuptool/input_filters.h"
#include "setuptool/language.h"
#include "setuptool/main_form.h"
#include "setuptool/setup_state.h"

namespace falbrek {

namespace {

// Passed to Refuse() when the PTZ ID is not a number from 0 to 255.
constexpr int kNumberText = 270;
constexpr int kPictureMax = 15;

// A textNumber of 0 leaves the label without a tag, as for "SPOT" and "(0~255)"; the other labels
// carry their number as the tag.
QLabel* label(QWidget* parent, const char* english, int textNumber, int x, int y, int width) {
    auto* l = new QLabel(QString::fromLatin1(english), parent);
    if (textNumber > 0)
        SetTag(l, textNumber);
    l->setGeometry(x, y, width, 21);
    return l;
}

// The index becomes part of the object name, so each frame of the page needs its own; 0 to 4 are
// taken. The geometry is set before the return, so callers can lay out children from the frame's
// width.
QGroupBox* frame(QWidget* parent, int index, const char* english, int textNumber, QRect at) {
    auto* f = new QGroupBox(QString::fromLatin1(english), parent);
    f->setObjectName(ArrayName("CameraSetupFrame", index));
    SetTag(f, textNumber);
    f->setGeometry(at);
    return f;
}

// Two option buttons side by side.
OptionRow* optionPair(QWidget* parent, const char* name, const char* first, const char* second, int x, int y,
                      int width = 56) {
    // The button index is the value that the Click handler gets and the record stores: 0 for the
    // first button (OFF, NO), 1 for the second (ON, YES).
    auto* row = new OptionRow(name, 2, parent);
    row->Button(0)->setText(QString::fromLatin1(first));
    row->Button(1)->setText(QString::fromLatin1(second));
    row->Button(0)->setGeometry(x, y, width, 21);
    // Leaves a gap of 6 between the buttons: with x 402 and width 56 the second one starts at 464.
    row->Button(1)->setGeometry(x + width + 6, y, width, 21);
    return row;
}

// One picture slider: its object name, caption, tag and the record field it edits. The member
// pointer lets one loop build all the sliders and another fill them.
struct PictureRow {
    const char* Name;
    const char* Caption;
    int Tag;
    std::uint8_t PictureChannel::*Field;
};

// The row number is also the index into PictureSliders, both when the page is built and when it is
// filled.
constexpr PictureRow kPictureRows[] = {
    {"Slider_Contrast", "Contrast", 114, &PictureChannel::Contrast},
    {"Slider_Brightness", "Brightness", 115, &PictureChannel::Brightness},
    {"Slider_Hue", "Hue", 116, &PictureChannel::Hue},
    {"Slider_Sharpness", "Sharpness", 117, &PictureChannel::Sharpness},
    {"Slider_VerticalAperture", "Vertical Aperture", 345, &PictureChannel::VerticalAperture},
    {"Slider_ColorGain", "Color Gain", 346, &PictureChannel::ColorGain},
};

// One reverse option of the PTZ receiver, with the PtzChannel byte that holds its 0 (NO) or 1
// (YES).
struct ReverseRow {
    const char* Name;
    const char* Caption;
    int Tag;
    std::uint8_t PtzChannel::*Field;
};

// The order is fixed: buildCameraPage() assigns the rows by position to PAN, TILT, ZOOM and FOCUS,
// and ShowCameraSetup() picks the control by the same index.
constexpr ReverseRow kReverseRows[] = {
    {"PAN", "Pan", 123, &PtzChannel::PanReverse},
    {"TILT", "Tilt", 124, &PtzChannel::TiltReverse},
    {"ZOOM", "Zoom", 125, &PtzChannel::ZoomReverse},
    {"FOCUS", "Focus", 126, &PtzChannel::FocusReverse},
};

} // namespace

// Can be below 0 when no channel is selected. ShowCameraSetup() raises that to 0; the handlers
// hand the value as it is to At(), inside RunStep().
int MainForm::shownCameraChannel() const { return c_.Combo_CameraSetup_Channel->ListIndex(); }

// Creates the controls first and connects their handlers after that; the picture sliders are
// connected as they are made. The handlers ask for the channel when they run, not when they are
// made, so one set of controls serves all channels. Stored values are not put into the controls
// here: ShowCameraSetup() does that.
void MainForm::buildCameraPage() {
    QWidget* p = pages_[0];
    // The handlers keep using this reference after the function has returned. That works because
    // it refers to the records in s_, not to a local copy.
    CameraSettings& cam = s_.Records.Camera;

    label(p, "SPOT", 0, 24, 24, 40)->setObjectName(QStringLiteral("Label_Spot"));
    c_.Combo_Spot = new FormCombo(QStringLiteral("Combo_Spot"), p);
    c_.Combo_Spot->setGeometry(68, 24, 120, 21);
    label(p, "Sequence Time(sec)", 119, 220, 24, 130)->setObjectName(QStringLiteral("Label_Sequencetime"));
    c_.Combo_Sequencetime = new FormCombo(QStringLiteral("Combo_Sequencetime"), p);
    c_.Combo_Sequencetime->setGeometry(354, 24, 70, 21);

    QGroupBox* channel = frame(p, 0, "Channel", 110, QRect(8, 54, p->width() - 16, p->height() - 62));
    c_.Combo_CameraSetup_Channel = new FormCombo(QStringLiteral("Combo_CameraSetup_Channel"), channel);
    c_.Combo_CameraSetup_Channel->setGeometry(12, 24, 90, 21);
    label(channel, "Camera Name", 111, 120, 24, 84)->setObjectName(QStringLiteral("Label_CameraName"));
    c_.txtCameraName = new TextBox(QStringLiteral("txtCameraName"), channel);
    c_.txtCameraName->MaxLength = 12;
    c_.txtCameraName->setGeometry(206, 24, 120, 21);
    label(channel, "Covert", 297, 350, 24, 50)->setObjectName(QStringLiteral("Label_Covert"));
    c_.Covert = optionPair(channel, "Covert", "OFF", "ON", 402, 24);

    QGroupBox* ptz = frame(channel, 1, "PTZ Setup", 112, QRect(10, 54, 272, 196));
    label(ptz, "Model No.", 120, 10, 22, 80)->setObjectName(QStringLiteral("Label_PTZModelNo"));
    c_.Combo_PTZModelNo = new FormCombo(QStringLiteral("Combo_PTZModelNo"), ptz);
    c_.Combo_PTZModelNo->setGeometry(92, 22, 168, 21);
    label(ptz, "PTZ ID", 121, 10, 50, 80)->setObjectName(QStringLiteral("Label_PTZID"));
    c_.txtPTZID = new TextBox(QStringLiteral("txtPTZID"), ptz);
    // Three characters are enough for 255, and txtPTZID_LostFocus() reads the box with the same
    // limit.
    c_.txtPTZID->MaxLength = 3;
    c_.txtPTZID->setGeometry(92, 50, 48, 21);
    label(ptz, "(0~255)", 0, 146, 50, 60);
    QGroupBox* reverse = frame(ptz, 2, "Reverse Control", 122, QRect(8, 78, 256, 110));
    std::array<OptionRow*, 4> rows{};
    for (int i = 0; i < 4; ++i) {
        const ReverseRow& r = kReverseRows[i];
        // The last row starts at 20 + 22 * 3 = 86 and ends at 107, just inside the frame's height
        // of 110.
        const int y = 20 + 22 * i;
        label(reverse, r.Caption, r.Tag, 12, y, 70)->setObjectName(QStringLiteral("Label_") + QLatin1String(r.Name));
        rows[static_cast<std::size_t>(i)] = optionPair(reverse, r.Name, "NO", "YES", 90, y);
    }
    c_.PAN = rows[0];
    c_.TILT = rows[1];
    c_.ZOOM = rows[2];
    c_.FOCUS = rows[3];

    QGroupBox* rs485 = frame(channel, 3, "RS-485 Setting", 127, QRect(10, 256, 272, 56));
    label(rs485, "Baud Rate", 128, 10, 24, 80)->setObjectName(QStringLiteral("Label_BaudRate"));
    c_.Combo_BaudRate = new FormCombo(QStringLiteral("Combo_BaudRate"), rs485);
    c_.Combo_BaudRate->setGeometry(92, 24, 110, 21);

    // Starts at 292 and is 302 narrower than the channel frame, which leaves a margin of 10 on the
    // right.
    QGroupBox* picture = frame(channel, 4, "Picture Setting", 113, QRect(292, 54, channel->width() - 302, 258));
    for (int i = 0; i < 6; ++i) {
        const PictureRow& r = kPictureRows[i];
        // Rows are 38 apart: the sixth is at 26 + 38 * 5 = 216, within the frame's height of 258.
        const int y = 26 + 38 * i;
        label(picture, r.Caption, r.Tag, 10, y, 110)->setObjectName(QStringLiteral("Label_") + QLatin1String(r.Name));
        auto* slider = new FormSlider(QString::fromLatin1(r.Name), 0, kPictureMax, picture);
        slider->setSingleStep(1);
        slider->setPageStep(5);
        slider->setTickPosition(QSlider::TicksBelow);
        slider->setGeometry(122, y - 2, picture->width() - 134, 28);
        // Copied out of the row so that the handler holds the member pointer itself.
        const auto field = r.Field;
        slider->Change = [this, &cam, slider, field] {
            RunStep([&] { At(cam.Pictures, shownCameraChannel()).*field = static_cast<std::uint8_t>(slider->Value()); });
        };
        c_.PictureSliders[static_cast<std::size_t>(i)] = slider;
    }

    // Handlers.
    c_.Combo_CameraSetup_Channel->Click = [this] { Combo_CameraSetup_Channel_Click(); };
    // Sequence time and spot belong to the recorder, so no channel is looked up. What is stored is
    // the position in the list, not the seconds: with 2, 4, 5, 8 as the first entries, 8 seconds
    // is stored as 3.
    c_.Combo_Sequencetime->Click = [this, &cam] {
        cam.SequenceTime = static_cast<std::uint8_t>(c_.Combo_Sequencetime->ListIndex());
    };
    c_.Combo_Spot->Click = [this, &cam] { cam.Spot = static_cast<std::uint8_t>(c_.Combo_Spot->ListIndex()); };
    c_.txtCameraName->GotFocus = [this] { ModCtrlFunction::SelectAllText(c_.txtCameraName); };
    // The key is passed by reference, so the filter can change it before the box takes it.
    c_.txtCameraName->KeyPress = [](int& key) { ModCtrlFunction::CheckTextKey(key); };
    // The name and the PTZ ID are checked when the focus leaves the box, not at each key, and go
    // to the channel selected at that moment.
    c_.txtCameraName->LostFocus = [this] { txtCameraName_LostFocus(); };
    c_.Covert->Click = [this, &cam](int i) {
        RunStep([&] { At(cam.Cameras, shownCameraChannel()).Covert = static_cast<std::uint8_t>(i); });
    };
    c_.Combo_PTZModelNo->Click = [this, &cam] {
        RunStep([&] {
            At(cam.Ptz, shownCameraChannel()).PtzModel = static_cast<std::uint8_t>(c_.Combo_PTZModelNo->ListIndex());
        });
    };
    c_.txtPTZID->GotFocus = [this] { ModCtrlFunction::SelectAllText(c_.txtPTZID); };
    c_.txtPTZID->KeyPress = [](int& key) { ModCtrlFunction::CheckNumberKey(key); };
    c_.txtPTZID->LostFocus = [this] { txtPTZID_LostFocus(); };
    for (int i = 0; i < 4; ++i) {
        const auto field = kReverseRows[i].Field;
        rows[static_cast<std::size_t>(i)]->Click = [this, &cam, field](int v) {
            RunStep([&] { At(cam.Ptz, shownCameraChannel()).*field = static_cast<std::uint8_t>(v); });
        };
    }
    c_.Combo_BaudRate->Click = [this, &cam] {
        RunStep([&] {
            At(cam.Ptz, shownCameraChannel()).BaudRate = static_cast<std::uint8_t>(c_.Combo_BaudRate->ListIndex());
        });
    };
}

void MainForm::Combo_CameraSetup_Channel_Click() { ShowCameraSetup(); }

void MainForm::txtCameraName_LostFocus() {
    RunStep([&] {
        ModCtrlFunction::CheckFixedText(c_.txtCameraName, At(s_.Records.Camera.Cameras, shownCameraChannel()).CameraName);
    });
}

// Gives false only when the entry is refused; the LostFocus handler ignores the result. The
// returns inside the step leave the lambda, not this method.
bool MainForm::txtPTZID_LostFocus() {
    TextBox* box = c_.txtPTZID;
    bool accepted = true;
    RunStep([&] {
        std::uint8_t& id = At(s_.Records.Camera.Ptz, shownCameraChannel()).PtzId;
        // An empty box is no error: it gets the stored ID back and the record stays as it is.
        if (box->text().isEmpty()) {
            box->SetText(QString::number(id));
            return;
        }
        const auto value = ModPublicVariable::ReadNumber(box->text(), 3);
        // The limit is tested before the cast to a byte, which would turn 256 into 0. An entry of
        // 300 is refused and the stored ID stays.
        if (!value || *value > 255) {
            accepted = false;
            ModCtrlFunction::Refuse(box, kNumberText);
            return;
        }
        id = static_cast<std::uint8_t>(*value);
    });
    return accepted;
}

// Fills the page from the records: first the two recorder-wide lists, then the fields of the
// selected channel, each control in a step of its own.
void MainForm::ShowCameraSetup() {
    CameraSettings& cam = s_.Records.Camera;
    // A stored value a control does not offer leaves that control as it was
    // and the field as stored.
    c_.Combo_Sequencetime->SetListIndex(cam.SequenceTime);
    c_.Combo_Spot->SetListIndex(cam.Spot);
    // With no channel selected, the page shows the first one.
    const int channel = std::max(shownCameraChannel(), 0);
    RunStep([&] {
        c_.txtCameraName->SetText(ModCtrlFunction::FixedTextShown(At(cam.Cameras, channel).CameraName));
        // The text just loaded must not count as an edit by the user.
        c_.txtCameraName->setModified(false);
    });
    RunStep([&] { c_.Covert->SetValue(At(cam.Cameras, channel).Covert); });
    RunStep([&] { c_.Combo_PTZModelNo->SetListIndex(At(cam.Ptz, channel).PtzModel); });
    RunStep([&] { c_.txtPTZID->SetText(QString::number(At(cam.Ptz, channel).PtzId)); });
    for (int i = 0; i < 4; ++i)
        RunStep([&] {
            // The same i picks the field from kReverseRows and the control below, so the two
            // orders must agree.
            const std::uint8_t v = At(cam.Ptz, channel).*kReverseRows[i].Field;
            (i == 0 ? c_.PAN : i == 1 ? c_.TILT : i == 2 ? c_.ZOOM : c_.FOCUS)->SetValue(v);
        });
    RunStep([&] { c_.Combo_BaudRate->SetListIndex(At(cam.Ptz, channel).BaudRate); });
    for (int i = 0; i < 6; ++i)
        RunStep([&] {
            c_.PictureSliders[static_cast<std::size_t>(i)]->SetValue(At(cam.Pictures, channel).*kPictureRows[i].Field);
        });
    // Sent last, when the controls have been filled; 0 is this page's index in pages_.
    emit pageShown(0);
}

} // namespace falbrek
