// The network and system pages in the real main window: text boxes typed and
// left, lists picked, and the bytes of the packed image read back by Python.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <fstream>
#include <random>
#include <sstream>

#include "setuptool/byte_helpers.h"
#include "setuptool/form_controls.h"
#include "setuptool/model_table.h"
#include "setuptool/parameter_image.h"
#include "tests/setuptool/page_support.h"

namespace {

using namespace pagetest;

// Start of the network section in the packed image; the field offsets below are added to it. The
// Python scripts spell the same places as plain numbers, so 6692 is kNet + 36 and 6659 is kNet +
// 3, and both forms must change together.
constexpr std::size_t kNet = 6656;
constexpr std::size_t kSys = 6912;

// Runs a Python script over the packed image; its output lines come back.
QStringList python(const ParameterImage& image, const char* script, const QStringList& args = {}) {
    // Each call writes over the same file, so a script sees just the image passed with it.
    const std::string path = vxtest::sandbox().root + "/image.bin";
    // The stream is a temporary that closes at the end of this statement, so the bytes are written
    // out before Python starts.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    QProcess py;
    // With -c, Python puts "-c" in sys.argv[0], so the image path is argv[1] and the extra
    // arguments begin at argv[2].
    py.start("python3", QStringList{"-c", QString::fromLatin1(script), QString::fromStdString(path)} + args);
    // EXPECT is used because ASSERT needs a function returning void. After a failure the list may
    // be short, which is why callers check its size before they index it.
    EXPECT_TRUE(py.waitForFinished(30000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    return QString::fromLatin1(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Holds one running tool and its main form. A test calls start() before anything else, since the
// other helpers and the tests work through run and f.
class Pages : public PageSuite {
protected:
    // A second call replaces the tool, so widget pointers and references into the earlier state
    // must not be used afterwards. A failing ASSERT here leaves this helper but not the test that
    // called it.
    void start(int channels, int model) {
        run = std::make_unique<ToolRun>(line(channels, model));
        f = run->app->mainForm();
        ASSERT_NE(f, nullptr);
        // The tests compare QApplication::focusWidget() with a box, which works only while the
        // window is active.
        QApplication::setActiveWindow(f);
        ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    }
    void showPage(int page) {
        QTest::mouseClick(child<QPushButton>(f, ArrayName("Menu", page).toLatin1()), Qt::LeftButton);
        QApplication::processEvents();
    }
    // Counts the recorded boxes whose whole text equals the English message with this number.
    // Tests clear run->boxes first, so that earlier messages are not counted.
    int boxesOf(int text) const {
        int n = 0;
        for (const QString& t : run->boxTexts())
            n += t == MessageText(kLangEnglish, text) ? 1 : 0;
        return n;
    }
    // Into the box with the mouse, its text replaced by typing, out with Tab.
    void typeAndLeave(QLineEdit* box, const QString& text) {
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        // Needed for an empty text: keyClicks then types nothing, and the old content would stay
        // in the box.
        QTest::keyClick(box, Qt::Key_Delete);
        // Real key events pass through the box's own input limits, which setText would partly
        // bypass. That is how "12345" can end up as "1234".
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Tab);
        QApplication::processEvents();
    }
    std::unique_ptr<ToolRun> run;
    MainForm* f = nullptr;
};

// Each row is typed into its box, then the image is packed again and compared. A taken value must
// equal what Python packs from the shown text; a refused one must leave the image as it was and
// hold the focus.
TEST_F(Pages, AddressesAndPortsAreStoredWhenTheBoxIsLeftOrRefused) {
    start(4, 12);
    showPage(5);
    struct Row {
        const char* box;
        std::size_t offset;  // in the image
        const char* typed;
        int message;         // 0: taken
        const char* shown;   // the box afterwards
    };
    // The DNS address follows the dual entries, which take four bytes per channel plus one entry
    // for ALL, so its offset depends on the channel count: 111 + 4 * 4 = 127 for four channels.
    const std::size_t dns = kNet + 111 + 4 * 4;
    const Row rows[] = {
        {"txtIPAddress", kNet + 36, "010.1.1.1", 0, "010.1.1.1"},
        {"txtSubnetMask", kNet + 40, "192.168.1", 271, "192.168.1"},
        {"txtGateway", kNet + 44, "1.2.3.4.5", 271, "1.2.3.4.5"},
        {"txtDNSAddress", dns, "256.1.1.1", 271, "256.1.1.1"},
        {"txtGateway", kNet + 44, "1..2.3", 271, "1..2.3"},
        {"txtSubnetMask", kNet + 40, "1000.1.1.1", 271, "1000.1.1.1"},
        {"txtSubnetMask", kNet + 40, "", 0, "255.255.255.0"},
        {"txtDNSAddress", dns, "8.8.4.4", 0, "8.8.4.4"},
        {"txtDNSPort1", kNet + 20, "9999", 0, "9999"},
        {"txtNetworkPort", kNet + 32, "0", 0, "0"},
        {"txtNetworkPort", kNet + 32, "", 0, "0"},
        {"txtDNSPort1", kNet + 20, "12345", 0, "1234"},  // a fifth digit cannot be typed
        {"txtNetworkPort", kNet + 32, "8a0", 0, "80"},   // nor a letter
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.box) + " '" + row.typed + "'");
        auto* box = child<QLineEdit>(f, row.box);
        // Records reach the image only by packing, so it is packed here to give an up-to-date copy
        // to compare with.
        ModDownLoad::MakeParameterImage(run->state);
        const ParameterImage before = run->state.Image;
        run->boxes.clear();
        typeAndLeave(box, QString::fromLatin1(row.typed));
        EXPECT_EQ(box->text(), QString::fromLatin1(row.shown));
        ModDownLoad::MakeParameterImage(run->state);
        if (row.message) {
            // Exactly one message: a check that ran twice, once for the key and once for the lost
            // focus, would show up here.
            EXPECT_EQ(boxesOf(row.message), 1);
            EXPECT_EQ(QApplication::focusWidget(), box) << "the focus stays in the box";
            EXPECT_EQ(run->state.Image, before) << "nothing is stored";
            // Emptied, the box shows the stored value again and lets go.
            run->boxes.clear();
            typeAndLeave(box, QString());
            EXPECT_TRUE(run->boxTexts().empty());
            EXPECT_NE(QApplication::focusWidget(), box);
        } else {
            EXPECT_TRUE(run->boxTexts().empty());
            EXPECT_NE(QApplication::focusWidget(), box);
        }
        // The four bytes as stored, and as Python's struct packs the text.
        const QStringList out = python(run->state.Image, R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
o, text = int(sys.argv[2]), sys.argv[3]
stored = data[o:o + 4]
if '.' in text:
    want = struct.pack('4B', *[int(p) for p in text.split('.')])
else:
    want = struct.pack('>I', int(text))
print(stored.hex(), want.hex())
)",
                                       {QString::number(row.offset), QString::fromLatin1(row.message ? "0" : row.shown)});
        // For refused rows the script gets "0" in place of the text, because int() would raise an
        // error on an empty part as in "1..2.3". Its output is then ignored.
        if (!row.message) {
            ASSERT_EQ(out.size(), 1);
            const QStringList pair = out[0].split(' ');
            EXPECT_EQ(pair[0], pair[1]);
        }
    }
    // 010.1.1.1 is ten, not the octal eight of the C library's reader.
    const QStringList out = python(run->state.Image, R"(
import socket, sys
data = open(sys.argv[1], 'rb').read()
print(data[6692:6696].hex(), socket.inet_aton('010.1.1.1').hex())
)");
    // The stored half comes from the first row, as no later row touches the IP address.
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0], "0a010101 08010101");

    // The PPPoE boxes: the password shows stars, both are stored padded.
    choose(child<QComboBox>(f, "Combo_NetworkType"), 2);
    // This box belongs to the PPPoE frame, so type 2 is picked first to bring the frame up for the
    // mouse.
    auto* password = child<QLineEdit>(f, "txtPassword");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    typeAndLeave(child<QLineEdit>(f, "txtID"), "user@isp");
    // Sixteen characters, four more than are expected in the image.
    typeAndLeave(password, "secret1234567890");
    typeAndLeave(child<QLineEdit>(f, "txtPPPOEPort"), "8080");
    ModDownLoad::MakeParameterImage(run->state);
    // A reference, not a copy, so it also shows the bytes of the packing done further down.
    const auto& img = run->state.Image;
    // The ID field is 32 bytes long: 8 characters and 24 zeros.
    EXPECT_EQ(std::string(img.begin() + kNet + 56, img.begin() + kNet + 88), std::string("user@isp") + std::string(24, '\0'));
    // The password field is 13 bytes long: 12 characters and a closing zero, so "7890" is cut off.
    EXPECT_EQ(std::string(img.begin() + kNet + 88, img.begin() + kNet + 101), std::string("secret123456") + '\0');
    EXPECT_EQ(ModPublicVariable::BytesToLong(run->state.Records.Network.PppoePort), 8080u);
    // An emptied DDNS server is stored empty.
    typeAndLeave(child<QLineEdit>(f, "txtDNSServer1"), "");
    ModDownLoad::MakeParameterImage(run->state);
    // The server name fills the 32 bytes right after the four of the DNS address.
    EXPECT_EQ(std::string(img.begin() + dns + 4, img.begin() + dns + 36), std::string(32, '\0'));
}

