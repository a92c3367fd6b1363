// The serial line through the real main window against the recorder
// simulator on a pseudo-terminal: the Communication menu with its marks,
// panels and saved choice, the line's settings as the terminal sees them,
// the request on the wire, replies in every shape of chunk, the 3-second
// time-out, and the login and progress windows around a read.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <cstring>

#include "platform/msgbox.h"
#include "platform/serial.h"
#include "setuptool/form_controls.h"
#include "setuptool/login_form.h"
#include "setuptool/tool_settings.h"
#include "setuptool/transmit_form.h"
#include "tests/setuptool/serial_sim.h"
#include "tests/setuptool/tool_windows_support.h"
#include "tests/setuptool/transfer_support.h"

namespace {

using namespace toolwin;

// Four channels, NTSC, notify flag 1 and model 12. The 1033 is the number the tests also pass to
// MessageText, so the expected texts match the launched tool.
const std::vector<std::string> kFourChannels{"-4", "-NTSC", "-0.0.0.0", "-0", "-00000000", "-1033", "-1", "-12"};

QString panel(MainForm* f, const char* name) { return child<QLabel>(f, name)->text(); }
// Both pictures are brought to RGB32 first, because images in different pixel formats do not
// compare equal. The null check keeps a picture file that failed to load from matching a label
// without a picture.
bool portPictureIs(MainForm* f, const char* picture) {
    const QImage shown = child<QLabel>(f, "status")->pixmap().toImage();
    const QImage want(QString::fromStdString(vx::paths::programFile(std::string("res/Falbrek_H264/") + picture + ".bmp")));
    return !want.isNull() && shown.convertToFormat(QImage::Format_RGB32) == want.convertToFormat(QImage::Format_RGB32);
}
// Index 0 stands for Com1 and index 3 for Com4, so a whole vector comparison also catches a second
// mark left behind.
std::vector<bool> comMarks(MainForm* f) {
    std::vector<bool> marks;
    for (int n = 1; n <= 4; ++n)
        marks.push_back(f->actionNamed(QStringLiteral("Menu_Com%1").arg(n))->isChecked());
    return marks;
}

// The terminal's line settings as Python's termios reads them.
QString termiosOf(const std::string& device) {
    // Reads the terminal from a separate process, independent of the tool's own serial code. The
    // five words printed are input speed 115200, output speed 115200, 8 data bits, parity on, two
    // stop bits; 115200 8-N-1 therefore reads "True True True False False".
    QProcess py;
    py.start(QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import os,sys,termios\n"
                             "fd=os.open(sys.argv[1],os.O_RDWR|os.O_NOCTTY|os.O_NONBLOCK)\n"
                             "a=termios.tcgetattr(fd)\n"
                             "print(a[4]==termios.B115200, a[5]==termios.B115200,"
                             " (a[2]&termios.CSIZE)==termios.CS8, bool(a[2]&termios.PARENB), bool(a[2]&termios.CSTOPB))"),
              QString::fromStdString(device)});
    // If Python is not there or takes longer than ten seconds, the output stays empty and the
    // caller's comparison fails.
    py.waitForFinished(10000);
    return QString::fromLatin1(py.readAllStandardOutput()).trimmed();
}

// Starts on the network unless a case saves otherwise.
class SerialLine : public transfertest::TransferTest {};

