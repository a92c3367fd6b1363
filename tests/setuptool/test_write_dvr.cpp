// Write To DVR through the real main window, against the recorder simulator
// on a pseudo-terminal and on its web side: the whole exchange for every
// channel count with the image the simulator rebuilds, the POST as the
// simulator sees it, the block pacing, and the reply table.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/serial.h"
#include "setuptool/qm4_format.h"
#include "setuptool/tool_settings.h"
#include "setuptool/transmit_form.h"
#include "tests/setuptool/serial_sim.h"
#include "tests/setuptool/tool_windows_support.h"
#include "tests/setuptool/transfer_support.h"

namespace {

using namespace toolwin;
using namespace transfertest;

// One write through the menus, the login answered with the simulator's
// password (and on the network its address and port).
struct WriteRun : TransferRun {
    // A picture of the progress window during the write, when named.
    std::string shot;

    WriteRun(const SerialSim& sim, int channels, int model, Transport t = kSerial)
        : TransferRun(sim, channels, model, t) {
        onOpening = [this](QDialog* d) {
            if (!shot.empty())
                QTimer::singleShot(2500, d, [d, file = shot] { d->grab().save(QString::fromStdString(file)); });
        };
        if (t == kHttp) {
            EXPECT_TRUE(f->actionNamed(QStringLiteral("Menu_Network"))->isChecked());
        }
        const int port = sim.httpPort();
        run.boxes.onPrompt([t, port](vx::dialogs::Request& r) {
            answerLogin(r, t, port);
            return vx::IDOK;
        });
    }

    void write(int timeoutMs = 60000) { transfer("Menu_DownLoad", timeoutMs); }
};

// The frames of each POST the simulator took, in order.
std::vector<std::vector<std::string>> posts(const SerialSim& sim) {
    std::vector<std::vector<std::string>> out;
    for (const auto& [kind, rest] : sim.events()) {
        if (kind == "request")
            out.emplace_back();
        else if (kind == "in" && !out.empty())
            out.back().push_back(rest);
    }
    return out;
}

// The codes of the logged frames, "X3030Y" as "30".
std::vector<std::string> codes(const std::vector<std::string>& frames) {
    std::vector<std::string> out;
    for (const std::string& f : frames)
        out.push_back(f.substr(1, 2));
    return out;
}

class WriteToDvr : public TransferTest {};

TEST_F(WriteToDvr, WholeWriteForEveryChannelCountRebuildsTheSavedSections) {
    struct Case {
        Transport transport;
        int channels;
        int model;
        std::size_t blocks;
    };
    const Case cases[] = {
        {kSerial, 4, 12, 191}, {kSerial, 8, 14, 258}, {kSerial, 16, 15, 393},
        {kHttp, 4, 12, 191},   {kHttp, 8, 14, 258},   {kHttp, 16, 15, 393},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(transportName(c.transport)) + " " + std::to_string(c.channels));
        SerialSim sim("password = 1234\nlanguages = KE\nmodel = " + std::to_string(c.model));
        WriteRun w(sim, c.channels, c.model, c.transport);
        if (c.channels == 4)
            w.shot = vxtest::outputPath(std::string("setuptool_progress_write_") + transportName(c.transport) + ".png");
        w.write();
        EXPECT_EQ(w.run.boxTexts(), std::vector<QString>{MessageText(1033, 285)});
        // The bar counts blocks on the line and seconds on the network.
        EXPECT_EQ(w.progressMaximum, c.transport == kSerial ? static_cast<int>(c.blocks) : 60);

        const auto in = sim.lines("in");
        std::vector<std::string> want{"11", "16", "30", "11"};
        want.insert(want.end(), c.blocks, "15");
        want.push_back("16");
        EXPECT_EQ(codes(in), want);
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
        std::size_t at = 4;
        for (std::size_t k = 0; k < kSectionCount; ++k) {
            const auto size = static_cast<std::size_t>(w.run.state.SectionSizes[k]);
            ASSERT_LE(at + size, file.size());
            EXPECT_TRUE(std::equal(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + size),
                                   image.begin() + static_cast<long>(kSectionOffsets[k])))
                << "section " << k;
            at += size;
        }
        EXPECT_EQ(at, file.size());

