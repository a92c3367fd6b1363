// The main window as the operator meets it: caption and size, page
// switching with its colours and focus, the automatic read, the topmost
// rule, the exit notice to a second process, and the filled lists.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/winmsg.h"
#include "setuptool/form_controls.h"
#include "setuptool/info_form.h"
#include "setuptool/model_table.h"
#include "setuptool/tool_settings.h"
#include "tests/setuptool/tool_windows_support.h"

namespace {

using namespace toolwin;
namespace fs = std::filesystem;

// The order is that of the page buttons: Menu(0) opens the first page and Menu(6) the last. The
// tests use one index for both.
const char* const kPages[] = {"CameraSetup", "RecordSetup", "EventSetup", "PlayBackSetup",
                              "DisplaySetup", "NetworkSetup", "SystemSetup"};

std::vector<std::string> line(int channels, const char* video, int model, int notify = 1, bool connect = false) {
    return {"-" + std::to_string(channels),
            std::string("-") + video,
            connect ? "-127.0.0.1" : "-0.0.0.0",
            connect ? "-80" : "-0",
            connect ? "-1234" : "-00000000",
            "-1033",
            "-" + std::to_string(notify),
            "-" + std::to_string(model)};
}

// One run whose main window is watched from before its first activation.
struct WatchedRun {
    // The members are destroyed from the last to the first. The state and the box recorder
    // therefore outlive the app that uses them, and the counter goes first, which takes its event
    // filter off the window.
    SetupState state;
    vxtest::DialogRecorder boxes;
    std::unique_ptr<FalbrekApp> app;
    int upLoads = 0;
    int applies = 0;
    int shows = 0;

    explicit WatchedRun(std::vector<std::string> args) {
        app = std::make_unique<FalbrekApp>(state, std::move(args), [] {});
        app->Start();
        // Started without arguments, the app has no main window yet, so nothing is counted. A test
        // that goes through the model choice has to connect its own counter afterwards.
        if (MainForm* f = app->mainForm()) {
            // Connected after Start but before events are processed, so a read begun by the first
            // activation is counted.
            QObject::connect(f, &MainForm::upLoadStarted, [this] { ++upLoads; });
            QObject::connect(f, &MainForm::allChannelsApplied, [this] { ++applies; });
            // The window's first show is already over when the filter goes in. A count above 0
            // therefore means that the window was shown again.
            f->installEventFilter(&counter);
            counter.shows = &shows;
        }
        QApplication::processEvents();
    }
    MainForm* form() const { return app->mainForm(); }

    struct ShowCounter : QObject {
        int* shows = nullptr;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Show && shows)
                ++*shows;
            // The event is passed on, so counting does not change how the window behaves.
            return false;
        }
    } counter;
};

QPushButton* pageButton(MainForm* f, int i) {
    return f->findChild<QPushButton*>(QStringLiteral("Menu(%1)").arg(i));
}

// Takes the activation away with a second window and gives it back, which raises the main window's
// activation once more. The short waits let the events of each step arrive.
void activateElsewhereAndBack(MainForm* f) {
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    QTest::qWait(10);
    QApplication::setActiveWindow(f);
    QTest::qWait(10);
}

// A start with connection data reads from 127.0.0.1:80 at its first
// activation, where nothing answers: its 60 network ticks run 20 ms each.
std::unique_ptr<WatchedRun> connectedRun(int notify) {
    // The scale is read again at the reload, so setting the variable alone would change nothing.
    // It is taken back the same way after the constructor, so that later tests do not run on
    // shortened times.
    setenv("VX_TIME_SCALE", "0.02", 1);
    vx::reloadTimeScaleForTests();
    auto run = std::make_unique<WatchedRun>(line(4, "NTSC", 12, notify, true));
    unsetenv("VX_TIME_SCALE");
    vx::reloadTimeScaleForTests();
    return run;
}

// Starts each test with no saved transport, since the Communication key left by one test would
// change what the next one restores.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        englishLocale();
        clearToolValues();
        vx::RegDeleteKey(vx::HKEY_CURRENT_USER, "Software\\Falbrek_H264\\Communication");
        linkProgramFiles();
    }
};

