// Write To DVR over the serial line through the real main window, against
// the recorder simulator on a pseudo-terminal: the whole exchange for every
// channel count with the image the simulator rebuilds, the block pacing,
// and the reply table.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/msgbox.h"
#include "platform/serial.h"
#include "setuptool/qm4_format.h"
#include "setuptool/tool_settings.h"
#include "setuptool/transmit_form.h"
#include "tests/setuptool/serial_sim.h"
#include "tests/setuptool/tool_windows_support.h"

namespace {

using namespace toolwin;

std::vector<std::string> commandLine(int channels, int model) {
    return {"-" + std::to_string(channels), "-NTSC", "-0.0.0.0", "-0", "-00000000", "-1033", "-1",
            "-" + std::to_string(model)};
}

// One write through the menus, the login answered with the simulator's password.
struct WriteRun {
    // The app inside run hands out the main window, so f is good only while run lives. The
    // constructor body sets it, after run has started the tool.
    ToolRun run;
    MainForm* f = nullptr;
    int progressMaximum = -1;
    // A picture of the progress window during the write, when named.
    std::string shot;

    // Leaves the tool ready to write: main window exposed, COM1 open, login answer prepared. The
    // lambdas hold this, so a WriteRun must stay where it was built.
    WriteRun(const SerialSim& sim, int channels, int model) : run(startOnNetwork(sim, commandLine(channels, model))) {
        f = run.app->mainForm();
        f->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(f));
        // The maximum has to be read while the progress window opens, because the window is gone
        // when write() returns. shot is looked at only here, so a test may still set it between
        // the constructor and write().
        QObject::connect(f, &MainForm::transmitOpening, [this](QDialog* d) {
            progressMaximum = d->findChild<QProgressBar*>(QStringLiteral("Progress"))->maximum();
            if (!shot.empty())
                QTimer::singleShot(2500, d, [d, file = shot] { d->grab().save(QString::fromStdString(file)); });
        });
        chooseMenu(f, {"Menu_Option", "Menu_Serial", "Menu_Com1"});
        // The port need not be open when the menu call returns, so the events are pumped until it
        // is; a write started earlier would have no line to the simulator.
        EXPECT_TRUE(pumpUntil([&] { return f->serialPort()->IsOpen(); }));
        run.boxes.onPrompt([](vx::dialogs::Request& r) {
            r.values = {QStringLiteral("1234")};
            return vx::IDOK;
        });
    }

    // Starts the menu command from a zero timer, so that it runs inside the event loop that
    // pumpUntil drives and the boxes and replies can be handled meanwhile.
    void write(int timeoutMs = 60000) {
        bool done = false;
        QTimer::singleShot(0, f, [&] {
            chooseMenu(f, {"Menu_System", "Menu_DownLoad"});
            done = true;
        });
        // Both conditions are needed: transmitForm() is also null before the command has run, and
        // done alone would not show that the progress window has closed.
        EXPECT_TRUE(pumpUntil([&] { return done && f->transmitForm() == nullptr; }, timeoutMs));
    }
};

// The codes of the logged frames, "X3030Y" as "30".
std::vector<std::string> codes(const std::vector<std::string>& frames) {
    // Takes the two characters after the leading X. An empty frame would make substr throw, since
    // position 1 lies behind its end.
    std::vector<std::string> out;
    for (const std::string& f : frames)
        out.push_back(f.substr(1, 2));
    return out;
}

class SerialWrite : public ::testing::Test {
protected:
    void SetUp() override {
        englishLocale();
        clearToolValues();
        linkProgramFiles();
        // Saved after the clearing, so that each WriteRun starts with this one value set.
        ToolSettings::Save("Communication", "Value", "0");
    }
};

