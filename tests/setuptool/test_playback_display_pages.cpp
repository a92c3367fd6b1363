// The playback and display pages in the real main window, and a settings
// file whose values the controls do not offer going through every page and
// back into an identical image.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

#include <cstdlib>

#include "setuptool/form_controls.h"
#include "setuptool/settings_file.h"
#include "tests/setuptool/page_support.h"

namespace {

using namespace pagetest;

constexpr std::size_t kPlayback = 6400;
// Offset in the packed image of the first display byte; the row offsets below are added to it. The
// Python expressions spell the same place as the literal 6528, so both have to change together.
constexpr std::size_t kDisplay = 6528;

class PlaybackDisplay : public PageSuite {
protected:
    static MainForm* shown(ToolRun& run, int page) { return activeForm(run, page); }
    // Offsets come out in ascending order and an empty result means equal images, so a caller can
    // compare the whole list with the one byte it expects to change.
    static std::vector<std::size_t> changedBytes(const ParameterImage& before, const ParameterImage& after) {
        std::vector<std::size_t> out;
        for (std::size_t k = 0; k < kImageSize; ++k)
            if (before[k] != after[k])
                out.push_back(k);
        return out;
    }
};

TEST_F(PlaybackDisplay, TheAudioRowHidesOnAllAndItsValueStays) {
    // Two channel counts are run because ALL sits behind the single channels, at the index equal
    // to the count: entry 4 of 5 for the first pair, entry 16 of 17 for the second.
    for (const auto& [channels, model] : {std::pair{4, 12}, std::pair{16, 21}}) {
        SCOPED_TRACE(channels);
        ToolRun run(line(channels, model));
        MainForm* f = shown(run, 3);
        auto* list = child<QComboBox>(f, "Combo_Playback_Channel");
        QWidget* page = child(f, "PlayBackSetup");
        QWidget* label = child(f, "PlaybackAudioLabel");
        QWidget* options = child(f, "PlaybackAudioOptFrame");
        ASSERT_EQ(list->count(), channels + 1);
        EXPECT_EQ(list->itemText(channels), "ALL");
        EXPECT_EQ(list->currentIndex(), channels);
        EXPECT_FALSE(label->isVisible());
        EXPECT_FALSE(options->isVisible());
        EXPECT_EQ(page->size(), QSize(Twips(4000), Twips(1335)));
        // The controls write to the records; the image holds their values after this packing.
        // Without the call the Python read below would see an older state.
        ModDownLoad::MakeParameterImage(run.state);
        // The three bytes from 6400 are the channel selection, the start point and the audio
        // option, in that order. For 4 channels on ALL this reads 4 0 1.
        EXPECT_EQ(python(run.state.Image, "print(*struct.unpack_from('3B', data, 6400))"),
                  std::to_string(channels) + " 0 1")
            << "ALL is stored as the channel count; the audio stays on";

        // Taken while the audio row is still hidden, so the check after the pick can tell a page
        // that grew from 1335 to 1815 twips from one that also moved.
        const QPoint corner = page->pos();
        pick(list, 0);
        EXPECT_TRUE(label->isVisible());
        EXPECT_TRUE(options->isVisible());
        EXPECT_TRUE(child<QRadioButton>(f, "PlaybackAudio(1)")->isChecked());
        EXPECT_EQ(page->size(), QSize(Twips(4000), Twips(1815)));
        EXPECT_EQ(page->pos(), corner) << "the row does not move the page";
        if (channels == 4) {
            EXPECT_TRUE(f->grab().save(QString::fromStdString(vxtest::outputPath("setuptool_playback_channel.png"))));
        }

        // Audio goes off while its row is visible, to prove that the button reaches the record. It
        // is switched on again before ALL hides the row, so the final bytes must be 4 6 1 for 4
        // channels, with the start point 6 picked in between.
        QTest::mouseClick(child<QRadioButton>(f, "PlaybackAudio(0)"), Qt::LeftButton);
        pick(child<QComboBox>(f, "Combo_StartPoint"), 6);
        EXPECT_EQ(run.state.Records.Playback.PlaybackAudio, 0);
        QTest::mouseClick(child<QRadioButton>(f, "PlaybackAudio(1)"), Qt::LeftButton);
        pick(list, channels);
        EXPECT_FALSE(label->isVisible());
        EXPECT_EQ(page->height(), Twips(1335));
        ModDownLoad::MakeParameterImage(run.state);
        EXPECT_EQ(python(run.state.Image, "print(*struct.unpack_from('3B', data, 6400))"),
                  std::to_string(channels) + " 6 1");
    }
}

TEST_F(PlaybackDisplay, EachDisplayOptionWritesOnlyItsOwnByte) {
    ToolRun run(line(8, 17));
    MainForm* f = shown(run, 4);
    struct Row {
        const char* name;
        std::size_t byte;
    };
    // Byte 4 has no row here because it belongs to the list Combo_VGA, which is driven separately
    // below. The offsets count from kDisplay.
    const Row rows[] = {{"Display_CameraName", 0}, {"Display_TimeDate", 1}, {"DisplayHDD", 2},
                        {"Display_Borders", 3},    {"Display_RecIcon", 5},  {"Display_MotionIcon", 6}};
    ModDownLoad::MakeParameterImage(run.state);
    ParameterImage before = run.state.Image;
    EXPECT_EQ(python(before, "print(*data[6528:6535])"), "1 1 1 1 0 0 1");
    // Packs, compares with the previous image and then makes the new image the baseline, so each
    // call sees the effect of the one click or pick before it.
    auto check = [&](std::size_t byte, int value) {
        ModDownLoad::MakeParameterImage(run.state);
        const auto changed = changedBytes(before, run.state.Image);
        // No change is allowed because a click can choose the value already stored:
        // Display_RecIcon starts at 0 and its first click is 0. The value check that follows still
        // proves that the byte is right.
        EXPECT_TRUE(changed.empty() || changed == std::vector<std::size_t>{kDisplay + byte});
        EXPECT_EQ(python(run.state.Image, "print(data[" + std::to_string(kDisplay + byte) + "])"),
                  std::to_string(value));
        before = run.state.Image;
    };
    for (const Row& r : rows)
        for (int v : {0, 1, 0}) {
            SCOPED_TRACE(testing::Message() << r.name << " " << v);
            QTest::mouseClick(child<QRadioButton>(f, ArrayName(r.name, v).toLatin1()), Qt::LeftButton);
            check(r.byte, v);
        }
    auto* vga = child<QComboBox>(f, "Combo_VGA");
    EXPECT_EQ(vga->count(), 4);
    // The list starts at 0 and no two neighbours in this order are equal, so each pick really
    // changes the byte; the last one restores the default.
    for (int v : {3, 1, 2, 0}) {
        SCOPED_TRACE(v);
        pick(vga, v);
        check(4, v);
    }
    EXPECT_TRUE(f->grab().save(QString::fromStdString(vxtest::outputPath("setuptool_display_page.png"))));
}

TEST_F(PlaybackDisplay, ValuesNoControlOffersSurviveEveryPageAndPackUnchanged) {
    // Bytes outside the code page: shown as marks, never written back as "?".
    setenv("VX_CODEPAGE", "CP1252", 1);
    ToolRun run(line(4, 12));
    MainForm* f = shown(run, 0);

    // A file with a name filling its 13 bytes, a contrast of 20 and indexes
    // past their lists, opened while the pages show the defaults.
    auto& r = run.state.Records;
    SetText(r.Camera.Cameras[0].CameraName, "ABCDEFGHIJKLM");
    // Windows-1252 gives byte 0x81 no character. The text box therefore shows U+FFFD in its place,
    // and the raw bytes 4e 81 4d 45 must still be in the image at the end.
    SetText(r.Camera.Cameras[1].CameraName, "N\x81ME");
    r.Camera.Pictures[0].Contrast = 20;
    r.Camera.Pictures[2].Hue = 200;
    r.Camera.SequenceTime = 50;
    r.Camera.Spot = 99;
    r.Camera.Cameras[0].Covert = 7;
    r.Camera.Ptz[0].PtzModel = 40;
    r.Camera.Ptz[0].BaudRate = 9;
    r.Camera.Ptz[1].PanReverse = 2;
    r.Camera.Ptz[3].FocusReverse = 3;
    // A channel of 200 on a 4-channel tool and an audio value of 5, where the buttons stand for 0
    // and 1. These numbers come back in the last check.
    r.Playback = {200, 30, 5, {}};
    r.Display = {9, 1, 2, 0, 7, 3, 4};
    const std::string path = vxtest::sandbox().root + "/odd.qm4";
    ASSERT_EQ(WriteSettingsFile(run.state, path), SaveResult::Saved);
    // The odd values are now in the file and are wiped from memory. What is found in the records
    // after Open must therefore have come from the file.
    SetAllDefaults(run.state);
    f->CtrlValueSetting();

    run.boxes.onPrompt([&](vx::dialogs::Request& q) {
        q.values.assign(1, QString::fromStdString(path));
        return vx::IDOK;
    });
    f->actionNamed("Menu_Open")->trigger();
    QApplication::processEvents();
    ASSERT_EQ(r.Camera.Pictures[0].Contrast, 20);
    // The file's image; Open itself puts the record list on its first entry.
    const ParameterImage opened = run.state.Image;

    auto* name = child<QLineEdit>(f, "txtCameraName");
    EXPECT_EQ(name->text(), "ABCDEFGHIJKLM") << "shown whole, not cut to the box's 12";
    EXPECT_EQ(child<QSlider>(f, "Slider_Contrast")->value(), 8) << "the slider stays as it was";
    EXPECT_EQ(child<QComboBox>(f, "Combo_Spot")->currentIndex(), -1) << "refilled, and 99 is no item";

    // Every page, the camera page's boxes entered and left on each channel.
    for (int page : {0, 1, 2, 3, 4, 5, 6, 0}) {
        clickPage(f, page);
        if (page != 0)
            continue;
        for (int c = 0; c < 4; ++c) {
            pick(child<QComboBox>(f, "Combo_CameraSetup_Channel"), c);
            // Nothing is typed. Moving the focus from the name to the PTZ box and back runs
            // whatever the boxes do on entry and exit, where a shortened or converted text could
            // be written back to the record.
            QTest::mouseClick(name, Qt::LeftButton);
            QTest::mouseClick(child<QLineEdit>(f, "txtPTZID"), Qt::LeftButton);
            QTest::mouseClick(name, Qt::LeftButton);
            if (c == 1) {
                EXPECT_EQ(name->text(), QStringLiteral("N\uFFFDME"));
            }
        }
        clickPage(f, 3);
        clickPage(f, 4);
    }
    EXPECT_TRUE(run.boxes.boxes().empty());
    ModDownLoad::MakeParameterImage(run.state);
    // One byte may differ. Open moved the record list's selection in the records after the file's
    // image was taken over, and the repacking makes that move visible.
    EXPECT_EQ(changedBytes(opened, run.state.Image), std::vector<std::size_t>{kSectionOffsets[kRecordSection] + 2});
    // Read at fixed offsets by Python, independently of the C++ records: the first name fills
    // bytes 3 to 15, the second starts at 19, and the contrast is byte 99.
    EXPECT_EQ(python(run.state.Image, "print(struct.unpack_from('13s', data, 3)[0].decode(), data[19:23].hex(), data[99], "
                                      "*data[6400:6403], *data[6528:6535])"),
              "ABCDEFGHIJKLM 4e814d45 20 200 30 5 9 1 2 0 7 3 4");
}

} // namespace