// Goes through the models 12 to 21 and takes the channel count from the model's own group. Model
// 12 runs as PAL and the others as NTSC, so both forms of the caption are seen.
TEST_F(MainWindow, CaptionSizeAndAuxRowsFollowTheModel) {
    for (int model = 12; model <= 21; ++model) {
        SCOPED_TRACE(model);
        const int channels = GroupChannels(GetBudgetGroup(static_cast<std::int16_t>(model)));
        WatchedRun run(line(channels, model == 12 ? "PAL" : "NTSC", model));
        MainForm* f = run.form();
        ASSERT_NE(f, nullptr);
        const QString name = QString::fromStdString(ModComFunction::GetModelName(static_cast<std::int16_t>(model)));
        EXPECT_EQ(f->windowTitle(), "Falbrek_H264 - " + name + (model == 12 ? "(PAL)" : "(NTSC)"));
        // The whole window, menu bar and status bar inside, is 12720 x 9600 twips.
        EXPECT_EQ(f->size(), QSize(848, 640));
        // Equal limits mean that the operator cannot resize the window.
        EXPECT_EQ(f->minimumSize(), f->maximumSize());
        // The models 13 to 15 have three auxiliary outputs and the others four, so the fourth row
        // must be hidden for those three.
        const bool four = model < 13 || model > 15;
        // The rows are on the system page. A widget on a hidden page is never visible, so that
        // page has to be opened first.
        f->findChild<QPushButton*>(QStringLiteral("Menu(6)"))->click();
        for (const char* name : {"AuxPortLabel(3)", "Combo_AuxPortActiveOut(3)", "Combo_AuxPortFunctionOut(3)"})
            EXPECT_EQ(child(f, name)->isVisible(), four) << name;
        EXPECT_TRUE(child(f, "Combo_AuxPortFunctionOut(2)")->isVisible());
        // The list of the fourth row is filled even where the row is hidden. Six entries come
        // first, then two groups of one ALL and the channels: with 4 channels that is 6 + 5 + 5 =
        // 16.
        EXPECT_EQ(child<QComboBox>(f, "Combo_AuxPortFunctionOut(3)")->count(), 2 * channels + 8);
    }
}