TEST_F(SerialWrite, WholeWriteForEveryChannelCountRebuildsTheSavedSections) {
    struct Case {
        int channels;
        int model;
        std::size_t blocks;
    };
    for (const Case c : {Case{4, 12, 191}, Case{8, 14, 258}, Case{16, 15, 393}}) {
        SCOPED_TRACE(c.channels);
        SerialSim sim("password = 1234\nlanguages = KE\nmodel = " + std::to_string(c.model));
        WriteRun w(sim, c.channels, c.model);
        if (c.channels == 4)
            w.shot = vxtest::outputPath("setuptool_progress_write.png");
        w.write();
        EXPECT_EQ(w.run.boxTexts(), std::vector<QString>{MessageText(1033, 285)});
        EXPECT_EQ(w.progressMaximum, static_cast<int>(c.blocks));

        const auto in = sim.lines("in");
        // The fixed opening is four frames, then come the blocks and one end frame. With 4
        // channels that makes 4 + 191 + 1 = 196 frames.
        std::vector<std::string> want{"11", "16", "30", "11"};
        want.insert(want.end(), c.blocks, "15");
        want.push_back("16");
        EXPECT_EQ(codes(in), want);
        // The checks below index in and the time stamps by position, so a wrong frame count has to
        // stop the test here.
        ASSERT_EQ(in.size(), want.size());
        EXPECT_EQ(in[2], "X3030Y");
        EXPECT_EQ(in[1], in.back()) << "both end frames carry the tool's own count";
        EXPECT_EQ(sim.lines("out").back(), "X1717Y");

        // The simulator's image holds, section by section, the body of a
        // settings file saved from the same settings.
        const std::vector<std::uint8_t> file = BuildSettingsFileBytes(w.run.state);
        std::ifstream img(sim.imagePath(), std::ios::binary);
        const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(img), {}};
        ASSERT_EQ(image.size(), kImageSize);
        // The file packs its sections one after the other behind a 4-byte header, while the image
        // has each at its own fixed offset. at therefore walks through the file and
        // kSectionOffsets places the same section in the image.
        std::size_t at = 4;
        for (std::size_t k = 0; k < kSectionCount; ++k) {
            const auto size = static_cast<std::size_t>(w.run.state.SectionSizes[k]);
            // Keeps the comparison from running past the end of the file when a section size is
            // wrong.
            ASSERT_LE(at + size, file.size());
            EXPECT_TRUE(std::equal(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + size),
                                   image.begin() + static_cast<long>(kSectionOffsets[k])))
                << "section " << k;
            at += size;
        }
        // No byte of the file may be left over, or some part of it was never compared.
        EXPECT_EQ(at, file.size());

        // The pace of the blocks as the simulator saw them (logged only).
        const auto stamps = sim.stamps("in");
        double minGap = 1e9;
        // Blocks stand at indexes 4 to 3 + blocks, so the first gap between two of them ends at
        // index 5. For 191 blocks i runs from 5 to 194, which gives 190 gaps.
        for (std::size_t i = 5; i < 4 + c.blocks; ++i)
            minGap = std::min(minGap, stamps[i] - stamps[i - 1]);
        std::printf("[ timing ] %zu blocks in %.2f s, smallest gap %.1f ms\n", c.blocks,
                    stamps[4 + c.blocks] - stamps[4], minGap * 1000);
    }
}