// Walks through the three connection types and checks after each pick which frame is visible,
// where it stands and what is packed. The DNS text is typed once beforehand and must survive the
// picks, even while its box is hidden.
TEST_F(Pages, NetworkTypeMovesItsFrameToOnePlaceAndKeepsTheDnsAddress) {
    start(4, 12);
    showPage(5);
    auto* type = child<QComboBox>(f, "Combo_NetworkType");
    auto* dnsBox = child<QLineEdit>(f, "txtDNSAddress");
    typeAndLeave(dnsBox, "10.0.0.53");
    // The order matches the rows of the list, so the row number also serves as the index of the
    // frame.
    const char* frames[] = {"StaticIP", "DHCP", "PPPoE"};
    // Each pick differs from the one before, and types 0 and 1 are reached twice, from different
    // types.
    for (int t : {1, 0, 2, 1, 0}) {
        SCOPED_TRACE(t);
        choose(type, t);
        for (int k = 0; k < 3; ++k) {
            QWidget* frame = child(f, frames[k]);
            EXPECT_EQ(frame->isVisible(), k == t) << frames[k];
            if (k == t) {
                // The position is checked on each visit, so a frame that moved only the first
                // time, or moved further each time, would fail.
                EXPECT_EQ(frame->y(), Twips(2520));
            }
        }
        // DHCP, type 1, hides the DNS box together with its label.
        EXPECT_EQ(dnsBox->isVisible(), t != 1);
        EXPECT_EQ(child(f, "NetworkSetupLabel(1)")->isVisible(), t != 1);
        EXPECT_EQ(dnsBox->text(), "10.0.0.53");
        ModDownLoad::MakeParameterImage(run->state);
        const auto& img = run->state.Image;
        // The type is stored twice, in the first two bytes of the section, and a pick has to set
        // both.
        EXPECT_EQ(img[kNet], t);
        EXPECT_EQ(img[kNet + 1], t);
        const std::size_t dns = kNet + 111 + 16;
        EXPECT_EQ(std::vector<int>(img.begin() + dns, img.begin() + dns + 4), (std::vector<int>{10, 0, 0, 53}));
        if (t == 0 || t == 2) {
            EXPECT_TRUE(f->grab().save(QString::fromStdString(
                vxtest::outputPath(std::string("setuptool_network_") + frames[t] + ".png"))));
        }
    }
    EXPECT_TRUE(f->grab().save(QString::fromStdString(vxtest::outputPath("setuptool_network_DHCP.png"))));
    EXPECT_TRUE(run->boxTexts().empty());
}