// Clicks through the pages and checks after each click that one page is shown, that it sits in the
// middle of its frame, that its button alone is lit and that the focus is where the table says.
TEST_F(MainWindow, PageButtonsShowOnePageLitAndFocusedAsTabled) {
    WatchedRun run(line(16, "NTSC", 21));
    MainForm* f = run.form();
    ASSERT_NE(f, nullptr);
    // There is a focus widget only while a window of the application is active, so the test waits
    // for that first.
    QApplication::setActiveWindow(f);
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    run.state.Records.Display.DisplayCameraName = 1;
    const QColor face = f->palette().color(QPalette::Button);
    // One entry for each page. For the first two there is no name, and the focus stays on the
    // button that was clicked.
    const char* focus[] = {nullptr, nullptr, "Combo_MotionChannel", "Combo_Playback_Channel",
                           "Display_CameraName(1)", "txtDNSServer1", "txtDVRName"};
    const QRect frame = child(f, "Frame")->geometry();
    const int statusHeight = f->statusBar()->sizeHint().height();
    // Every page is opened, from last to first. Page 3 comes a second time at the end, now after
    // page 0, and stays open for the check below the loop.
    for (int i : {6, 5, 4, 3, 2, 1, 0, 3}) {
        SCOPED_TRACE(i);
        // Puts the focus on a known button, so that what is found afterwards comes from this click
        // and not from the previous page.
        pageButton(f, 0)->setFocus();
        const int appliesBefore = run.applies;
        QTest::mouseClick(pageButton(f, i), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(run.applies, appliesBefore + 1) << "ApplyAllChannel runs at every click";
        int shown = 0;
        for (int k = 0; k < 7; ++k)
            shown += child(f, kPages[k])->isVisible() ? 1 : 0;
        EXPECT_EQ(shown, 1);
        QWidget* page = child(f, kPages[i]);
        EXPECT_TRUE(page->isVisible());
        // The page is centred in the frame, with the height of the status bar taken off first.
        // Half of an odd remainder is rounded down, as in the window's own sums.
        EXPECT_EQ(page->pos(), QPoint(frame.left() + (frame.width() - page->width()) / 2,
                                      frame.top() + (frame.height() - page->height() - statusHeight) / 2));
        const QImage shot = f->grab().toImage();
        for (int b = 0; b < 7; ++b) {
            // The button's place is counted from the central widget and the picture from the whole
            // window, so the offset of the central widget is added.
            const QRect r = pageButton(f, b)->geometry().translated(f->centralWidget()->pos());
            // Five pixels in from the corner lies plain button face, clear of the border and the
            // caption. The lit button has its own colour and the other six keep that of the
            // palette.
            EXPECT_EQ(QColor(shot.pixel(r.left() + 5, r.top() + 5)), b == i ? QColor(255, 224, 192) : face)
                << "button " << b;
        }
        QWidget* focused = QApplication::focusWidget();
        if (focus[i]) {
            ASSERT_NE(focused, nullptr);
            EXPECT_EQ(focused->objectName().toStdString(), focus[i]);
        } else {
            EXPECT_EQ(focused, pageButton(f, i));
        }
    }
    // The shown page's button again: the same page, ApplyAllChannel again.
    const int before = run.applies;
    // A click on the page already shown must not be skipped, because the values on that page still
    // have to be applied.
    QTest::mouseClick(pageButton(f, 3), Qt::LeftButton);
    EXPECT_EQ(run.applies, before + 1);
    EXPECT_TRUE(child(f, "PlayBackSetup")->isVisible());

    // Screenshots of every page for a person to look at.
    for (int i = 0; i < 7; ++i) {
        QTest::mouseClick(pageButton(f, i), Qt::LeftButton);
        QApplication::processEvents();
        const std::string file = vxtest::outputPath(std::string("setuptool_page_") + kPages[i] + ".png");
        EXPECT_TRUE(f->grab().toImage().save(QString::fromStdString(file)));
    }
}

// With connection data the first activation starts one read, and the window stays on top of
// others. Without a command line neither happens. The about box is checked in both cases because
// it follows the main window.
TEST_F(MainWindow, ConnectionDataStartsOneReadAndStaysOnTopWithoutShowingAgain) {
    {
        auto run = connectedRun(0);
        MainForm* f = run->form();
        ASSERT_NE(f, nullptr);
        QApplication::setActiveWindow(f);
        QTest::qWait(20);
        EXPECT_EQ(run->upLoads, 1);
        // Nothing answers there: the read ends by its tick limit.
        EXPECT_TRUE(run->boxes.shown(MessageText(1033, 269)));
        EXPECT_TRUE(f->actionNamed("Menu_Network")->isChecked());
        // The value 0 is the network, which the read needs whatever was saved before.
        EXPECT_EQ(run->state.CommunicationType, 0);
        EXPECT_TRUE(f->windowFlags() & Qt::WindowStaysOnTopHint);
        for (int k = 0; k < 3; ++k)
            activateElsewhereAndBack(f);
        EXPECT_EQ(run->upLoads, 1) << "later activations read nothing";
        // Qt hides a window when its flags are changed, and it has to be shown again. Setting the
        // topmost flag at each activation would therefore make the window flicker and be counted
        // here.
        EXPECT_EQ(run->shows, 0) << "no activation shows the window again";
        EXPECT_TRUE(f->isVisible());
        // The about box follows the same rule.
        InfoForm info(run->state, f);
        info.FormLoad();
        EXPECT_TRUE(info.windowFlags() & Qt::WindowStaysOnTopHint);
        // The automatic read chose the network without saving it.
        EXPECT_EQ(ToolSettings::Get("Communication", "Value", "<none>"), "<none>");
    }
    {
        // Without a command line: no read and no topmost window.
        WatchedRun run({});
        QTest::mouseClick(child<QPushButton>(run.app->selectModel(), "cmd_OK"), Qt::LeftButton);
        MainForm* f = run.form();
        ASSERT_NE(f, nullptr);
        // The main window came up after the watched run was built, so its counter is connected
        // here.
        QObject::connect(f, &MainForm::upLoadStarted, [&] { ++run.upLoads; });
        QApplication::setActiveWindow(f);
        QTest::qWait(20);
        activateElsewhereAndBack(f);
        EXPECT_EQ(run.upLoads, 0);
        EXPECT_FALSE(f->windowFlags() & Qt::WindowStaysOnTopHint);
        InfoForm info(run.state, f);
        info.FormLoad();
        EXPECT_FALSE(info.windowFlags() & Qt::WindowStaysOnTopHint);
    }
}

// Gives an empty text for a file that does not exist, so callers notice a missing file by
// comparing the contents.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A second process that holds the window the notice is meant for and logs
// every message it gets, one "msg wParam lParam thread" line each.
class GlenmarPeer {
public:
    GlenmarPeer() {
        ready_ = vxtest::sandbox().root + "/glenmar-ready";
        EXPECT_GT(vx::StartProgram(SYS_PEER_EXE, {"window", "Glenmar_H264", ready_}), 0) << vx::LastStartError();
        // Messages are pumped while waiting, for at most ten seconds, until the other process
        // reports through the file that its window exists. Looking for the window earlier could
        // fail.
        EXPECT_TRUE(vx::PumpUntil([&] { return fs::exists(ready_); }, 10000));
        EXPECT_EQ(slurp(ready_), "ready");
    }
    ~GlenmarPeer() { vx::PostMessage(vx::FindWindow("Glenmar_H264"), 0x7fff, 0, 0); }
    // Every line logged so far, after a round trip that the earlier posts of
    // this process have had the time to reach.
    std::vector<std::string> delivered() {
        vx::LRESULT r = 0;
        // SendMessage returns once the other side has answered, so the peer is known to be alive.
        // 0x7001 is 28673 in decimal, and lines with that number are left out below so that this
        // probe does not count as a notice.
        EXPECT_TRUE(vx::SendMessage(vx::FindWindow("Glenmar_H264"), 0x7001, 2, 3, &r));
        QTest::qWait(100);
        std::vector<std::string> out;
        // The log is never emptied. Each call returns all notices since the peer started, which is
        // why the later checks still expect the one from the first run.
        std::istringstream in(slurp(ready_ + ".log"));
        for (std::string l; std::getline(in, l);)
            if (l.rfind("28673 ", 0) != 0)
                out.push_back(l);
        return out;
    }

private:
    std::string ready_;
};

// One peer listens through four runs: closed with notify flag 0, left by the Exit item, closed
// with flag 1, and closed after a start without arguments. Only the first may post the notice.
TEST_F(MainWindow, ClosingNotifiesTheStartingProgramOnceAndExitDoesNot) {
    GlenmarPeer peer;
    {
        auto run = connectedRun(0);
        ASSERT_NE(run->form(), nullptr);
        QApplication::setActiveWindow(run->form());
        QTest::qWait(20);
        ASSERT_EQ(run->upLoads, 1);
        run->form()->close();
        EXPECT_TRUE(run->app->ended());
    }
    // One line: message 1072, both parameters 0, received on the thread logged as ui.
    EXPECT_EQ(peer.delivered(), (std::vector<std::string>{"1072 0 0 ui"}));
    // Closing the window saves the transport, and the automatic read had set it to the network,
    // which is 0.
    EXPECT_EQ(ToolSettings::Get("Communication", "Value", "<none>"), "0");

    // The run below switches to the network in memory. If Exit saved it, this 1 would turn into 0,
    // so finding the 1 afterwards shows that nothing was written.
    ToolSettings::Save("Communication", "Value", "1");
    {
        auto run = connectedRun(0);
        QApplication::setActiveWindow(run->form());
        QTest::qWait(20);
        run->form()->actionNamed("Menu_Exit")->trigger();
        EXPECT_TRUE(run->app->ended());
        EXPECT_FALSE(run->form()->isVisible());
    }
    // The size is still 1 because the log keeps the notice of the first run.
    EXPECT_EQ(peer.delivered().size(), 1u) << "File > Exit posts nothing";
    EXPECT_EQ(ToolSettings::Get("Communication", "Value", "<none>"), "1") << "and saves nothing";

    {
        auto run = connectedRun(1);
        run->form()->close();
    }
    {
        WatchedRun run({});
        QTest::mouseClick(child<QPushButton>(run.app->selectModel(), "cmd_OK"), Qt::LeftButton);
        ASSERT_NE(run.form(), nullptr);
        run.form()->close();
    }
    EXPECT_EQ(peer.delivered().size(), 1u) << "notify flag 1 posts nothing";
}

// A saved 0 restores the network with its check mark. A saved 2 also gives type 0 but no mark in
// the menu, and a start with nothing saved behaves like a saved 1. In no case may a serial port be
// ticked.
TEST_F(MainWindow, TheSavedTransportIsRestored) {
    struct Case {
        const char* saved;
        int type;
        bool network;
    };
    for (const Case& c : {Case{"0", 0, true}, Case{"2", 0, false}, Case{"1", 1, false}, Case{nullptr, 1, false}}) {
        // The null entry stands for no saved value and needs a name of its own here, since a null
        // pointer cannot be printed as text.
        SCOPED_TRACE(c.saved ? c.saved : "none");
        if (c.saved)
            ToolSettings::Save("Communication", "Value", c.saved);
        else
            vx::RegDeleteKey(vx::HKEY_CURRENT_USER, "Software\\Falbrek_H264\\Communication");
        WatchedRun run(line(8, "NTSC", 20));
        MainForm* f = run.form();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(run.state.CommunicationType, c.type);
        EXPECT_EQ(f->actionNamed("Menu_Network")->isChecked(), c.network);
        for (int i = 1; i <= 4; ++i)
            EXPECT_FALSE(f->actionNamed(QStringLiteral("Menu_Com%1").arg(i))->isChecked());
        EXPECT_FALSE(child<QLabel>(f, "status")->pixmap().isNull());
        // The caption must not show serial line settings, not even where the restored type is 1.
        EXPECT_NE(child<QLabel>(f, "Setup")->text(), "115200 8-N-1");
    }
}

// A list that is not found is reported and comes back empty. Callers that index into the result
// check its size first or use value(), which gives an empty text outside the range.
QStringList items(MainForm* f, const char* name) {
    QStringList out;
    auto* c = f->findChild<QComboBox*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    if (c)
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
    return out;
}

// Fills the lists for four models in both video types and compares lengths and the items at the
// edges. Most lists depend on the channel count, and an item's position is the value it stands
// for, so a shift by one would store a wrong setting.
TEST_F(MainWindow, FillComboListGivesEveryListItsItemsForModelAndVideoType) {
    struct Model {
        int code;
        int channels;
        int spot;
        std::vector<std::pair<int, const char*>> spotItems;
    };
    // SEQ stands right behind the channels, at position 4, 8 or 16. Models 12 and 19 both have
    // four channels but different spot lists, so the model itself decides and not the channel
    // count alone.
    const Model models[] = {
        {12, 4, 5, {{4, "SEQ"}}},
        {19, 4, 12, {{4, "SEQ"}, {5, "MUX(1~4)"}, {11, "MUX(1~16)"}}},
        {20, 8, 12, {{8, "SEQ"}, {9, "MUX(1~4)"}, {10, "MUX(5~8)"}, {11, "MUX(1~8)"}}},
        {21, 16, 24, {{16, "SEQ"}, {23, "MUX(1~16)"}}},
    };
    for (const Model& m : models) {
        for (const char* video : {"NTSC", "PAL"}) {
            SCOPED_TRACE(std::to_string(m.code) + video);
            WatchedRun run(line(m.channels, video, m.code));
            MainForm* f = run.form();
            ASSERT_NE(f, nullptr);
            const int c = m.channels;
            const QStringList record = items(f, "Combo_RecordChannel");
            // The list holds the channels and then ALL, which makes ALL's position equal to the
            // channel count. The checks below rely on that.
            ASSERT_EQ(record.size(), c + 1);
            EXPECT_EQ(record[0], "CH  1");
            EXPECT_EQ(record[c - 1], "CH  " + QString::number(c));
            EXPECT_EQ(record[c], "ALL");
            EXPECT_EQ(items(f, "Combo_DualRecordChannel"), record);
            EXPECT_EQ(items(f, "Combo_Playback_Channel"), record);
            EXPECT_EQ(items(f, "Combo_Jpeg_FPS_CH"), record);
            EXPECT_EQ(items(f, "Combo_AlarmMotion"), record);
            // Motion areas and camera settings belong to one camera at a time, so these lists end
            // without ALL.
            EXPECT_EQ(items(f, "Combo_MotionChannel"), record.mid(0, c));
            EXPECT_EQ(items(f, "Combo_CameraSetup_Channel"), record.mid(0, c));
            EXPECT_EQ(items(f, "Combo_ChannelLink").value(c), "NONE");
            EXPECT_EQ(items(f, "Combo_AlarmSensor").value(0), "Sensor  1");
            EXPECT_EQ(items(f, "Combo_AlarmSensor").value(c), "ALL");
            EXPECT_EQ(items(f, "Combo_Sensor").size(), c);

            const QStringList spot = items(f, "Combo_Spot");
            ASSERT_EQ(spot.size(), m.spot);
            for (const auto& [pos, text] : m.spotItems)
                EXPECT_EQ(spot[pos], text) << pos;

            for (int k = 0; k < 4; ++k) {
                const QStringList aux = items(f, QStringLiteral("Combo_AuxPortFunctionOut(%1)").arg(k).toLatin1());
                // Behind six other functions come VLOSS for all and for each channel, then ALARM
                // in the same way. With 16 channels VLOSS takes positions 6 to 22 and ALARM 23 to
                // 39, so there are 40 items.
                ASSERT_EQ(aux.size(), 2 * c + 8);
                EXPECT_EQ(aux[6], "VLOSS CH-ALL");
                EXPECT_EQ(aux[7], "VLOSS CH-01");
                EXPECT_EQ(aux[c + 6], QStringLiteral("VLOSS CH-%1").arg(c, 2, 10, QLatin1Char('0')));
                EXPECT_EQ(aux[c + 7], "ALARM CH-ALL");
                EXPECT_EQ(aux[c + 8], "ALARM CH-01");
                EXPECT_EQ(aux[2 * c + 7], QStringLiteral("ALARM CH-%1").arg(c, 2, 10, QLatin1Char('0')));
                EXPECT_EQ(items(f, QStringLiteral("Combo_AuxPortActiveOut(%1)").arg(k).toLatin1()),
                          QStringList({"HIGH", "LOW"}));
            }

            const bool pal = std::string(video) == "PAL";
            // The widths are the same in both systems; the heights follow the picture lines, 288
            // and 576 for PAL against 240 and 480 for NTSC.
            const QStringList captions = pal ? QStringList{"720 x 288", "360 x 288", "720 x 576"}
                                             : QStringList{"720 x 240", "360 x 240", "720 x 480"};
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(child<QRadioButton>(f, QStringLiteral("Resolution(%1)").arg(k).toLatin1())->text(),
                          captions[k]);
                EXPECT_EQ(child<QRadioButton>(f, QStringLiteral("DualResolution(%1)").arg(k).toLatin1())->text(),
                          captions[k]);
            }

            const QStringList matrix = items(f, "Combo_MatrixStart");
            // Item 0 is the default and the others equal their position, up to 255. The deletion
            // list works the same way, with OFF in front of 1 to 100.
            ASSERT_EQ(matrix.size(), 256);
            EXPECT_EQ(matrix[0], "Def.");
            EXPECT_EQ(matrix[255], "255");
            const QStringList deletion = items(f, "Combo_Forced_Deletion");
            ASSERT_EQ(deletion.size(), 101);
            EXPECT_EQ(deletion[0], "OFF");
            EXPECT_EQ(deletion[100], "100");
            EXPECT_EQ(items(f, "Combo_Timezone").size(), 76);
            EXPECT_EQ(items(f, "Combo_Language").size(), 18);
            EXPECT_EQ(items(f, "Combo_Language").value(17), "HUNGARIAN");
            EXPECT_EQ(items(f, "Combo_RelayTime").size(), 13);
            EXPECT_EQ(items(f, "Combo_RelayTime").value(12), "60");
            EXPECT_EQ(items(f, "Combo_RecordMode").value(6), "SCHEDULE");
            EXPECT_EQ(items(f, "Combo_PTZModelNo").size(), 15);
            EXPECT_EQ(items(f, "Combo_PTZModelNo").value(14), "CANON VC-C50iR");
            EXPECT_EQ(items(f, "Combo_StartPoint").value(0), " 5 Min ago");

            // The system page is not open here, so isVisible would be false for all boxes.
            // isVisibleTo asks whether a box would show if its page did.
            for (int k = 0; k < 16; ++k)
                EXPECT_EQ(child<QCheckBox>(f, QStringLiteral("UserAccount_Channel(%1)").arg(k).toLatin1())
                              ->isVisibleTo(child(f, "SystemSetup")),
                          k < c)
                    << k;
            // Box 16 stands behind the sixteen channel boxes and stays for every model, whatever
            // the channel count.
            EXPECT_TRUE(child<QCheckBox>(f, "UserAccount_Channel(16)")->isVisibleTo(child(f, "SystemSetup")));
            // Four-channel models have no matrix settings, so those controls and the recorder's
            // number are greyed out, though their lists are still filled.
            const bool four = c == 4;
            EXPECT_EQ(child(f, "Combo_MatrixStart")->isEnabled(), !four);
            EXPECT_EQ(child(f, "txtDVRID")->isEnabled(), !four);
            EXPECT_EQ(child(f, "Opt_MatrixEventPopup(0)")->isEnabled(), !four);
            EXPECT_EQ(child(f, "Opt_MatrixEventPopup(1)")->isEnabled(), !four);
            EXPECT_EQ(f->controls().txtDNSServer1->MaxLength, 31);
            EXPECT_EQ(f->controls().txtNTPServerAddress->MaxLength, 31);
            EXPECT_EQ(f->controls().txtDVRName->MaxLength, 12);
            // Filling the lists selects nothing. A channel is chosen later, for example by File >
            // Open.
            EXPECT_EQ(child<QComboBox>(f, "Combo_MotionChannel")->currentIndex(), -1);

            EXPECT_EQ(f->lists().m_FTPImageItem.size(), 6u);
            EXPECT_EQ(f->lists().m_EmailSendItem.back(), "2 min after event");
            // The same position in the two rows holds 25 pictures a second for PAL and 30 for
            // NTSC, so the row has to match the video type.
            EXPECT_EQ(FrameRateRowOf(pal ? kVideoPal : kVideoNtsc)[10], pal ? 25 : 30);
        }
    }
}