TEST_F(SerialWrite, RepliesAsTabled) {
    struct Case {
        const char* name;
        const char* recorder;
        const char* hostile;
        std::vector<int> answers;       // to the question boxes, in order
        std::vector<std::string> sent;  // frame codes the simulator got
        std::vector<QString> boxes;
    };
    // The question box joins two texts with a carriage return, so both numbers have to be looked
    // up.
    const QString question = MessageText(1033, 282) + QChar('\r') + MessageText(1033, 283);
    // The sent codes show where each refusal stops the exchange. In the Yes then No row the first
    // Yes leads to 14, 16, 30 and a new 11, which is refused with 3 again, so a second question
    // comes and No ends the write.
    const Case cases[] = {
        {"wrong password", "password = other", "", {}, {"11"}, {MessageText(1033, 274)}},
        {"refusal 2", "refuse_write = 2", "", {}, {"11"}, {MessageText(1033, 275)}},
        {"question, No", "refuse_write = 3", "", {vx::IDNO}, {"11"}, {question}},
        {"question, Yes then No", "refuse_write = 3", "", {vx::IDYES, vx::IDNO},
         {"11", "14", "16", "30", "11"}, {question, question}},
        {"layout 2", "layout = 2", "", {}, {"11", "16"}, {MessageText(1033, 307)}},
        {"language missing", "languages = KG", "", {}, {"11", "16", "30"},
         {QStringLiteral("Language Error!! Selected Language - KOREAN GERMAN ")}},
        {"wrong checksums", "", "bad_checksum = 1", {}, {"11", "16", "30"}, {MessageText(1033, 276)}},
        {"silence", "", "silent = 1", {}, {"11"}, {MessageText(1033, 269)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row's text follows the common password line, so "password = other" is a second entry
        // for the same key and the row counts on the later one.
        SerialSim sim(std::string("password = 1234\n") + c.recorder, c.hostile);
        WriteRun w(sim, 4, 12);
        for (int a : c.answers)
            w.run.boxes.answerNext(a);
        w.write();
        // Leaves time for a late frame or box, which would then fail the two comparisons below.
        pump(100);
        EXPECT_EQ(codes(sim.lines("in")), c.sent);
        EXPECT_EQ(w.run.boxTexts(), c.boxes);
        if (!c.answers.empty()) {
            EXPECT_EQ(w.run.boxes.boxes()[0].caption, MessageText(1033, 284));
        }
        EXPECT_FALSE(w.run.state.Transfer.DownLoadInProgress);
    }
}

TEST_F(SerialWrite, AYesAfterTheWriteEndedSendsNothing) {
    SerialSim sim("password = 1234\nrefuse_write = 3");
    WriteRun w(sim, 4, 12);
    // The window closes while the question is open; then the answer is Yes.
    int questions = 0;
    // This hook sees every request, so it has to answer the login as well as the question. It
    // closes the window before it returns Yes, which is the order under test.
    vx::dialogs::setHook([&](vx::dialogs::Request& r) {
        if (r.kind == vx::dialogs::kPrompt) {
            r.values = {QStringLiteral("1234")};
            return vx::IDOK;
        }
        ++questions;
        if (TransmitForm* t = w.f->transmitForm())
            t->Close();
        return vx::IDYES;
    });
    w.write();
    pump(300);
    // The hook refers to locals of this test and must be gone before they are.
    vx::dialogs::setHook({});
    EXPECT_EQ(questions, 1);
    // In the table above a Yes is followed by 14; here the lone login shows that the answer came
    // too late to send anything.
    EXPECT_EQ(codes(sim.lines("in")), std::vector<std::string>{"11"});
}

TEST_F(SerialWrite, AnIgnoredReplyStartsTheTimeOutAgain) {
    // A 0x17 with a wrong checksum is ignored: the write then ends with 269
    // instead of hanging behind the window without a close box.
    SerialSim sim("password = 1234", "");
    WriteRun w(sim, 4, 12);
    // This frame's checksum is right, so it is the idle state alone that makes it do nothing.
    w.f->HandleDownLoadReply("X1717Y");
    EXPECT_TRUE(w.run.boxTexts().empty()) << "no write in progress: nothing happens";
    // Set by hand, without login or progress window, so that the reply handler alone decides what
    // follows.
    w.run.state.Transfer.DownLoadInProgress = true;
    bool done = false;
    QTimer::singleShot(0, w.f, [&] {
        w.f->HandleDownLoadReply("X1716Y");
        // The second timer is queued only after the handler has returned, so done means that the
        // reply was dealt with.
        QTimer::singleShot(0, w.f, [&] { done = true; });
    });
    EXPECT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_TRUE(pumpUntil([&] { return !w.run.boxTexts().empty(); }, 6000));
    EXPECT_EQ(w.run.boxTexts(), std::vector<QString>{MessageText(1033, 269)});
}

} // namespace