// Runs a four-channel and a sixteen-channel model in turn. The third number of each tuple is how
// many rates the dual list offers for ALL, and it differs between the models.
TEST_F(Pages, JpegAllRateAndDualAllListFollowTheModel) {
    for (const auto& [channels, model, dualAll] : {std::tuple{4, 12, 11}, std::tuple{16, 21, 10}}) {
        SCOPED_TRACE(model);
        start(channels, model);
        // The highest channel number, counted from 0. Row n + 1 of the channel lists therefore
        // stands for ALL: row 4 with four channels, row 16 with sixteen.
        const int n = channels - 1;
        NetworkSettings& net = run->state.Records.Network;
        // Entries above n + 1 belong to no channel and keep whatever they hold.
        for (std::size_t e = static_cast<std::size_t>(n) + 2; e < kJpegFpsEntries; ++e)
            net.JpegFps[e] = static_cast<std::uint8_t>(0xE0 + e);
        // Set in the record because the button for it is hidden and cannot be clicked.
        net.DualAudioRecord = 1;
        // Brings the records changed above into the controls; without it the form would still show
        // the earlier values.
        f->CtrlValueSetting();
        showPage(5);
        EXPECT_TRUE(run->boxTexts().empty()) << "factory rates are within the budget";
        auto* hiddenOn = child<QRadioButton>(f, "Opt_DualAudioRecord(1)");
        EXPECT_TRUE(hiddenOn->isChecked());
        EXPECT_FALSE(hiddenOn->isVisible());

        auto* jpegChannel = child<QComboBox>(f, "Combo_Jpeg_FPS_CH");
        auto* jpeg = child<QComboBox>(f, "Combo_Jpeg_FPS");
        // Channel 1 first gets a rate of its own, so that the later pick on ALL has a different
        // value to overwrite.
        choose(jpegChannel, 1);
        choose(jpeg, 2);
        choose(jpegChannel, n + 1);
        const int k = 5;
        choose(jpeg, k);
        // Leaves the network page before packing, so the check also covers what happens when the
        // page is left.
        QTest::mouseClick(child<QPushButton>(f, "Menu(6)"), Qt::LeftButton);
        ModDownLoad::MakeParameterImage(run->state);
        const QStringList out = python(run->state.Image, R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
print(' '.join(str(b) for b in struct.unpack_from('17B', data, 6659)), data[6656 + 105])
)");
        ASSERT_EQ(out.size(), 1);
        QStringList want;
        // With four channels, entries 0 to 4 must be 5, and entries 5 to 16 keep 229 to 240, the
        // values 0xE5 to 0xF0 set above. With sixteen channels all 17 entries are 5.
        for (int e = 0; e < 17; ++e)
            want << QString::number(e <= n + 1 ? k : 0xE0 + e);
        EXPECT_EQ(out[0], want.join(' ') + " 1") << "the hidden audio byte is kept";

        showPage(5);
        auto* dualChannel = child<QComboBox>(f, "Combo_DualRecordChannel");
        QTest::mouseClick(child<QRadioButton>(f, "DualResolution(0)"), Qt::LeftButton);
        choose(dualChannel, n + 1);
        // ALL has a list length set by the model, while a single channel offers the full
        // kFrameRateCount rates. Going back to channel 0 shows that the list is filled again on
        // each change.
        EXPECT_EQ(child<QComboBox>(f, "Combo_DualFPS")->count(), dualAll);
        choose(dualChannel, 0);
        EXPECT_EQ(child<QComboBox>(f, "Combo_DualFPS")->count(), kFrameRateCount);
    }
}