        if (c.transport == kHttp) {
            // Five POSTs; the blocks and the end frame travel in one.
            const auto p = posts(sim);
            ASSERT_EQ(p.size(), 5u);
            EXPECT_EQ(p[4].size(), c.blocks + 1);
            continue;
        }
        // The pace of the blocks as the simulator saw them (logged only).
        const auto stamps = sim.stamps("in");
        double minGap = 1e9;
        for (std::size_t i = 5; i < 4 + c.blocks; ++i)
            minGap = std::min(minGap, stamps[i] - stamps[i - 1]);
        std::printf("[ timing ] %zu blocks in %.2f s, smallest gap %.1f ms\n", c.blocks,
                    stamps[4 + c.blocks] - stamps[4], minGap * 1000);
    }
}

TEST_F(WriteToDvr, RepliesAsTabled) {
    struct Case {
        const char* name;
        const char* recorder;
        const char* hostile;
        std::vector<int> answers;       // to the question boxes, in order
        std::vector<std::string> sent;  // frame codes the simulator got
        std::vector<QString> boxes;
        bool serial = true;
        bool http = true;
    };
    const QString question = MessageText(1033, 282) + QChar('\r') + MessageText(1033, 283);
    const QString timeOut = MessageText(1033, 269);
    std::vector<std::string> whole{"11", "16", "30", "11"};
    whole.insert(whole.end(), 191, "15");
    whole.push_back("16");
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
        // An ignored 0x17 leaves the time-out to end the write.
        {"wrong end checksum", "", "bad_checksum = 1\nbad_sum_codes = 17", {}, whole, {timeOut}},
        {"silence", "", "silent = 1", {}, {"11"}, {timeOut}, true, false},
        {"connection never answered", "", "http = silent", {}, {"11"}, {timeOut}, false, true},
        {"empty body", "", "http = empty", {}, {"11"}, {timeOut}, false, true},
        {"no start marker", "", "http = no_start", {}, {"11"}, {timeOut}, false, true},
        {"no end marker", "", "http = no_end", {}, {"11"}, {timeOut}, false, true},
        {"CR LF lines", "", "http = crlf", {}, whole, {MessageText(1033, 285)}, false, true},
    };
    for (const Transport t : {kSerial, kHttp}) {
        scaleNetworkTicks(t == kHttp);
        for (const Case& c : cases) {
            if (!(t == kSerial ? c.serial : c.http))
                continue;
            SCOPED_TRACE(std::string(transportName(t)) + ": " + c.name);
            SerialSim sim(std::string("password = 1234\n") + c.recorder, c.hostile);
            WriteRun w(sim, 4, 12, t);
            for (int a : c.answers)
                w.run.boxes.answerNext(a);
            w.write();
            pump(100);
            EXPECT_EQ(codes(sim.lines("in")), c.sent);
            EXPECT_EQ(w.run.boxTexts(), c.boxes);
            if (!c.answers.empty()) {
                EXPECT_EQ(w.run.boxes.boxes()[0].caption, MessageText(1033, 284));
            }
            EXPECT_FALSE(w.run.state.Transfer.DownLoadInProgress);
        }
    }
}