// Walks one window through three states in order: Com1 opened, Com3 refused while Com1 is open,
// then back to the network. Each step starts from what the one before left, so the steps cannot be
// reordered.
TEST_F(SerialLine, PortsMarksPanelsAndTheSavedChoice) {
    SerialSim sim;
    // Linked before the tool starts and for COM1 alone, which leaves Com3 without a device for the
    // refusal further down.
    sim.linkAs(1);
    ToolRun run(kFourChannels);
    MainForm* f = run.app->mainForm();
    ASSERT_NE(f, nullptr);
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
    // A pseudo-terminal keeps 8 bits without parity whatever it is told; the
    // simulator leaves it at 9600 with two stop bits.
    EXPECT_EQ(termiosOf(sim.slave()), "False False True False True") << "the simulator's own start";

    // Com1: the line is set raw at 115200 8-N-1, the choice saved and shown.
    chooseMenu(f, {"Menu_Option", "Menu_Serial", "Menu_Com1"});
    ASSERT_TRUE(pumpUntil([&] { return f->serialPort()->IsOpen(); }));
    // The speeds and the stop bits have changed from the simulator's start, which shows that the
    // tool really wrote its settings to the line.
    EXPECT_EQ(termiosOf(sim.slave()), "True True True False False");
    // The two values differ in meaning though both read "1" here: this one turns to "0" when
    // Network is chosen, while CommPort holds the port's number. The "-" is the fallback, so a key
    // never saved cannot pass.
    EXPECT_EQ(ToolSettings::Get("Communication", "Value", "-"), "1");
    EXPECT_EQ(ToolSettings::Get("Properties", "CommPort", "-"), "1");
    EXPECT_TRUE(portPictureIs(f, "ON"));
    EXPECT_EQ(panel(f, "Comport"), "Com 1");
    EXPECT_EQ(panel(f, "Setup"), "115200 8-N-1");
    EXPECT_EQ(comMarks(f), (std::vector<bool>{true, false, false, false}));
    EXPECT_FALSE(f->actionNamed("Menu_Network")->isChecked());
    EXPECT_TRUE(f->statusBar()->grab().save(QString::fromStdString(vxtest::outputPath("setuptool_status_com1.png"))));

    // Com3 has no device: 262 under 260, and Com1 stays open and marked.
    chooseMenu(f, {"Menu_Option", "Menu_Serial", "Menu_Com3"});
    ASSERT_TRUE(pumpUntil([&] { return !run.boxes.boxes().empty(); }));
    const auto box = run.boxes.boxes().back();
    EXPECT_EQ(box.text, MessageText(1033, 262));
    EXPECT_EQ(box.caption, MessageText(1033, 260));
    // The mask picks the icon out of the flags, which can carry button bits too.
    EXPECT_EQ(box.flags & vx::MB_ICONMASK, vx::MB_ICONWARNING);
    // A refused port must not cost the user the working one: the connection, its mark, its panel
    // and the saved number all have to be as they were before the attempt.
    EXPECT_TRUE(f->serialPort()->IsOpen());
    EXPECT_EQ(f->serialPort()->CommPort(), 1);
    EXPECT_EQ(comMarks(f), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(panel(f, "Comport"), "Com 1");
    EXPECT_EQ(ToolSettings::Get("Properties", "CommPort", "-"), "1");

    // Network closes the port, clears every mark and saves "0".
    chooseMenu(f, {"Menu_Option", "Menu_Network"});
    ASSERT_TRUE(pumpUntil([&] { return !f->serialPort()->IsOpen(); }));
    EXPECT_EQ(comMarks(f), (std::vector<bool>{false, false, false, false}));
    EXPECT_TRUE(f->actionNamed("Menu_Network")->isChecked());
    EXPECT_TRUE(portPictureIs(f, "OFF"));
    EXPECT_EQ(panel(f, "Comport"), "");
    EXPECT_EQ(ToolSettings::Get("Communication", "Value", "-"), "0");
}

// Starts the tool afresh for each row with the serial choice already saved. The port state,
// picture, panels, mark and message box must then agree with one another.
TEST_F(SerialLine, StartUpRestoresTheSavedPortOrSaysWhy) {
    struct Case {
        const char* name;
        const char* settings;  // "Properties"/"Settings", "" none
        bool link;             // COM1 is the simulator's terminal
        bool open;
        QString box;
    };
    // A null box text means that no message may appear. In the third row the device is there but
    // "x" is no parity, so the port stays closed because of its settings and not for want of a
    // terminal.
    const Case cases[] = {
        {"saved port on the terminal", "", true, true, QString()},
        {"settings it takes", "115200,N,8,1", true, true, QString()},
        {"settings it refuses", "115200,x,8,1", true, false, QStringLiteral("Invalid property value")},
        {"a port with no device", "", false, false, MessageText(1033, 259)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SerialSim sim;
        const std::string com1 = vxtest::sandbox().root + "/com1";
        // The sandbox outlives a single row, so a link left by an earlier one would give the last
        // row a device. The result is ignored, as there may be no link to remove.
        unlink(com1.c_str());
        if (c.link)
            sim.linkAs(1);
        // Saved before ToolRun is built, because the start-up under test reads these values.
        ToolSettings::Save("Communication", "Value", "1");
        ToolSettings::Save("Properties", "CommPort", "1");
        ToolSettings::Save("Properties", "Settings", c.settings);
        ToolRun run(kFourChannels);
        MainForm* f = run.app->mainForm();
        ASSERT_NE(f, nullptr);
        // Checked without pumping events: the port has to be open, or refused, by the time the
        // start-up is over.
        EXPECT_EQ(f->serialPort()->IsOpen(), c.open);
        EXPECT_EQ(portPictureIs(f, c.open ? "ON" : "OFF"), true);
        EXPECT_EQ(panel(f, "Comport"), c.open ? "Com 1" : "");
        // Without a port the panel keeps its language text.
        EXPECT_EQ(panel(f, "Setup") == "115200 8-N-1", c.open);
        EXPECT_EQ(comMarks(f)[0], c.open);
        // Tests for null and not for empty, since null is how the table says that no box is
        // expected.
        if (c.box.isNull()) {
            EXPECT_TRUE(run.boxTexts().empty());
        } else {
            EXPECT_EQ(run.boxTexts(), std::vector<QString>{c.box});
        }
        if (c.open) {
            EXPECT_EQ(termiosOf(sim.slave()), "True True True False False");
        }
    }
}

// One read from the simulator through the menus, the login answered with
// the password given (nullptr: cancelled).
struct ReadRun {
    // A tool started on the network and then switched to Com1 through the menu, with records of
    // what a read did. The handlers hold this, so the object has to stay where it was built.
    ToolRun run;
    MainForm* f = nullptr;
    std::vector<QString> handed;
    // This and endedAfterMs start at -1, which no real read gives, so a progress window that never
    // opened is told apart from one with a maximum of 0.
    int progressMaximum = -1;
    qint64 endedAfterMs = -1;
    bool windowGone = false;

    explicit ReadRun(const SerialSim& sim) : run(startOnNetwork(sim, kFourChannels)) {
        f = run.app->mainForm();
        f->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(f));
        QObject::connect(f, &MainForm::replyHandedOver, [this](const QString& frame, bool read) {
            EXPECT_TRUE(read);
            handed.push_back(frame);
        });
        // The maximum is noted while the window opens, because the window is gone by the time
        // read() returns and the tests look.
        QObject::connect(f, &MainForm::transmitOpening, [this](QDialog* d) {
            progressMaximum = d->findChild<QProgressBar*>(QStringLiteral("Progress"))->maximum();
        });
        chooseMenu(f, {"Menu_Option", "Menu_Serial", "Menu_Com1"});
        EXPECT_TRUE(pumpUntil([&] { return f->serialPort()->IsOpen(); }));
    }

    // Runs one complete read and returns after it has ended, whether by reply, refusal, time-out
    // or cancel. The results are left in handed, progressMaximum, endedAfterMs and windowGone.
    void read(const char* password) {
        run.boxes.onPrompt([password](vx::dialogs::Request& r) {
            EXPECT_EQ(r.caption, "Login");
            EXPECT_EQ(r.values.size(), 1u) << "the serial login asks the password alone";
            // A null pointer cancels the login, while an empty string is accepted as an empty
            // password and lets the read go on.
            if (!password)
                return vx::IDCANCEL;
            r.values = {QString::fromLatin1(password)};
            return vx::IDOK;
        });
        QElapsedTimer t;
        t.start();
        bool done = false;
        // The command runs from a timer so that the wait below is already pumping events while it
        // blocks. done is captured by reference and tells that the command itself has returned,
        // not merely that no window is up yet.
        QTimer::singleShot(0, f, [&] {
            chooseMenu(f, {"Menu_System", "Menu_UpLoad"});
            done = true;
        });
        // The menu command returns when the progress window has closed.
        EXPECT_TRUE(pumpUntil([&] { return done && f->transmitForm() == nullptr; }, 60000));
        // Includes the time spent in the menu and the login, so it can serve as a lower bound for
        // the time-out but not as an exact measure.
        endedAfterMs = t.elapsed();
        // Looks for the widget itself as well, since transmitForm() could already be null while a
        // window still hung on the main form.
        windowGone = f->findChild<TransmitForm*>() == nullptr;
    }
};

// Sends the same request in every row and varies how the simulator cuts, joins or disturbs its
// answer. The frames handed over must come out the same as those the simulator logged, whatever
// the shape on the wire.
TEST_F(SerialLine, RequestOnTheWireAndRepliesInEveryChunkShape) {
    struct Case {
        const char* name;
        const char* recorder;
        const char* hostile;
        std::size_t frames;  // handed over
    };
    // A refusal is one frame; a whole read is the header, 191 blocks and the end.
    const Case cases[] = {
        {"one chunk", "refuse_read = 3", "", 1},
        {"three chunks", "refuse_read = 3", "chunks = split", 1},
        {"Y alone", "refuse_read = 3", "chunks = y_alone", 1},
        {"noise first", "refuse_read = 3", "noise = junk\n", 1},
        {"lower case", "refuse_read = 3", "lowercase = 1", 1},
        {"a whole read, frame by frame", "password = abc", "", 193},
        {"a whole read in one write", "password = abc", "joined = 1", 193},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first text sets what the recorder answers, the second how it misbehaves on the line.
        // They are kept apart so that the same refusal can be sent in several shapes.
        SerialSim sim(c.recorder, c.hostile);
        ReadRun r(sim);
        r.read("abc");
        // The request: line feed, 32 characters, NUL, in one write.
        const auto raw = sim.lines("raw");
        ASSERT_FALSE(raw.empty());
        // The log is in hexadecimal, two digits a byte: 1 + 32 + 1 bytes make 68 digits, and the
        // closing NUL starts at digit 66.
        EXPECT_EQ(raw[0].size(), 68u) << raw[0];
        EXPECT_EQ(raw[0].substr(0, 2), "0A");
        EXPECT_EQ(raw[0].substr(66), "00");
        const auto in = sim.lines("in");
        // Exactly one request: a disturbed reply must not make the tool ask again.
        ASSERT_EQ(in.size(), 1u);
        EXPECT_EQ(in[0].substr(0, 13), "X01000C00BF08");
        // "abc" is 61 62 63 in hexadecimal, filled up to eight bytes, which gives 16 digits after
        // the 13 characters of the command.
        EXPECT_EQ(in[0].substr(13, 16), "6162630000000000") << "the password of the login, NUL-padded";
        const auto out = sim.lines("out");
        // Both counts are hard checks, because the loop below indexes the two lists up to
        // c.frames. Noise ahead of a reply must not add a frame, and joined frames must not merge.
        ASSERT_EQ(r.handed.size(), c.frames);
        ASSERT_EQ(out.size(), c.frames);
        for (std::size_t i = 0; i < c.frames; ++i)
            EXPECT_EQ(r.handed[i].toStdString(), out[i]) << i;
        EXPECT_EQ(r.progressMaximum, 191);
        // A refusal of reason 3, or the whole image read.
        EXPECT_EQ(r.run.boxTexts(), std::vector<QString>{MessageText(1033, c.frames == 1 ? 275 : 277)});
    }
}

TEST_F(SerialLine, SilenceEndsTheReadWith269AndALateReplyChangesNothing) {
    {
        SerialSim sim("", "silent = 1");
        ReadRun r(sim);
        r.read("");
        EXPECT_EQ(r.run.boxTexts(), std::vector<QString>{MessageText(1033, 269)});
        EXPECT_TRUE(r.windowGone);
        // The flag has to be cleared on a time-out too; left set, the tool would go on behaving as
        // if a read were under way.
        EXPECT_FALSE(r.run.state.UpLoadInProgress);
        // The time-out cannot come early; how late it comes is only logged.
        EXPECT_GE(r.endedAfterMs, 2900);
        // No upper bound is tested, as a loaded machine may stretch the wait.
        std::printf("[ timing ] 269 after %lld ms\n", static_cast<long long>(r.endedAfterMs));
    }
    {
        // The refusal comes after the time-out has closed the window.
        SerialSim sim("refuse_read = 1", "delay_ms = 3600");
        ReadRun r(sim);
        r.read("");
        // Waits until the simulator has really sent its reply, 3600 ms after the request and so
        // past the 3-second limit. The pump after it gives the tool time to take the bytes in;
        // checked sooner, an empty list would prove nothing.
        ASSERT_TRUE(pumpUntil([&] { return !sim.lines("out").empty(); }, 10000));
        pump(300);
        EXPECT_TRUE(r.handed.empty());
        EXPECT_EQ(r.run.boxTexts(), std::vector<QString>{MessageText(1033, 269)});
    }
}

TEST_F(SerialLine, CancelledLoginSendsNothingAndAClosedPortSays264) {
    SerialSim sim;
    ReadRun r(sim);
    // Set after the tool is up and just before the read, so that a login which stored its entry
    // despite the cancel would show.
    SetTargetPassword(r.run.state.Target, "keep");
    r.read(nullptr);
    // Leaves time for a request to reach the simulator, so that the empty log means none was sent
    // and not that it was still on its way.
    pump(200);
    EXPECT_TRUE(sim.lines("in").empty());
    // The password is a byte array and not a string, so four bytes are compared and the NUL after
    // them is checked separately.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.run.state.Target.Password.data()), 4), "keep");
    EXPECT_EQ(r.run.state.Target.Password[4], 0);
    EXPECT_TRUE(r.run.boxTexts().empty());

}

TEST_F(SerialLine, AReadWithNoPortOpenSays264) {
    // Makes start-up try the serial port although no simulator is linked, which leaves the tool on
    // the serial choice with the port closed.
    ToolSettings::Save("Communication", "Value", "1");
    ToolRun run(kFourChannels);
    MainForm* f = run.app->mainForm();
    ASSERT_NE(f, nullptr);
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
    EXPECT_EQ(run.boxTexts(), std::vector<QString>{MessageText(1033, 259)}) << "COM1 has no device";
    run.boxes.onPrompt([](vx::dialogs::Request& r) {
        r.values = {QStringLiteral("abc")};
        return vx::IDOK;
    });
    chooseMenu(f, {"Menu_System", "Menu_UpLoad"});
    // Two boxes, because the 259 from start-up is still in the list; the one for the read is the
    // last.
    ASSERT_TRUE(pumpUntil([&] { return run.boxTexts().size() == 2; }));
    EXPECT_EQ(run.boxTexts().back(), MessageText(1033, 264));
    // The failed read must not leave a progress window behind.
    EXPECT_EQ(f->transmitForm(), nullptr);
}

// Drives the login window directly on the tool's state, one fresh window a row, and checks what is
// typed, what is accepted and what ends up in the target.
TEST_F(SerialLine, LoginWindowTakesItsEntriesAsTabled) {
    ToolRun run(kFourChannels);
    struct Case {
        const char* name;
        std::int16_t type;
        const char* address;
        const char* port;
        const char* typedPassword;
        bool accepted;
        std::string storedAddress;
        std::uint16_t storedPort;
        const char* storedPassword;
    };
    // An empty port becomes 80 while a typed 0 stays 0. "8a0" loses its letter and gives 80, and
    // "a!b c" loses the mark but keeps the blank. The serial row has no address or port to type,
    // so both are null and the old values must survive.
    const Case cases[] = {
        {"blank address", 0, "   ", "", "abc", false, "old", 7, "keep"},
        {"leading blank kept, empty port", 0, " 127.0.0.1", "", "abc", true, " 127.0.0.1", 80, "abc"},
        {"port 0", 0, "10.0.0.1", "0", "", true, "10.0.0.1", 0, ""},
        {"port digits only, filtered password", 0, "h", "8a0", "a!b c", true, "h", 80, "ab c"},
        {"serial type: password alone", 1, nullptr, nullptr, "12345678", true, "old", 7, "12345678"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one tool, so the boxes and the target are put back first. "old", 7 and
        // "keep" are typed in no row, which makes an entry left untouched easy to tell from a
        // stored one.
        run.boxes.clear();
        run.state.Target.Address = "old";
        run.state.Target.Port = 7;
        SetTargetPassword(run.state.Target, "keep");
        LoginForm login(run.state);
        // The type goes in before FormLoad, since the window's height and the fields it shows
        // depend on it.
        login.SetConnectType(c.type);
        login.FormLoad();
        login.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&login));
        EXPECT_EQ(login.height(), Twips(c.type == 0 ? 2820 : 1920));
        EXPECT_EQ(login.txtAddress->isVisible(), c.type == 0);
        EXPECT_EQ(login.txtPort->isVisible(), c.type == 0);
        if (c.address) {
            login.txtAddress->setFocus();
            // keyClicks types one character at a time, so the fields filter the input as they
            // would for a user; setting the text directly could get past that.
            QTest::keyClicks(login.txtAddress, QString::fromLatin1(c.address));
            login.txtPort->setFocus();
            QTest::keyClicks(login.txtPort, QString::fromLatin1(c.port));
        }
        login.txtPassword->setFocus();
        QTest::keyClicks(login.txtPassword, QString::fromLatin1(c.typedPassword));
        // Rows of the same type share a file name, so the picture that remains is the one from the
        // last row of its type.
        const std::string shot = std::string("setuptool_login_") + (c.type == 0 ? "network" : "serial") + ".png";
        login.grab().save(QString::fromStdString(vxtest::outputPath(shot)));
        // Enter anywhere is OK.
        QTest::keyClick(login.txtPassword, Qt::Key_Return);
        EXPECT_EQ(login.Accepted(), c.accepted);
        EXPECT_EQ(login.isVisible(), !c.accepted);
        // A refused entry keeps the window open with message 289, so the row has to leave through
        // Cancel, which must not count as accepted.
        if (!c.accepted) {
            EXPECT_EQ(run.boxTexts(), std::vector<QString>{MessageText(1033, 289)});
            QTest::mouseClick(child<QPushButton>(&login, "cmd_Cancel"), Qt::LeftButton);
            EXPECT_FALSE(login.Accepted());
        }
        EXPECT_EQ(run.state.Target.Address, c.storedAddress);
        EXPECT_EQ(run.state.Target.Port, c.storedPort);
        std::string stored(reinterpret_cast<const char*>(run.state.Target.Password.data()), 8);
        // Compares the full eight bytes, padding included: "abc" needs five NULs, while "12345678"
        // fills the field and has no NUL at the end. Remains of the longer "keep" behind a shorter
        // password would be caught.
        EXPECT_EQ(stored, std::string(c.storedPassword) + std::string(8 - std::strlen(c.storedPassword), '\0'));
    }
}