// Writes rates straight into the records, past the checks of the controls, and then has the page
// shown. The same rate is tried on a single channel and on ALL, which differ in the warning and in
// the total.
TEST_F(Pages, ShownOverBudgetDualRateWarnsThroughItsListAndShowsThePlainTotal) {
    start(16, 21);
    NetworkSettings& net = run->state.Records.Network;
    net.DualResolution = 0;
    net.DualRecordChannel = 0;
    for (int c = 0; c < 16; ++c)
        net.Dual[static_cast<std::size_t>(c)].DualFps[0] = static_cast<std::uint8_t>(kFrameRateCount - 1);
    run->boxes.clear();
    f->ShowNetworkSetup();
    // At least one, as the number of warnings raised while the page fills is left open.
    EXPECT_GE(boxesOf(287), 1) << "selecting the stored rate checks it";
    const int budget = ModModel::GetMaxTotalFps(21, kVideoNtsc, 0);
    const int total = 16 * FrameRateRowOf(kVideoNtsc)[kFrameRateCount - 1];
    // Guards the premise: if sixteen times the last rate fitted the budget, the warning and the
    // total would prove nothing.
    ASSERT_GT(total, budget);
    EXPECT_EQ(child<QLabel>(f, "DualCurrent")->text(), QString::number(total));
    // Shown again on ALL, the figure stops at the budget and nothing warns.
    net.DualRecordChannel = 16;
    net.Dual[16].DualFps[0] = static_cast<std::uint8_t>(kFrameRateCount - 1);
    // Shown twice on purpose. Messages of the first call, which moves the lists to ALL, are
    // cleared, and just the repeated call has to stay silent.
    f->ShowNetworkSetup();
    run->boxes.clear();
    f->ShowNetworkSetup();
    EXPECT_EQ(boxesOf(287), 0);
    EXPECT_EQ(child<QLabel>(f, "DualCurrent")->text(), QString::number(budget));
}

