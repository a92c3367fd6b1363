// The camera page in the real main window: the factory names and PTZ IDs as
// Python reads them from the packed image, typed names and IDs committed on
// focus loss for the channel shown, the PTZ ID refused past 255 or pasted
// past the key filter, and the sliders writing their own channel only.
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSlider>

#include <cstdio>

#include "setuptool/form_controls.h"
#include "tests/setuptool/page_support.h"

namespace {

using namespace pagetest;

class CameraPage : public PageSuite {
protected:
    // The page shown in an active window, so focus moves as for the operator.
    static MainForm* shown(ToolRun& run) { return activeForm(run, 0); }
    static std::size_t ptzOffset(int channels, int c) { return 3 + 16 * channels + 8 * c; }
    static std::size_t pictureOffset(int channels, int c) { return 3 + 24 * channels + 8 * c; }
    static bool boxShown(const ToolRun& run, int text) {
        for (const QString& t : run.boxTexts())
            if (t == MessageText(kLangEnglish, text))
                return true;
        return false;
    }
};

// Per channel, as Python reads the image: the name field in hex and the PTZ ID.
std::string namesAndIds(const ParameterImage& image, int channels) {
    return python(image, "C = " + std::to_string(channels) +
                             "\nprint(' '.join(struct.unpack_from('13s', data, 3 + 16 * c)[0].hex() + ':' + "
                             "str(struct.unpack_from('B', data, 3 + 16 * C + 8 * c + 1)[0]) for c in range(C)))");
}

std::string hexOf(const std::string& bytes) {
    std::string out;
    char two[3];
    for (unsigned char b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

TEST_F(CameraPage, FactoryNamesAndPtzIdsOfEveryChannel) {
    for (const auto& [channels, model] : {std::pair{4, 12}, std::pair{8, 17}, std::pair{16, 21}}) {
        SCOPED_TRACE(channels);
        ToolRun run(line(channels, model));
        MainForm* f = shown(run);
        auto* list = child<QComboBox>(f, "Combo_CameraSetup_Channel");
        ASSERT_EQ(list->count(), channels);
        EXPECT_EQ(list->currentIndex(), 0) << "the defaults end on the first channel";
        std::string expected;
        for (int c = 0; c < channels; ++c) {
            EXPECT_EQ(list->itemText(c).toStdString(), "CH  " + std::to_string(c + 1));
            char name[16];
            std::snprintf(name, sizeof name, "CH-%02d", c + 1);
            expected += (c ? " " : "") + hexOf(std::string(name) + std::string(8, '\0')) + ":" + std::to_string(c + 1);
        }
        // The last channel as the page shows it.
        pick(list, channels - 1);
        EXPECT_EQ(child<QLineEdit>(f, "txtCameraName")->text(), QStringLiteral("CH-%1").arg(channels, 2, 10, QLatin1Char('0')));
        EXPECT_EQ(child<QLineEdit>(f, "txtPTZID")->text(), QString::number(channels));
        ModDownLoad::MakeParameterImage(run.state);
        EXPECT_EQ(namesAndIds(run.state.Image, channels), expected);
    }
}

TEST_F(CameraPage, TypedNamesAndPtzIdsCommitForTheChannelShownWhenTheBoxLosesTheFocus) {
    ToolRun run(line(4, 12));
    MainForm* f = shown(run);
    auto* list = child<QComboBox>(f, "Combo_CameraSetup_Channel");
    auto* name = child<QLineEdit>(f, "txtCameraName");
    auto* ptz = child<QLineEdit>(f, "txtPTZID");
    auto& cam = run.state.Records.Camera;

    // Refused keys are dropped, the box stops at 12; picking another channel
    // first stores the name for the channel shown before.
    typeInto(name, "Gate&North!,East:");
    QKeyEvent accented(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("\u00e9"));
    QApplication::sendEvent(name, &accented);
    QTest::keyClicks(name, "West");
    EXPECT_EQ(name->text(), "GateNorthEas");
    pick(list, 1);
    EXPECT_EQ(TextOf(cam.Cameras[0].CameraName), "GateNorthEas");
    typeInto(name, "Lot");
    typeInto(ptz, "255");
    EXPECT_EQ(TextOf(cam.Cameras[1].CameraName), "Lot");
    typeInto(name, "");
    EXPECT_EQ(cam.Ptz[1].PtzId, 255);

    // An emptied name shows the stored one again.
    QTest::mouseClick(ptz, Qt::LeftButton);
    EXPECT_EQ(name->text(), "Lot");
    EXPECT_EQ(TextOf(cam.Cameras[1].CameraName), "Lot");

    // 256 is refused with 270 and the focus stays; an emptied box shows the
    // old ID; a pasted text that is no number is refused the same way.
    struct Row {
        QString typed;
        bool paste;
        bool refused;
        const char* shownAfter;
    };
    const Row rows[] = {
        {"256", false, true, "256"}, {"", false, false, "255"}, {"1e3", true, true, "1e3"},
        {"-1", true, true, "-1"},    {" 12", true, true, " 12"}, {"0", false, false, "0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed.toStdString());
        run.boxes.clear();
        if (r.paste) {
            QApplication::clipboard()->setText(r.typed);
            QTest::mouseClick(ptz, Qt::LeftButton);
            QTest::keyClick(ptz, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(ptz, Qt::Key_V, Qt::ControlModifier);
            EXPECT_EQ(ptz->text(), r.typed);
        } else {
            typeInto(ptz, r.typed);
        }
        const std::uint8_t before = cam.Ptz[1].PtzId;
        QTest::mouseClick(name, Qt::LeftButton);
        EXPECT_EQ(boxShown(run, 270), r.refused);
        EXPECT_EQ(run.boxes.boxes().size(), r.refused ? 1u : 0u);
        EXPECT_EQ(QApplication::focusWidget(), r.refused ? static_cast<QWidget*>(ptz) : static_cast<QWidget*>(name));
        EXPECT_EQ(ptz->text().toStdString(), r.shownAfter);
        if (r.refused) {
            EXPECT_EQ(cam.Ptz[1].PtzId, before);
            typeInto(ptz, "");
            QTest::mouseClick(name, Qt::LeftButton);
        }
    }
    EXPECT_EQ(cam.Ptz[1].PtzId, 0);

    // Typed digits only: letters never reach the box.
    typeInto(ptz, "4x2");
    EXPECT_EQ(ptz->text(), "42");

    ModDownLoad::MakeParameterImage(run.state);
    EXPECT_EQ(namesAndIds(run.state.Image, 4),
              hexOf(std::string("GateNorthEas") + '\0') + ":1 " + hexOf(std::string("Lot") + std::string(10, '\0')) +
                  ":0 " + hexOf(std::string("CH-03") + std::string(8, '\0')) + ":3 " +
                  hexOf(std::string("CH-04") + std::string(8, '\0')) + ":4");
    EXPECT_TRUE(f->grab().save(QString::fromStdString(vxtest::outputPath("setuptool_camera_page.png"))));
}

TEST_F(CameraPage, EachSliderOnChannelThreeChangesOnlyItsOwnByteOfThatChannel) {
    ToolRun run(line(4, 12));
    MainForm* f = shown(run);
    pick(child<QComboBox>(f, "Combo_CameraSetup_Channel"), 2);
    const char* sliders[] = {"Slider_Contrast", "Slider_Brightness", "Slider_Hue", "Slider_Sharpness",
                             "Slider_VerticalAperture", "Slider_ColorGain"};
    const int defaults[] = {8, 8, 8, 1, 1, 9};
    ModDownLoad::MakeParameterImage(run.state);
    ParameterImage before = run.state.Image;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(sliders[i]);
        auto* slider = child<QSlider>(f, sliders[i]);
        EXPECT_EQ(slider->value(), defaults[i]);
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(4, slider->height() / 2));
        QTest::keyClick(slider, Qt::Key_Home);
        QTest::keyClick(slider, Qt::Key_PageUp);
        QTest::keyClick(slider, Qt::Key_Right);
        ModDownLoad::MakeParameterImage(run.state);
        std::vector<std::size_t> changed;
        for (std::size_t k = 0; k < kImageSize; ++k)
            if (run.state.Image[k] != before[k])
                changed.push_back(k);
        EXPECT_EQ(changed, std::vector<std::size_t>{pictureOffset(4, 2) + static_cast<std::size_t>(i)});
        EXPECT_EQ(python(run.state.Image, "print(data[" + std::to_string(pictureOffset(4, 2) + i) + "])"), "6")
            << "home, one large step of 5, one small step";
        before = run.state.Image;
    }
}

} // namespace
