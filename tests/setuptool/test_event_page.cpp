// The event page in the real main window: the pop-up masks as Python's
// struct reads them, the alarm lists' ALL entry following the focus and
// ApplyAllChannel, the channel link's NONE, and stored selections or a
// missing motion channel that the page must not index with.
#include <QRadioButton>
#include <QSlider>

#include "setuptool/byte_helpers.h"
#include "setuptool/form_controls.h"
#include "tests/setuptool/page_support.h"

namespace {

using namespace pagetest;

constexpr std::size_t kEvent = 4608;

class EventPage : public PageSuite {
protected:
    static MainForm* shown(ToolRun& run) { return activeForm(run, 2); }
    static QRadioButton* button(MainForm* f, const char* row, int index) {
        return child<QRadioButton>(f, ArrayName(row, index).toLatin1().constData());
    }
    static void click(QWidget* w) {
        QTest::mouseClick(w, Qt::LeftButton);
        QApplication::processEvents();
    }
};

TEST_F(EventPage, PopupMasksChangeTheirOwnBitOnly) {
    ToolRun run(line(16, 21));
    MainForm* f = shown(run);
    constexpr int C = 16;
    struct Mask {
        const char* list;
        const char* row;
        Bytes<2> EventSettings::*field;
        std::size_t offset;
    };
    const Mask masks[] = {
        {"Combo_MotionChannel", "Opt_EventPopup", &EventSettings::MotionEventPopup, kEvent + 51 * C + 1},
        {"Combo_Sensor", "Opt_EventPopupSensor", &EventSettings::SensorEventPopup, kEvent + 53 * C + 38},
    };
    auto& ev = run.state.Records.Event;
    for (const Mask& m : masks)
        for (int start : {0x0000, 0xFFFF, 0x5A3C})
            for (int bit : {0, 7, 8, 15}) {
                SCOPED_TRACE(testing::Message() << m.row << " start " << start << " bit " << bit);
                ModComFunction::IntToBytes(start, ev.*m.field);
                pick(child<QComboBox>(f, m.list), bit);
                EXPECT_EQ(button(f, m.row, 1)->isChecked(), ((start >> bit) & 1) == 1) << "the list shows the bit";
                for (int on : {1, 0, 1}) {
                    click(button(f, m.row, on));
                    const int expected = on ? (start | (1 << bit)) : (start & ~(1 << bit));
                    ModDownLoad::MakeParameterImage(run.state);
                    EXPECT_EQ(python(run.state.Image, "v = " + std::to_string(expected) +
                                                          "\nprint(data[" + std::to_string(m.offset) + ":" +
                                                          std::to_string(m.offset + 2) + "] == struct.pack('>H', v))"),
                              "True");
                }
            }
    // The highest channel from an empty mask: 80 00.
    ModComFunction::IntToBytes(0, ev.MotionEventPopup);
    pick(child<QComboBox>(f, "Combo_MotionChannel"), 15);
    click(button(f, "Opt_EventPopup", 1));
    ModDownLoad::MakeParameterImage(run.state);
    EXPECT_EQ(python(run.state.Image, "print(data[5425:5427].hex())"), "8000");
}

TEST_F(EventPage, AlarmAllEntryReachesEveryEntryOnFocusLossOrApplyAllChannel) {
    ToolRun run(line(8, 17));
    MainForm* f = shown(run);
    constexpr int n = 7;
    auto& ev = run.state.Records.Event;
    struct Pair {
        const char* list;
        const char* row;
        std::vector<std::uint8_t> EventSettings::*entries;
    };
    const Pair pairs[] = {{"Combo_AlarmSensor", "AlarmSensor", &EventSettings::SensorAlarmOutput},
                          {"Combo_AlarmMotion", "AlarmMotion", &EventSettings::MotionAlarmOutput}};
    QWidget elsewhere;
    elsewhere.resize(100, 60);
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.row);
        auto& entries = ev.*p.entries;
        auto* list = child<QComboBox>(f, p.list);
        const std::vector<std::uint8_t> zeros(n + 2, 0);