// Checks that closing the progress window runs the end callback exactly once, whether it is closed
// while running or before it was ever up.
TEST_F(SerialLine, ProgressWindowEndsTheTransferHoweverClosed) {
    ToolRun run(kFourChannels);
    struct Case {
        const char* name;
        bool network;
        bool closeBeforeShown;
        int maximum;
    };
    for (const Case c : {Case{"serial", false, false, 191}, Case{"network", true, false, 60},
                         Case{"closed before it is up", false, true, 191}}) {
        SCOPED_TRACE(c.name);
        int ended = 0;
        run.state.UpLoadInProgress = true;
        TransmitForm form(run.state, [&] {
            ++ended;
            run.state.UpLoadInProgress = false;
        });
        // Both kinds are given 191 blocks, but the network form must set its bar to 60 regardless.
        form.FormLoad(c.network, 191);
        EXPECT_EQ(form.Progress->maximum(), c.maximum);
        EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint) << "no close box";
        if (c.closeBeforeShown)
            form.Close();
        else
            QTimer::singleShot(50, &form, [&] {
                // About half of 191, for the picture. QProgressBar ignores a value beyond its
                // maximum, so with the network's 60 this changes nothing.
                form.Progress->setValue(95);
                form.grab().save(QString::fromStdString(vxtest::outputPath("setuptool_progress.png")));
                // A QDialog rejects itself on Escape by default, which here would hide the window
                // in the middle of a transfer.
                QTest::keyClick(&form, Qt::Key_Escape);
                EXPECT_TRUE(form.isVisible()) << "Escape does not close it";
                form.Close();
            });
        // Returns once the form has been closed. In the row closed beforehand it has to return
        // without waiting, as no timer is set there to close it.
        form.Run();
        EXPECT_EQ(ended, 1);
        EXPECT_FALSE(run.state.UpLoadInProgress);
        // A second close after the end must not run the callback again, or a transfer begun in the
        // meantime would be ended.
        form.Close();
        EXPECT_EQ(ended, 1) << "once";
    }
}

} // namespace