TEST_F(WriteToDvr, ThePostAsTheRecorderSeesIt) {
    // A go-ahead naming 100 blocks: the one POST of the blocks holds exactly
    // those, then the end frame with the tool's own count of 191.
    SerialSim sim("password = 1234\ngo_ahead_blocks = 100");
    WriteRun w(sim, 4, 12, kHttp);
    w.write();
    EXPECT_EQ(w.run.boxTexts(), std::vector<QString>{MessageText(1033, 285)});
    std::vector<std::string> requests, types, forms;
    for (const auto& [kind, rest] : sim.events()) {
        if (kind == "request")
            requests.push_back(rest);
        else if (kind == "ctype")
            types.push_back(rest);
        else if (kind == "form")
            forms.push_back(rest);
    }
    ASSERT_EQ(requests.size(), 5u);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i], "POST /cgi-bin/webapp.cgi");
        std::string type = types[i];
        std::transform(type.begin(), type.end(), type.begin(), [](unsigned char ch) { return std::tolower(ch); });
        EXPECT_EQ(type, "application/x-www-form-urlencoded");
        // LEN, as parse_qs reads it, is the length of REQ.
        std::istringstream form(forms[i]);
        std::string len;
        std::size_t reqLength = 0;
        form >> len >> reqLength;
        EXPECT_EQ(len, std::to_string(reqLength));
    }
    const auto p = posts(sim);
    EXPECT_EQ(p[0], std::vector<std::string>{w.run.state.Transfer.RequestFrameText});
    ASSERT_EQ(p[4].size(), 101u);
    for (std::size_t n = 0; n < 100; ++n)
        EXPECT_EQ(p[4][n].substr(0, 7), "X15" + Hex::Digits(static_cast<std::uint32_t>(n), 4));
    EXPECT_EQ(p[4].back(), ModDownLoad::MakeEndFrame(191));
}

TEST_F(WriteToDvr, AReplyAfterItsWindowClosedIsNotTakenByTheNextWrite) {
    // The reply to the first POST is held until the next POST came: the
    // first write has ended by its tick limit, and the second runs whole.
    scaleNetworkTicks(true);
    SerialSim sim("password = 1234", "http = hold_first");
    WriteRun w(sim, 4, 12, kHttp);
    w.write();
    EXPECT_EQ(w.run.boxTexts(), std::vector<QString>{MessageText(1033, 269)});
    w.write();
    pump(500);
    EXPECT_EQ(w.run.boxTexts(), (std::vector<QString>{MessageText(1033, 269), MessageText(1033, 285)}));
    const auto p = posts(sim);
    ASSERT_EQ(p.size(), 6u) << "the held reply made the tool send nothing more";
    EXPECT_EQ(codes(p[1]), std::vector<std::string>{"11"});
    EXPECT_EQ(codes(p[2]), std::vector<std::string>{"16"});
    EXPECT_EQ(codes(p[3]), std::vector<std::string>{"30"});
}

TEST_F(WriteToDvr, AYesAfterTheWriteEndedSendsNothing) {
    for (const Transport t : {kSerial, kHttp}) {
        SCOPED_TRACE(transportName(t));
        SerialSim sim("password = 1234\nrefuse_write = 3");
        WriteRun w(sim, 4, 12, t);
        // The window closes while the question is open; then the answer is Yes.
        int questions = 0;
        const int port = sim.httpPort();
        vx::dialogs::setHook([&](vx::dialogs::Request& r) {
            if (r.kind == vx::dialogs::kPrompt) {
                if (t == kSerial)
                    r.values = {QStringLiteral("1234")};
                else
                    r.values = {QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("1234")};
                return vx::IDOK;
            }
            ++questions;
            if (TransmitForm* form = w.f->transmitForm())
                form->Close();
            return vx::IDYES;
        });
        w.write();
        pump(300);
        vx::dialogs::setHook({});
        EXPECT_EQ(questions, 1);
        EXPECT_EQ(codes(sim.lines("in")), std::vector<std::string>{"11"});
    }
}

TEST_F(WriteToDvr, AnIgnoredSerialReplyStartsTheTimeOutAgain) {
    // A 0x17 with a wrong checksum is ignored: the write then ends with 269
    // instead of hanging behind the window without a close box.
    SerialSim sim("password = 1234", "");
    WriteRun w(sim, 4, 12);
    w.f->HandleDownLoadReply("X1717Y");
    EXPECT_TRUE(w.run.boxTexts().empty()) << "no write in progress: nothing happens";
    w.run.state.Transfer.DownLoadInProgress = true;
    bool done = false;
    QTimer::singleShot(0, w.f, [&] {
        w.f->HandleDownLoadReply("X1716Y");
        QTimer::singleShot(0, w.f, [&] { done = true; });
    });
    EXPECT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_TRUE(pumpUntil([&] { return !w.run.boxTexts().empty(); }, 6000));
    EXPECT_EQ(w.run.boxTexts(), std::vector<QString>{MessageText(1033, 269)});
}

} // namespace