// A zone is known by its position in the list, so fixed points along it guard the order and the
// set guards against a name that appears twice.
TEST_F(MainWindow, TheTimeZonesAreTheRecordersOwnNames) {
    WatchedRun run(line(4, "NTSC", 12));
    const QStringList zones = items(run.form(), "Combo_Timezone");
    ASSERT_EQ(zones.size(), 76);
    EXPECT_EQ(zones[0], "GMT");
    EXPECT_EQ(zones[13], "Asia/Seoul");
    EXPECT_EQ(zones[40], "Etc/GMT+14");
    EXPECT_EQ(zones[65], "Etc/GMT-12");
    EXPECT_EQ(zones[75], "Asia/Kamchatka");
    EXPECT_EQ(std::set<QString>(zones.begin(), zones.end()).size(), 76u);
    // Which of them the IANA database knows.
    QProcess py;
    py.start(QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import sys, zoneinfo\n"
                             "for z in sys.stdin.read().split('\\n'):\n"
                             "    try:\n"
                             "        zoneinfo.ZoneInfo(z)\n"
                             "    except Exception:\n"
                             "        print(z)\n")});
    ASSERT_TRUE(py.waitForStarted());
    py.write(zones.join('\n').toUtf8());
    // The script reads to the end of its input. Without this close it would wait on, and the test
    // would run into its time limit.
    py.closeWriteChannel();
    ASSERT_TRUE(py.waitForFinished(30000));
    // The script prints the names that the database cannot load. The Etc zones have their sign
    // reversed and go from GMT-14 to GMT+12, so +13 and +14 are unknown there, yet both must stay
    // in the list for the positions to hold.
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()).trimmed().split('\n'),
              QStringList({"Etc/GMT+14", "Etc/GMT+13"}));
}

