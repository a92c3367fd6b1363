// DVR Setup > Date & Time Setup through the real main window: the clock
// command over HTTP to the web simulator and over the pseudo-terminal to the
// serial simulator, the answers' messages, and the login it asks each time.
#include <QDateEdit>
#include <QTimer>
#include <QTimeEdit>

#include <functional>

#include "platform/serial.h"
#include "setuptool/date_time_form.h"
#include "setuptool/language.h"
#include "tests/setuptool/page_support.h"
#include "tests/setuptool/serial_sim.h"
#include "tests/support/dvrsim.h"

namespace {

using namespace pagetest;

const QDateTime kClock(QDate(2024, 3, 5), QTime(14, 7, 9));

// The command line of a client that names the recorder on loopback.
std::vector<std::string> lineWithConnection(std::uint16_t port) {
    auto args = line(4, 12);
    args[2] = "-127.0.0.1";
    args[3] = "-" + std::to_string(port);
    args[4] = "-abc";
    return args;
}

class ClockDialog : public PageSuite {
protected:
    // Opens the dialog from the menu with the mouse; while it runs, act is
    // given it, then it is closed.
    static void withDialog(MainForm* f, const std::function<void(DVRDateTimeSetupForm*)>& act) {
        bool ran = false;
        auto c = QObject::connect(f, &MainForm::dialogOpening, f, [&](QDialog* d) {
            QTimer::singleShot(0, d, [&, d] {
                auto* clock = qobject_cast<DVRDateTimeSetupForm*>(d);
                EXPECT_NE(clock, nullptr);
                if (clock)
                    act(clock);
                ran = true;
                d->close();
            });
        });
        chooseMenu(f, {"Menu_DVRSetup", "Menu_DateTimeSetup"});
        ASSERT_TRUE(pumpUntil([&] { return ran; }, 30000));
        QObject::disconnect(c);
    }
    static void setPickers(DVRDateTimeSetupForm* d, const QDateTime& t) {
        d->DVRDate->setDate(t.date());
        d->DVRTime->setTime(t.time());
    }
    // The login answered with the fields it shows; the field counts seen.
    static void answerLogin(ToolRun& run, std::vector<QString> network, std::vector<std::size_t>* fields) {
        run.boxes.onPrompt([network, fields](vx::dialogs::Request& r) {
            if (r.kind != vx::dialogs::kPrompt)
                return vx::IDOK;
            if (fields)
                fields->push_back(r.values.size());
            if (r.values.size() == 3)
                r.values = network;
            else
                r.values = {network.back()};
            return vx::IDOK;
        });
    }
};

TEST(ClockCommand, TextsOfTheCommandAndThePasswordEncoding) {
    EXPECT_EQ(ClockRequestText(kClock), "240305140709");
    EXPECT_EQ(ClockSerialLine(kClock), "settimestr 2024 03 05 14 07 09\n");
    EXPECT_EQ(ClockRequestText(QDateTime(QDate(2009, 12, 31), QTime(23, 0, 59))), "091231230059");
    for (const auto& [in, out] : {std::pair{"abc123", "abc123"}, std::pair{"a#b+ c", "a%23b%2B%20c"},
                                  std::pair{"=/;$@&?", "%3D%2F%3B%24%40%26%3F"}, std::pair{"-._~", "-._~"},
                                  std::pair{"\xE9", "%E9"}, std::pair{"", ""}}) {
        EXPECT_EQ(PercentEncode(in), out) << in;
    }
    SetupState s;
    SetTargetPassword(s.Target, "ab");
    EXPECT_EQ(ClockRequestPath(s, kClock), "/cgi-bin/webapp.cgi?MODE=5&OP=19&ID=ADMIN&PW=ab&LEN=12&REQ=240305140709");
    SetTargetPassword(s.Target, "");
    EXPECT_EQ(ClockRequestPath(s, kClock), "/cgi-bin/webapp.cgi?MODE=5&OP=19&ID=ADMIN&PW=&LEN=12&REQ=240305140709");
}

// Through the real program: the answers of the recorder simulator's web
// side as the operator sees them, and what reached it.
TEST_F(ClockDialog, NetworkAnswersShowTheirMessages) {
    struct Case {
        const char* reply;  // nullptr: nothing listens
        const char* password;
        int message;
    };
    for (const Case& c : {Case{"OK", "abc", 318}, Case{"xxOKxx", "a#b+ c", 318}, Case{"NO", "abc", 319},
                          Case{"", "abc", 269}, Case{nullptr, "abc", 269}}) {
        SCOPED_TRACE(c.reply ? c.reply : "refused");
        SerialSim sim(std::string("clock_reply = ") + (c.reply ? c.reply : ""));
        ASSERT_NE(sim.httpPort(), 0);
        // Port 1 on loopback: nothing listens there.
        const QString port = QString::number(c.reply ? sim.httpPort() : 1);
        ToolRun run(line(4, 12));
        MainForm* f = activeForm(run);
        ASSERT_TRUE(f->actionNamed("Menu_Network")->isChecked());
        std::vector<std::size_t> fields;
        answerLogin(run, {"127.0.0.1", port, QString::fromLatin1(c.password)}, &fields);
        withDialog(f, [&](DVRDateTimeSetupForm* d) {
            if (std::string(c.reply ? c.reply : "") == "OK") {
                EXPECT_TRUE(d->grab().save(QString::fromStdString(vxtest::outputPath("setuptool_clock_dialog.png"))));
            }
            setPickers(d, kClock);
            QTest::mouseClick(d->cmdApply, Qt::LeftButton);
            EXPECT_TRUE(pumpUntil([&] { return !run.boxTexts().empty(); }, 20000));
        });
        EXPECT_EQ(fields, std::vector<std::size_t>{3}) << "address, port and password";
        ASSERT_EQ(run.boxTexts(), std::vector<QString>{MessageText(1033, c.message)});
        const auto requests = sim.lines("request");
        if (!c.reply) {
            EXPECT_TRUE(requests.empty());
            continue;
        }
        ASSERT_EQ(requests.size(), 1u);
        if (std::string(c.password) == "abc") {
            EXPECT_EQ(requests[0], "GET /cgi-bin/webapp.cgi?MODE=5&OP=19&ID=ADMIN&PW=abc&LEN=12&REQ=240305140709");
        }
        // The simulator's urllib.parse gives the password back intact.
        EXPECT_EQ(sim.lines("webclock"), std::vector<std::string>{std::string("240305140709 \"") + c.password + "\""});
    }
}

// Without a command line the login asks address, port and password.
TEST_F(ClockDialog, CancelledLoginSendsNothingAndTheDialogStays) {
    SerialSim sim;
    ToolRun run(line(4, 12));
    MainForm* f = activeForm(run);
    std::vector<std::size_t> fields;
    run.boxes.onPrompt([&](vx::dialogs::Request& r) {
        fields.push_back(r.values.size());
        return vx::IDCANCEL;
    });
    withDialog(f, [&](DVRDateTimeSetupForm* d) {
        QTest::mouseClick(d->cmdApply, Qt::LeftButton);
        EXPECT_TRUE(d->isVisible());
        EXPECT_FALSE(d->Waiting());
    });
    pump(300);
    EXPECT_EQ(fields, std::vector<std::size_t>{3});
    EXPECT_TRUE(sim.lines("request").empty());
    EXPECT_TRUE(run.boxTexts().empty());
}

// A client's command line: the login still opens on every Apply, password
// only, and the address and port come from the command line. (Its first
// activation reads the recorder first.)
TEST_F(ClockDialog, WithConnectionDataTheLoginAsksThePasswordAlone) {
    SerialSim sim("password = abc");
    ASSERT_NE(sim.httpPort(), 0);
    ToolRun run(lineWithConnection(static_cast<std::uint16_t>(sim.httpPort())));
    MainForm* f = activeForm(run);
    ASSERT_TRUE(pumpUntil([&] { return f->transmitForm() == nullptr; }, 30000));
    const auto before = run.boxTexts().size();
    std::vector<std::size_t> fields;
    answerLogin(run, {"", "", "pw9"}, &fields);
    withDialog(f, [&](DVRDateTimeSetupForm* d) {
        setPickers(d, kClock);
        QTest::mouseClick(d->cmdApply, Qt::LeftButton);
        EXPECT_TRUE(pumpUntil([&] { return run.boxTexts().size() == before + 1; }, 20000));
        QTest::mouseClick(d->cmdApply, Qt::LeftButton);
        EXPECT_TRUE(pumpUntil([&] { return run.boxTexts().size() == before + 2; }, 20000));
    });
    EXPECT_EQ(fields, (std::vector<std::size_t>{1, 1})) << "asked on every Apply";
    EXPECT_EQ(sim.lines("webclock"), (std::vector<std::string>{"240305140709 \"pw9\"", "240305140709 \"pw9\""}));
}

// An answer that comes after the dialog closed belongs to nobody: no box.
TEST_F(ClockDialog, AnAnswerAfterTheDialogClosedShowsNothing) {
    SerialSim sim("clock_delay_ms = 1500");
    ASSERT_NE(sim.httpPort(), 0);
    ToolRun run(line(4, 12));
    MainForm* f = activeForm(run);
    answerLogin(run, {"127.0.0.1", QString::number(sim.httpPort()), "abc"}, nullptr);
    withDialog(f, [&](DVRDateTimeSetupForm* d) {
        QTest::mouseClick(d->cmdApply, Qt::LeftButton);
        EXPECT_TRUE(pumpUntil([&] { return !sim.lines("webclock").empty(); }));
        EXPECT_TRUE(d->Waiting());
    });
    pump(2500);
    EXPECT_TRUE(run.boxTexts().empty());
}

// Through the real program: the serial line on COM1, the simulator's
// terminal; nothing goes out while the port is closed.
TEST_F(ClockDialog, SerialLineGoesOutOnlyWhileThePortIsOpen) {
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "open" : "closed");
        SerialSim sim;
        ToolSettings::Save("Communication", "Value", "1");
        ToolSettings::Save("Properties", "CommPort", "1");
        const std::string com1 = vxtest::sandbox().root + "/com1";
        unlink(com1.c_str());
        if (open)
            sim.linkAs(1);
        ToolRun run(line(4, 12));
        MainForm* f = activeForm(run);
        ASSERT_EQ(f->serialPort()->IsOpen(), open);
        ASSERT_FALSE(f->actionNamed("Menu_Network")->isChecked());
        // COM1 is the simulator's terminal from now on, still closed.
        if (!open)
            sim.linkAs(1);
        const auto boxes = run.boxTexts().size();
        std::vector<std::size_t> fields;
        answerLogin(run, {"", "", "1234"}, &fields);
        withDialog(f, [&](DVRDateTimeSetupForm* d) {
            setPickers(d, kClock);
            QTest::mouseClick(d->cmdApply, Qt::LeftButton);
            if (open)
                EXPECT_TRUE(pumpUntil([&] { return !sim.lines("clock").empty(); }));
            else
                pump(500);
        });
        EXPECT_EQ(fields, std::vector<std::size_t>{1}) << "the password alone";
        EXPECT_EQ(run.boxTexts().size(), boxes) << "no answer is awaited";
        if (open) {
            EXPECT_EQ(sim.lines("clock"), std::vector<std::string>{"settimestr 2024 03 05 14 07 09"});
            std::string raw;
            for (const auto& r : sim.lines("raw"))
                raw += r;
            EXPECT_EQ(QString::fromStdString(raw).toUpper().toStdString(),
                      QString::fromStdString(vxtest::toHex(reinterpret_cast<const std::uint8_t*>("settimestr 2024 03 05 14 07 09\n"), 31)).toUpper().toStdString());
        } else {
            EXPECT_TRUE(sim.lines("raw").empty());
        }
    }
}

TEST_F(ClockDialog, SetToPcTimeAndTheFixedEnglishTexts) {
    ToolRun run(line(4, 12));
    MainForm* f = activeForm(run);
    withDialog(f, [&](DVRDateTimeSetupForm* d) {
        EXPECT_EQ(d->windowTitle(), "DVR Date & Time Setup");
        EXPECT_EQ(d->cmdSetPCTime->text(), "Set to PC Time");
        EXPECT_EQ(d->cmdApply->text(), "Apply to DVR");
        EXPECT_EQ(d->DVRDate->displayFormat(), "yyyy/MM/dd");
        EXPECT_EQ(d->DVRTime->displayFormat(), "HH : mm : ss");
        setPickers(d, QDateTime(QDate(2001, 1, 1), QTime(1, 2, 3)));
        EXPECT_EQ(d->DVRTime->text(), "01 : 02 : 03");
        QTest::mouseClick(d->cmdSetPCTime, Qt::LeftButton);
        EXPECT_LE(std::abs(d->Chosen().secsTo(QDateTime::currentDateTime())), 1);
    });
}

} // namespace