// Checks that the page keeps stored values it cannot show, such as a hidden output or an unknown
// language letter, and that the recorder ID and NTP controls store what is entered.
TEST_F(Pages, SystemPageLanguageIdNtpAndHiddenAuxOutputAgainstThePackedImage) {
    start(8, 14);
    SystemSettings& sys = run->state.Records.System;
    // The control for this output is hidden on this model, so its two bytes can only come through
    // unchanged or be damaged.
    sys.AuxOut[3] = {1, 5};
    f->CtrlValueSetting();
    showPage(6);
    EXPECT_FALSE(child(f, "Combo_AuxPortActiveOut(3)")->isVisible());

    auto* language = child<QComboBox>(f, "Combo_Language");
    choose(language, 2);
    ASSERT_EQ(language->currentText(), "JAPANESE");
    // A stored letter without a row keeps the list and both bytes.
    sys.DvrLanguage = 'Z';
    sys.DvrLanguageCopy = 0x33;
    f->CtrlValueSetting();
    EXPECT_EQ(language->currentText(), "JAPANESE");
    // Goes back and forth between pages, as showing or leaving one must not write the list's
    // JAPANESE over the stored 'Z'.
    for (int page : {5, 0, 6, 1, 6})
        showPage(page);
    ModDownLoad::MakeParameterImage(run->state);
    QStringList out = python(run->state.Image, R"(
import sys
data = open(sys.argv[1], 'rb').read()
print(data[7748:7750].hex(), data[7766:7768].hex())
)");
    ASSERT_EQ(out.size(), 1);
    // 5a is 'Z' and 33 the differing copy; 01 05 are the two bytes of the hidden output.
    EXPECT_EQ(out[0], "5a33 0105");
    // The list already stands on this row. Picking it again must still store it, turning 5A 33
    // into 4A 4A, the letter 'J' twice.
    choose(language, 2);
    ModDownLoad::MakeParameterImage(run->state);
    EXPECT_EQ(run->state.Image[7748], 0x4A);
    EXPECT_EQ(run->state.Image[7749], 0x4A);

    // Recorder ID.
    auto* id = child<QLineEdit>(f, "txtDVRID");
    EXPECT_TRUE(id->isEnabled());
    struct Row {
        const char* typed;
        bool refused;
        const char* shown;
        int stored;
    };
    // The ID is one byte, so 255 is the highest value taken and 256 is refused. The rows build on
    // each other: the refused 256 leaves the 0 before it, and a fourth digit is not accepted, so
    // 1234 becomes 123.
    const Row rows[] = {{"255", false, "255", 255}, {"0", false, "0", 0},  {"256", true, "256", 0},
                        {"", false, "0", 0},        {"1234", false, "123", 123}, {"", false, "123", 123}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        run->boxes.clear();
        typeAndLeave(id, QString::fromLatin1(row.typed));
        EXPECT_EQ(id->text(), QString::fromLatin1(row.shown));
        EXPECT_EQ(boxesOf(270), row.refused ? 1 : 0);
        EXPECT_EQ(QApplication::focusWidget() == id, row.refused);
        // sys refers to the live record, so the value can be read without packing.
        EXPECT_EQ(sys.DvrId, row.stored);
        if (row.refused) {
            // Emptying the box brings back the stored number, so the next row does not start from
            // a refused text.
            typeAndLeave(id, "");
            EXPECT_EQ(id->text(), QString::number(row.stored));
        }
    }

    // NTP off keeps the text in a disabled box.
    auto* ntp = child<QLineEdit>(f, "txtNTPServerAddress");
    // NTP has to be on first, since the address box takes typing only while it is enabled.
    QTest::mouseClick(child<QRadioButton>(f, "OptNTP(1)"), Qt::LeftButton);
    ASSERT_TRUE(ntp->isEnabled());
    typeAndLeave(ntp, "pool.ntp.org");
    QTest::mouseClick(child<QRadioButton>(f, "OptNTP(0)"), Qt::LeftButton);
    EXPECT_FALSE(ntp->isEnabled());
    EXPECT_EQ(ntp->text(), "pool.ntp.org");
    EXPECT_EQ(TextOf(sys.TimeDate.NtpServer), "pool.ntp.org");
    EXPECT_EQ(sys.TimeDate.NtpOn, 0);
    EXPECT_TRUE(f->grab().save(QString::fromStdString(vxtest::outputPath("setuptool_system.png"))));
}