// Adds the ticked names to the list it is given without clearing it, so callers pass an empty one.
// Separators and the entry Language(0) are not languages and are passed over.
QStringList languageItems(MainForm* f, QStringList* checked) {
    QStringList out;
    for (QAction* a : f->menuNamed("Menu_Language")->actions()) {
        if (a->isSeparator() || a->objectName() == "Language(0)")
            continue;
        out << a->text();
        if (a->isChecked())
            *checked << a->text();
    }
    return out;
}

// File > Open fills the lists of a window that already has them. Each list must be emptied first,
// or the zones would count 152 and the positions would no longer match the values.
TEST_F(MainWindow, ASecondFillAsFileOpenRunsItLeavesNoDuplicates) {
    WatchedRun run(line(8, "PAL", 20));
    MainForm* f = run.form();
    ASSERT_NE(f, nullptr);
    const std::string path = vxtest::sandbox().root + "/eight.qm4";
    // The same answer serves both prompts, so Open reads the very file that Save has just written.
    run.boxes.onPrompt([&](vx::dialogs::Request& r) {
        r.values.assign(1, QString::fromStdString(path));
        return vx::IDOK;
    });
    f->actionNamed("Menu_Save")->trigger();
    // Open needs this file. If saving failed, the checks below would compare lists that were never
    // filled a second time.
    ASSERT_TRUE(fs::exists(path));
    const QStringList spotBefore = items(f, "Combo_Spot");
    f->actionNamed("Menu_Open")->trigger();
    EXPECT_EQ(items(f, "Combo_Spot"), spotBefore);
    EXPECT_EQ(items(f, "Combo_Timezone").size(), 76);
    EXPECT_EQ(items(f, "Combo_MatrixStart").size(), 256);
    EXPECT_EQ(items(f, "Combo_Language").size(), 18);
    QStringList checked;
    const QStringList languages = languageItems(f, &checked);
    EXPECT_EQ(languages.size(), 18);
    // Comparing the size of the set with the list catches a menu that has the right number of
    // entries but holds one language twice.
    EXPECT_EQ(std::set<QString>(languages.begin(), languages.end()).size(), 18u);
    EXPECT_EQ(checked, QStringList({"ENGLISH"}));
    // File > Open puts the motion channel list on its first channel.
    EXPECT_EQ(child<QComboBox>(f, "Combo_MotionChannel")->currentIndex(), 0);
    EXPECT_EQ(child<QComboBox>(f, "Combo_RecordChannel")->currentIndex(), 0);

    // A LANGID without a language row checks nothing.
    std::vector<std::string> british = line(8, "PAL", 20);
    // The sixth argument is the language. 2057 is British English, for which the menu has no
    // entry, so all 18 languages are listed and none is ticked.
    british[5] = "-2057";
    WatchedRun other(british);
    ASSERT_NE(other.form(), nullptr);
    QStringList none;
    EXPECT_EQ(languageItems(other.form(), &none).size(), 18);
    EXPECT_TRUE(none.isEmpty());
}

} // namespace
