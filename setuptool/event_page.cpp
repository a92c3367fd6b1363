// The event page: motion detection per channel, the sensor inputs, the
// alarm outputs and the buttons of the zone, FTP and e-mail dialogs. Every
// control writes its field as it changes. The selections stored in the
// records (and so read from files and recorders) index nothing unchecked.
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "setuptool/byte_helpers.h"
#include "setuptool/event_dialogs.h"
#include "setuptool/form_controls.h"
#include "setuptool/form_language.h"
#include "setuptool/main_form.h"
#include "setuptool/motion_zone.h"
#include "setuptool/setup_state.h"

namespace falbrek {

namespace {

// Rows in the group boxes are 30 pixels apart: row 5 starts at 22 + 5 * 30 = 172, so its 21-pixel
// control ends at 193, inside the 216-pixel motion and sensor boxes.
constexpr int kLabelX = 10;
constexpr int kControlX = 150;
constexpr int kRowTop = 22;
constexpr int kRowStep = 30;

// A text number above 0 is attached as the label's tag; with 0 or less the label has just its
// English text. The parent widget owns the label, so callers may drop the returned pointer.
QLabel* label(QWidget* parent, const char* name, const char* english, int textNumber, int x, int y, int width = 136) {
    auto* l = new QLabel(QString::fromLatin1(english), parent);
    l->setObjectName(QString::fromLatin1(name));
    if (textNumber > 0)
        SetTag(l, textNumber);
    l->setGeometry(x, y, width, 21);
    return l;
}

// The button index is the value that reaches the record: 0 for the first text (OFF, N.O.) and 1
// for the second (ON, N.C.). Swapping the texts alone would reverse what a stored byte means to
// the operator. The second button starts 68 pixels to the right, 6 past the end of the first.
OptionRow* pair(QWidget* parent, const char* name, const char* first, const char* second, int x, int y) {
    auto* row = new OptionRow(name, 2, parent);
    row->Button(0)->setText(QString::fromLatin1(first));
    row->Button(1)->setText(QString::fromLatin1(second));
    row->Button(0)->setGeometry(x, y, 62, 21);
    row->Button(1)->setGeometry(x + 68, y, 62, 21);
    return row;
}

// The list starts without entries and without a choice. It has to be filled before ShowEventSetup
// can select anything in it, because SetListIndex refuses an index the list does not have.
FormCombo* list(QWidget* parent, const char* name, int x, int y, int width = 120) {
    auto* c = new FormCombo(QString::fromLatin1(name), parent);
    c->setGeometry(x, y, width, 21);
    return c;
}

int rowY(int row) { return kRowTop + kRowStep * row; }

// A pop-up mask bit: set or cleared for the list's entry, the other bits kept.
void WriteMaskBit(Bytes<2>& mask, int bit, bool on) {
    // The two bytes become one number, the bit is changed there, and the result goes back into
    // both bytes. The list index serves as the bit number, so ON at entry 3 sets bit 3.
    ModComFunction::IntToBytes(ModRegistry::SetBit(static_cast<std::int16_t>(bit), on, ModComFunction::BytesToInt(mask)),
                               mask);
}

// Turns the bit into 0 or 1, the OFF and ON indexes of an option pair, so the result can go
// straight to SetValue.
int MaskBit(const Bytes<2>& mask, int bit) {
    return ModComFunction::IsBitSet(static_cast<std::int16_t>(bit), ModComFunction::BytesToInt(mask)) ? 1 : 0;
}

} // namespace

// Creates the controls first and wires their handlers at the end, loading no stored value;
// ShowEventSetup does that later. The handlers keep a reference to the event record inside s_, so
// that record must stay in its place as long as they can run, and new settings have to be assigned
// into it.
void MainForm::buildEventPage() {
    QWidget* p = pages_[2];
    EventSettings& ev = s_.Records.Event;

    auto* motion = new QGroupBox(QStringLiteral("Motion Detection Setting"), p);
    motion->setObjectName(QStringLiteral("Frame_Motion"));
    SetTag(motion, 145);
    motion->setGeometry(8, 20, 312, 216);
    label(motion, "Label_MotionChannel", "Channel", 110, kLabelX, rowY(0));
    c_.Combo_MotionChannel = list(motion, "Combo_MotionChannel", kControlX, rowY(0));
    label(motion, "Label_Sensitivity", "Sensitivity", 153, kLabelX, rowY(1));
    // A stored sensitivity above 9 is refused by SetValue: the slider does not move, Change does
    // not run and the byte stays as it was.
    c_.Slider_Sensitivity = new FormSlider(QStringLiteral("Slider_Sensitivity"), 0, 9, motion);
    c_.Slider_Sensitivity->setSingleStep(1);
    c_.Slider_Sensitivity->setPageStep(5);
    c_.Slider_Sensitivity->setTickPosition(QSlider::TicksBelow);
    c_.Slider_Sensitivity->setGeometry(kControlX, rowY(1) - 3, 150, 28);
    label(motion, "Label_DetectionZone", "Detection Zone", 154, kLabelX, rowY(2));
    c_.cmdDetectionSetting = new QPushButton(QStringLiteral("Setting"), motion);
    c_.cmdDetectionSetting->setObjectName(QStringLiteral("cmdDetectionSetting"));
    c_.cmdDetectionSetting->setGeometry(kControlX, rowY(2) - 2, 100, 25);
    // No channel is chosen until the operator or File > Open picks one.
    c_.cmdDetectionSetting->setEnabled(false);
    label(motion, "Label_EventPopup", "Event Popup", 300, kLabelX, rowY(3));
    c_.Opt_EventPopup = pair(motion, "Opt_EventPopup", "OFF", "ON", kControlX, rowY(3));
    label(motion, "Label_EventPopdown", "Event Popdown", 299, kLabelX, rowY(4));
    c_.Combo_EventPopdown_Motion = list(motion, "Combo_EventPopdown_Motion", kControlX, rowY(4), 100);
    label(motion, "Label_MatrixEventPopup", "Matrix Event Popup", 315, kLabelX, rowY(5));
    c_.Opt_MatrixEventPopup = pair(motion, "Opt_MatrixEventPopup", "OFF", "ON", kControlX, rowY(5));
    // Motion Trace is carried, never shown.
    QLabel* trace = label(motion, "Label_MotionTrace", "Motion Trace", 301, kLabelX, rowY(5));
    trace->setVisible(false);
    // This pair lies on the same row as the matrix pair, so its buttons have to stay hidden.
    // ShowEventSetup still loads it, and a stored 0 or 1 goes through its Click back into the same
    // byte.
    c_.Opt_MotionTrace = pair(motion, "Opt_MotionTrace", "OFF", "ON", kControlX, rowY(5));
    c_.Opt_MotionTrace->Button(0)->setVisible(false);
    c_.Opt_MotionTrace->Button(1)->setVisible(false);

    auto* sensor = new QGroupBox(QStringLiteral("Sensor Setting"), p);
    sensor->setObjectName(QStringLiteral("Frame_Sensor"));
    SetTag(sensor, 146);
    sensor->setGeometry(328, 20, 313, 216);
    label(sensor, "Label_Sensor", "Sensor", 170, kLabelX, rowY(0));
    c_.Combo_Sensor = list(sensor, "Combo_Sensor", kControlX, rowY(0));
    label(sensor, "Label_SensorType", "Sensor Type", 155, kLabelX, rowY(1));
    c_.SensorType = pair(sensor, "SensorType", "N.O.", "N.C.", kControlX, rowY(1));
    label(sensor, "Label_ChannelLink", "Channel Link", 160, kLabelX, rowY(2));
    c_.Combo_ChannelLink = list(sensor, "Combo_ChannelLink", kControlX, rowY(2));
    label(sensor, "Label_EventPopupSensor", "Event Popup", 300, kLabelX, rowY(3));
    c_.Opt_EventPopupSensor = pair(sensor, "Opt_EventPopupSensor", "OFF", "ON", kControlX, rowY(3));
    label(sensor, "Label_EventPopdownSensor", "Event Popdown", 299, kLabelX, rowY(4));
    c_.Combo_EventPopdown_Sensor = list(sensor, "Combo_EventPopdown_Sensor", kControlX, rowY(4), 100);

    auto* alarm = new QGroupBox(QStringLiteral("Alarm In/Output"), p);
    alarm->setObjectName(QStringLiteral("Frame_Alarm"));
    alarm->setGeometry(8, 242, 633, 140);
    label(alarm, "Label_AlarmSensor", "Sensor", 170, kLabelX, rowY(0), 90);
    c_.Combo_AlarmSensor = list(alarm, "Combo_AlarmSensor", 104, rowY(0), 110);
    label(alarm, "Label_AlarmSensorOut", "Alarm Output", 147, kLabelX, rowY(1), 90);
    c_.AlarmSensor = pair(alarm, "AlarmSensor", "OFF", "ON", 104, rowY(1));
    label(alarm, "Label_AlarmMotion", "Motion", 171, kLabelX, rowY(2), 90);
    c_.Combo_AlarmMotion = list(alarm, "Combo_AlarmMotion", 104, rowY(2), 110);
    label(alarm, "Label_AlarmMotionOut", "Alarm Output", 147, kLabelX, rowY(3), 90);
    c_.AlarmMotion = pair(alarm, "AlarmMotion", "OFF", "ON", 104, rowY(3));
    // The right column has its labels at 330 and its controls at 330 + 136 = 466, clear of the
    // left column, whose widest control ends at 214.
    constexpr int kRight = 330;
    label(alarm, "Label_RecordFail", "Record Fail", 305, kRight, rowY(0), 130);
    c_.AlarmRecordFail = pair(alarm, "AlarmRecordFail", "OFF", "ON", kRight + 136, rowY(0));
    label(alarm, "Label_RecordWarning", "Record Warning", 306, kRight, rowY(1), 130);
    c_.AlarmRecordWarning = pair(alarm, "AlarmRecordWarning", "OFF", "ON", kRight + 136, rowY(1));
    label(alarm, "Label_RelayTime", "Relay Time(sec)", 165, kRight, rowY(2), 130);
    c_.Combo_RelayTime = list(alarm, "Combo_RelayTime", kRight + 136, rowY(2), 80);

    label(p, "Label_PostAlarmRecord", "Post Alarm Record(sec)", 148, 18, 390, 150);
    c_.Combo_PostAlarmRecord = list(p, "Combo_PostAlarmRecord", 172, 390, 80);
    c_.cmd_FTPSetting = new QPushButton(QStringLiteral("FTP Setting"), p);
    c_.cmd_FTPSetting->setObjectName(QStringLiteral("cmd_FTPSetting"));
    c_.cmd_FTPSetting->setGeometry(405, 386, 112, 27);
    c_.cmd_EmailSetting = new QPushButton(QStringLiteral("E-Mail Setting"), p);
    c_.cmd_EmailSetting->setObjectName(QStringLiteral("cmd_EmailSetting"));
    c_.cmd_EmailSetting->setGeometry(525, 386, 112, 27);

    // Handlers.
    const auto motionEntry = [this] { return c_.Combo_MotionChannel->ListIndex(); };
    // Both helpers ask for the entry when a handler runs, not when the page is built, so a change
    // goes to the entry shown at that moment. Without a choice the index is negative; At then
    // fails and RunStep drops the write.
    const auto sensorEntry = [this] { return c_.Combo_Sensor->ListIndex(); };
    c_.Combo_MotionChannel->Click = [this] { Combo_MotionChannel_Click(); };
    // Change also runs when code moves the slider. Going from a channel with 3 to one with 7, the
    // list already stands on the new channel when SetValue(7) fires this, so 7 is written back to
    // the entry it came from. Moving the slider before the list would overwrite the old channel's
    // value.
    c_.Slider_Sensitivity->Change = [this, &ev, motionEntry] {
        RunStep([&] {
            At(ev.MotionSensitivity, motionEntry()) = static_cast<std::uint8_t>(c_.Slider_Sensitivity->Value());
        });
    };
    c_.Opt_EventPopup->Click = [&ev, motionEntry](int i) { WriteMaskBit(ev.MotionEventPopup, motionEntry(), i == 1); };
    // The pop-down choice is one byte shared by the motion channels, so it needs no entry index
    // and does not change with the channel list.
    c_.Combo_EventPopdown_Motion->Click = [this, &ev] {
        ev.MotionEventPopdown = static_cast<std::uint8_t>(c_.Combo_EventPopdown_Motion->ListIndex());
    };
    c_.Opt_MotionTrace->Click = [&ev](int i) { ev.MotionTrace = static_cast<std::uint8_t>(i); };
    c_.Opt_MatrixEventPopup->Click = [this, &ev](int i) {
        // The 4-channel models have no matrix output.
        const int n = s_.Target.HighestChannel;
        // HighestChannel counts from 0, so 7 and 15 stand for 8 and 16 channels. On other models
        // the pair still moves when clicked, but the record keeps its byte.
        if (n == 7 || n == 15)
            ev.MatrixEventPopup = static_cast<std::uint8_t>(i);
    };
    c_.cmdDetectionSetting->setAutoDefault(false);
    connect(c_.cmdDetectionSetting, &QPushButton::clicked, this, [this] { cmdDetectionSetting_Click(); });

    c_.Combo_Sensor->Click = [this] { Combo_Sensor_Click(); };
    c_.SensorType->Click = [&ev, sensorEntry](int i) {
        RunStep([&] { At(ev.SensorInputType, sensorEntry()) = static_cast<std::uint8_t>(i); });
    };
    c_.Combo_ChannelLink->Click = [this, &ev, sensorEntry] {
        RunStep([&] { At(ev.SensorChannelLink, sensorEntry()) = static_cast<std::uint8_t>(c_.Combo_ChannelLink->ListIndex()); });
    };
    c_.Opt_EventPopupSensor->Click = [&ev, sensorEntry](int i) { WriteMaskBit(ev.SensorEventPopup, sensorEntry(), i == 1); };
    c_.Combo_EventPopdown_Sensor->Click = [this, &ev] {
        ev.SensorEventPopdown = static_cast<std::uint8_t>(c_.Combo_EventPopdown_Sensor->ListIndex());
    };

    c_.Combo_AlarmSensor->Click = [this] { Combo_AlarmSensor_Click(); };
    // A click writes just the entry selected in the list, even when that entry is ALL. Spreading
    // the choice to the other entries waits until the focus leaves the pair.
    c_.AlarmSensor->Click = [this, &ev](int i) {
        RunStep([&] { At(ev.SensorAlarmOutput, c_.Combo_AlarmSensor->ListIndex()) = static_cast<std::uint8_t>(i); });
    };
    c_.AlarmSensor->LostFocus = [this] { AlarmSensor_LostFocus(); };
    c_.Combo_AlarmMotion->Click = [this] { Combo_AlarmMotion_Click(); };
    c_.AlarmMotion->Click = [this, &ev](int i) {
        RunStep([&] { At(ev.MotionAlarmOutput, c_.Combo_AlarmMotion->ListIndex()) = static_cast<std::uint8_t>(i); });
    };
    c_.AlarmMotion->LostFocus = [this] { AlarmMotion_LostFocus(); };
    c_.AlarmRecordFail->Click = [&ev](int i) { ev.RecordFailAlarm = static_cast<std::uint8_t>(i); };
    c_.AlarmRecordWarning->Click = [&ev](int i) { ev.RecordWarningAlarm = static_cast<std::uint8_t>(i); };
    c_.Combo_RelayTime->Click = [this, &ev] { ev.RelayTime = static_cast<std::uint8_t>(c_.Combo_RelayTime->ListIndex()); };
    c_.Combo_PostAlarmRecord->Click = [this, &ev] {
        ev.PostAlarmRecord = static_cast<std::uint8_t>(c_.Combo_PostAlarmRecord->ListIndex());
    };
    c_.cmd_FTPSetting->setAutoDefault(false);
    c_.cmd_EmailSetting->setAutoDefault(false);
    connect(c_.cmd_FTPSetting, &QPushButton::clicked, this, [this] {
        FTPForm dialog(s_, this);
        // The order matters: FormLoad fills the dialog, the signal then hands listeners a loaded
        // dialog, and exec blocks until it is closed. The dialog lives on the stack, so a listener
        // must not keep the pointer after exec returns.
        dialog.FormLoad();
        emit dialogOpening(&dialog);
        dialog.exec();
    });
    connect(c_.cmd_EmailSetting, &QPushButton::clicked, this, [this] {
        EmailForm dialog(s_, this);
        dialog.FormLoad();
        emit dialogOpening(&dialog);
        dialog.exec();
    });
}

// Runs after the list has moved to the new entry. The values set here trigger the controls' own
// handlers, which write the same values back to that entry, so loading a channel does not alter
// its record.
void MainForm::Combo_MotionChannel_Click() {
    const EventSettings& ev = s_.Records.Event;
    const int entry = c_.Combo_MotionChannel->ListIndex();
    c_.cmdDetectionSetting->setEnabled(entry >= 0);
    RunStep([&] { c_.Slider_Sensitivity->SetValue(At(s_.Records.Event.MotionSensitivity, entry)); });
    c_.Opt_EventPopup->SetValue(MaskBit(ev.MotionEventPopup, entry));
}

// Remembers the selection in the record, so that ShowEventSetup can restore it, and then loads
// that sensor's values. Each indexed read has its own RunStep: if one array is too short for the
// entry, the other controls are still updated.
void MainForm::Combo_Sensor_Click() {
    EventSettings& ev = s_.Records.Event;
    const int entry = c_.Combo_Sensor->ListIndex();
    ev.SelectedSensor = static_cast<std::uint8_t>(entry);
    RunStep([&] { c_.SensorType->SetValue(At(ev.SensorInputType, entry)); });
    RunStep([&] { c_.Combo_ChannelLink->SetListIndex(At(ev.SensorChannelLink, entry)); });
    c_.Opt_EventPopupSensor->SetValue(MaskBit(ev.SensorEventPopup, entry));
}

// The chosen entry is stored before its output is read, so the selection is kept even if the
// output array has no such entry.
void MainForm::Combo_AlarmSensor_Click() {
    EventSettings& ev = s_.Records.Event;
    const int entry = c_.Combo_AlarmSensor->ListIndex();
    ev.SelectedAlarmSensor = static_cast<std::uint8_t>(entry);
    RunStep([&] { c_.AlarmSensor->SetValue(At(ev.SensorAlarmOutput, entry)); });
}

void MainForm::Combo_AlarmMotion_Click() {
    EventSettings& ev = s_.Records.Event;
    const int entry = c_.Combo_AlarmMotion->ListIndex();
    ev.SelectedAlarmMotion = static_cast<std::uint8_t>(entry);
    RunStep([&] { c_.AlarmMotion->SetValue(At(ev.MotionAlarmOutput, entry)); });
}

namespace {

// On ALL, the pair's choice reaches every entry, ALL included.
void WriteEveryEntry(const FormCombo* list, const OptionRow* pair, std::vector<std::uint8_t>& entries) {
    // ALL is the last entry: in a list of 5 it is index 4. The empty list needs its own test,
    // because no choice is -1 and 0 - 1 is also -1, which would pass as ALL and overwrite every
    // entry.
    if (list->ListCount() == 0 || list->ListIndex() != list->ListCount() - 1)
        return;
    const std::uint8_t v = pair->Button(0)->isChecked() ? 0 : 1;
    for (std::uint8_t& e : entries)
        e = v;
}

} // namespace

// By now a click on ALL has stored the value for the ALL entry alone; this copies it to the
// channels. It also runs when the focus just passes through the pair while ALL is selected,
// without any click.
void MainForm::AlarmSensor_LostFocus() {
    WriteEveryEntry(c_.Combo_AlarmSensor, c_.AlarmSensor, s_.Records.Event.SensorAlarmOutput);
}

void MainForm::AlarmMotion_LostFocus() {
    WriteEveryEntry(c_.Combo_AlarmMotion, c_.AlarmMotion, s_.Records.Event.MotionAlarmOutput);
}

void MainForm::cmdDetectionSetting_Click() {
    const int channel = c_.Combo_MotionChannel->ListIndex();
    // The channel is checked against the stored zones and not against the list, because the list
    // may offer an entry that has no zone of its own. Such an entry opens no dialog.
    if (channel < 0 || channel >= static_cast<int>(s_.Records.Event.MotionZone.size()))
        return;
    MotionDetectionZoneForm dialog(s_, channel, this);
    dialog.FormLoad();
    emit zoneOpening(&dialog, channel);
    dialog.exec();
}

// Loads the whole page from the record. The motion channel is the exception: it has no stored
// selection, so the list keeps its choice and the values of that entry are shown.
void MainForm::ShowEventSetup() {
    EventSettings& ev = s_.Records.Event;
    const int motion = c_.Combo_MotionChannel->ListIndex();
    // Without a motion channel the slider stays where it is.
    RunStep([&] { c_.Slider_Sensitivity->SetValue(At(ev.MotionSensitivity, motion)); });
    c_.Opt_EventPopup->SetValue(MaskBit(ev.MotionEventPopup, motion));
    c_.Opt_MotionTrace->SetValue(ev.MotionTrace);
    // Selecting an entry runs Click, which stores the same number again. A stored number the list
    // does not offer is refused without a Click, so the byte survives and the list keeps its
    // former choice.
    c_.Combo_EventPopdown_Motion->SetListIndex(ev.MotionEventPopdown);
    // A selection the list accepts runs Combo_Sensor_Click, which already loads the sensor's
    // controls. The reads below are still needed for a refused selection: no Click runs then, and
    // they refresh the controls for the entry the list still stands on.
    c_.Combo_Sensor->SetListIndex(ev.SelectedSensor);
    const int sensor = c_.Combo_Sensor->ListIndex();
    RunStep([&] { c_.SensorType->SetValue(At(ev.SensorInputType, sensor)); });
    RunStep([&] { c_.Combo_ChannelLink->SetListIndex(At(ev.SensorChannelLink, sensor)); });
    c_.Combo_EventPopdown_Sensor->SetListIndex(ev.SensorEventPopdown);
    c_.Opt_MatrixEventPopup->SetValue(ev.MatrixEventPopup);
    c_.Opt_EventPopupSensor->SetValue(MaskBit(ev.SensorEventPopup, sensor));
    c_.Combo_AlarmSensor->SetListIndex(ev.SelectedAlarmSensor);
    // Uses the list's real index and not the stored byte, so the pair matches the entry on display
    // even when the stored selection was refused.
    RunStep([&] { c_.AlarmSensor->SetValue(At(ev.SensorAlarmOutput, c_.Combo_AlarmSensor->ListIndex())); });
    c_.Combo_AlarmMotion->SetListIndex(ev.SelectedAlarmMotion);
    RunStep([&] { c_.AlarmMotion->SetValue(At(ev.MotionAlarmOutput, c_.Combo_AlarmMotion->ListIndex())); });
    c_.Combo_RelayTime->SetListIndex(ev.RelayTime);
    c_.AlarmRecordFail->SetValue(ev.RecordFailAlarm);
    c_.AlarmRecordWarning->SetValue(ev.RecordWarningAlarm);
    c_.Combo_PostAlarmRecord->SetListIndex(ev.PostAlarmRecord);
    // Sent last, so listeners see the page fully loaded. The number is this page's index in
    // pages_.
    emit pageShown(2);
}

} // namespace falbrek