// The stored ID is still shown, although it cannot be edited on these models.
TEST_F(Pages, FourChannelModelsShowTheRecorderIdDisabled) {
    start(4, 12);
    showPage(6);
    auto* id = child<QLineEdit>(f, "txtDVRID");
    EXPECT_FALSE(id->isEnabled());
    EXPECT_EQ(id->text(), QString::number(run->state.Records.System.DvrId));
    EXPECT_FALSE(child(f, "Combo_MatrixStart")->isEnabled());
}

// Puts values without a matching list row or button into the records, then shows the pages and
// picks channels. Filling a control must not write its own row back over such a byte.
TEST_F(Pages, StoredValuesOutsideTheirListsAreSkippedAndKept) {
    start(8, 17);
    NetworkSettings& net = run->state.Records.Network;
    SystemSettings& sys = run->state.Records.System;
    // Points at the byte inside the live records, so one table serves both to set the values and
    // to check them afterwards.
    struct Row {
        const char* field;
        std::uint8_t* byte;
        std::uint8_t value;
    };
    // With eight channels the dual list has rows 0 to 7 and 8 for ALL, so 10 has no row.
    // NetworkType 3 likewise lies beyond types 0 to 2.
    const Row rows[] = {
        {"NetworkType", &net.NetworkType, 3},       {"DdnsLink", &net.DdnsLink, 2},
        {"JpegChannel", &net.JpegChannel, 200},     {"DualResolution", &net.DualResolution, 3},
        {"DualRecordChannel", &net.DualRecordChannel, 10}, {"DualAudioRecord", &net.DualAudioRecord, 7},
        {"Bandwidth", &net.Bandwidth, 10},          {"AutoKeyLock", &sys.AutoKeyLock, 6},
        {"TimeFormat", &sys.TimeDate.TimeFormat, 2}, {"DateFormat", &sys.TimeDate.DateFormat, 3},
        {"TimeZone", &sys.TimeDate.TimeZone, 76},   {"NtpOn", &sys.TimeDate.NtpOn, 2},
        {"BuzzerMotion", &sys.BuzzerMotion, 2},     {"HddWriteMode", &sys.HddWriteMode, 2},
        {"ForcedDeletion", &sys.ForcedDeletion, 101}, {"AuxOut[1].Active", &sys.AuxOut[1].Active, 2},
        {"AuxOut[2].Function", &sys.AuxOut[2].Function, 200}, {"Rs485Termination", &sys.Rs485Termination, 2},
        {"Dual[2].DualQuality", &net.Dual[2].DualQuality, 250}, {"UserCount", &sys.UserCount, 0},
    };
    for (const Row& row : rows)
        *row.byte = row.value;
    net.Dual[0].DualFps[1] = 99;
    f->CtrlValueSetting();
    for (int page : {5, 6, 5})
        showPage(page);
    // Channel 2 holds the odd quality and channel 0 the odd rate, so both are picked to have their
    // values loaded into the lists.
    choose(child<QComboBox>(f, "Combo_DualRecordChannel"), 2);
    choose(child<QComboBox>(f, "Combo_DualRecordChannel"), 0);
    // The dual channel is the one picked last.
    for (const Row& row : rows) {
        if (std::string(row.field) != "DualRecordChannel") {
            EXPECT_EQ(*row.byte, row.value) << row.field;
        }
    }
    EXPECT_EQ(net.Dual[0].DualFps[1], 99);
    // A stored user count of 0 gives an empty account list.
    EXPECT_EQ(child<QComboBox>(f, "Combo_User_Account")->count(), 0);
    ModDownLoad::MakeParameterImage(run->state);
    EXPECT_EQ(run->state.Image[kNet + 2], 200) << "JpegChannel";
}