        // ON on ALL: the ALL entry only; another window taking the focus is
        // no focus loss; a click elsewhere on the page is.
        entries = zeros;
        pick(list, n + 1);
        click(button(f, p.row, 1));
        std::vector<std::uint8_t> allOnly = zeros;
        allOnly[n + 1] = 1;
        EXPECT_EQ(entries, allOnly);
        elsewhere.show();
        QApplication::setActiveWindow(&elsewhere);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
        QApplication::setActiveWindow(f);
        ASSERT_TRUE(QTest::qWaitForWindowActive(f));
        elsewhere.hide();
        EXPECT_EQ(entries, allOnly);
        click(button(f, "AlarmRecordFail", 0));
        EXPECT_EQ(entries, std::vector<std::uint8_t>(n + 2, 1));
        pick(list, 1);
        EXPECT_TRUE(button(f, p.row, 1)->isChecked());

        // ON on ALL and Save from the menu, which takes no focus: the
        // channels get the ALL entry.
        entries = zeros;
        pick(list, n + 1);
        click(button(f, p.row, 1));
        run.boxes.onPrompt([](vx::dialogs::Request&) { return vx::IDCANCEL; });
        f->actionNamed("Menu_Save")->trigger();
        EXPECT_EQ(entries, std::vector<std::uint8_t>(n + 2, 1));

        // On the third entry ON changes that entry only, also after the
        // focus has left.
        pick(list, 2);
        entries = zeros;
        click(button(f, p.row, 1));
        click(button(f, "AlarmRecordFail", 0));
        std::vector<std::uint8_t> third = zeros;
        third[2] = 1;
        EXPECT_EQ(entries, third);
    }
    // NONE in the channel link stores n + 1.
    pick(child<QComboBox>(f, "Combo_Sensor"), 1);
    pick(child<QComboBox>(f, "Combo_ChannelLink"), n + 1);
    ModDownLoad::MakeParameterImage(run.state);
    EXPECT_EQ(python(run.state.Image, "print(data[" + std::to_string(kEvent + 52 * 8 + 38 + 1) + "])"),
              std::to_string(n + 1));
    EXPECT_TRUE(f->grab().save(QString::fromStdString(vxtest::outputPath("setuptool_event_page.png"))));
}

TEST_F(EventPage, NoMotionChannelAndStoredSelectionsPastTheListsChangeNothing) {
    ToolRun run(line(4, 12));
    MainForm* f = shown(run);
    auto& ev = run.state.Records.Event;
    // As from a file of another recorder: selections up to 255, a matrix
    // pop-up a 4-channel model does not offer.
    ev.SelectedSensor = 255;
    ev.SelectedAlarmSensor = 200;
    ev.SelectedAlarmMotion = 255;
    ev.SensorChannelLink[0] = 255;
    ev.MatrixEventPopup = 1;
    ModComFunction::IntToBytes(0x1234, ev.MotionEventPopup);
    f->CtrlValueSetting();
    clickPage(f, 2);
    ModDownLoad::MakeParameterImage(run.state);
    const ParameterImage before = run.state.Image;

    EXPECT_EQ(child<QComboBox>(f, "Combo_MotionChannel")->currentIndex(), -1);
    EXPECT_FALSE(child(f, "cmdDetectionSetting")->isEnabled());
    EXPECT_FALSE(button(f, "Opt_MatrixEventPopup", 0)->isEnabled());
    EXPECT_TRUE(button(f, "Opt_MatrixEventPopup", 1)->isChecked());
    auto* slider = child<QSlider>(f, "Slider_Sensitivity");
    QTest::keyClick(slider, Qt::Key_End);
    QTest::keyClick(slider, Qt::Key_PageDown);
    click(button(f, "Opt_EventPopup", 1));
    click(button(f, "Opt_EventPopup", 0));
    click(child(f, "cmdDetectionSetting"));
    for (int page : {0, 1, 2, 3, 4, 5, 6, 2})
        clickPage(f, page);
    ModDownLoad::MakeParameterImage(run.state);
    EXPECT_EQ(run.state.Image, before);
    EXPECT_TRUE(run.boxes.boxes().empty());

    // Picking a channel then enables the zone button and shows its values.
    ev.MotionSensitivity[3] = 6;
    pick(child<QComboBox>(f, "Combo_MotionChannel"), 3);
    EXPECT_TRUE(child(f, "cmdDetectionSetting")->isEnabled());
    EXPECT_EQ(slider->value(), 6);
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(ev.MotionSensitivity[3], 5);
    EXPECT_EQ(ev.MotionSensitivity[2], 4);
}

} // namespace