// Saves a file, opens it through the menu, visits each page and its text boxes, and saves again
// under another name. Comparing the two files shows whether merely looking at the settings changes
// them.
TEST_F(Pages, OpenShowEveryPageAndSaveKeepsEveryByteButTheDualChannel) {
    start(8, 17);
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 rng(65);
    auto fill = [&rng](auto& bytes) {
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(rng());
    };
    NetworkSettings& net = run->state.Records.Network;
    SystemSettings& sys = run->state.Records.System;
    fill(net.NetworkReserved);
    fill(net.PppoeReserved);
    fill(net.NetworkTail);
    fill(net.DdnsPort2);
    fill(net.DdnsServer2);
    // With eight channels, entry 8 is ALL, and entries from 9 up belong to no channel.
    for (std::size_t e = 9; e < kJpegFpsEntries; ++e)
        net.JpegFps[e] = static_cast<std::uint8_t>(rng());
    net.JpegChannel = 3;
    // Not 0, so that the reset to the first entry shows up as a difference between the files.
    net.DualRecordChannel = 2;
    // Open puts the record channel list on its first entry as well.
    run->state.Records.Record.RecordChannel = 0;
    fill(sys.SystemReserved1);
    fill(sys.SystemReserved2);
    fill(sys.HddReserved);
    fill(sys.HddReserved2);
    fill(sys.AuxReserved);
    fill(sys.SystemTail);
    fill(sys.TimeDate.TimeReserved1);
    fill(sys.TimeDate.TimeReserved2);
    sys.BuzzerReserved = 0xA5;
    sys.SystemReserved3 = 0x5A;
    const std::string first = vxtest::sandbox().root + "/first.qm4";
    const std::string second = vxtest::sandbox().root + "/second.qm4";
    ASSERT_EQ(WriteSettingsFile(run->state, first), SaveResult::Saved);

    // The prompt handler captures this by reference, so assigning the second path later redirects
    // the save without a new handler.
    std::string answer = first;
    run->boxes.onPrompt([&](vx::dialogs::Request& r) {
        r.values.assign(1, QString::fromStdString(answer));
        return vx::IDOK;
    });
    f->actionNamed("Menu_Open")->trigger();
    QApplication::processEvents();
    for (int page = 0; page < MainForm::kPageCount; ++page) {
        showPage(page);
        // Into every text box and out again, as a look through the page does.
        for (QLineEdit* box : f->page(page)->findChildren<QLineEdit*>())
            if (box->isVisible() && box->isEnabled()) {
                // Nothing is typed, but leaving a box runs its check and store, which must give
                // back the same bytes.
                QTest::mouseClick(box, Qt::LeftButton);
                QTest::keyClick(box, Qt::Key_Tab);
            }
    }
    EXPECT_TRUE(run->boxTexts().empty());
    answer = second;
    f->actionNamed("Menu_Save")->trigger();
    QApplication::processEvents();

    auto bytesOf = [](const std::string& path) {
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
        return file.readAll();
    };
    const QByteArray before = bytesOf(first);
    const QByteArray after = bytesOf(second);
    // ASSERT, because the loop below indexes both arrays by the size of the first.
    ASSERT_EQ(before.size(), after.size());
    std::vector<int> differ;
    for (int i = 0; i < before.size(); ++i)
        if (before[i] != after[i])
            differ.push_back(i);
    // The position is not checked, only that there is a single difference; its values, 2 before
    // and 0 after, tie it to the dual channel.
    ASSERT_EQ(differ.size(), 1u) << "only the dual channel, which Open puts on its first entry";
    EXPECT_EQ(before[differ[0]], 2);
    EXPECT_EQ(after[differ[0]], 0);
}

} // namespace
