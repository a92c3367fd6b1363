// Read From DVR through the real main window, against the recorder
// simulator on a pseudo-terminal and on its web side: an image made from
// the layout read and saved again, the failures over both transports, and
// the automatic read of a command line.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QProgressBar>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/serial.h"
#include "setuptool/form_controls.h"
#include "setuptool/qm4_format.h"
#include "setuptool/settings_file.h"
#include "setuptool/tool_settings.h"
#include "setuptool/transmit_form.h"
#include "tests/setuptool/serial_sim.h"
#include "tests/setuptool/tool_windows_support.h"
#include "tests/setuptool/transfer_support.h"

namespace {

using namespace toolwin;
using namespace transfertest;

// Reads the file as raw bytes. A file that cannot be opened gives an empty vector and no error
// here.
std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The image of a recorder with the tool's factory settings for the model,
// "TESTDVR", other ports and random reserved bytes.
std::string makeImage(int channels, int model, int seed) {
    const std::string qm4 = vxtest::sandboxPath("factory", ".qm4");
    {
        // This run of the tool exists just to produce the factory settings. The inner block ends
        // it before the caller starts the run under test.
        ToolRun run(commandLine(channels, model));
        std::vector<std::uint8_t> bytes = BuildSettingsFileBytes(run.state);
        // The stream is a temporary, destroyed at the end of the statement. That flushes and
        // closes the file before the Python script opens it.
        std::ofstream(qm4, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
    }
    const std::string image = vxtest::sandboxPath("recorder", ".image");
    const std::string cmd = "python3 '" + vxtest::sourceDir() + "/tests/setuptool/make_dvr_image.py' '" + qm4 + "' " +
                            std::to_string(channels) + " '" + image + "' " + std::to_string(seed);
    // EXPECT and not ASSERT, because a fatal assertion can return only from a void function. If
    // the script fails, the path is still returned and the test goes on with the failure recorded.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return image;
}

// One run of the tool with the login answered for the transport.
struct ReadRun : TransferRun {
    std::vector<int> progress;
    // Read by the prompt handler at the moment the save dialog opens, so it has to be set before
    // the menu action is triggered. The handlers keep a pointer to this object, which therefore
    // must stay where it was built.
    std::string savePath;

    ReadRun(const SerialSim& sim, int channels, int model, Transport t) : TransferRun(sim, channels, model, t) {
        // Connected while the transfer dialog opens, so that the bar's changes during the read are
        // recorded in order. Qt sends valueChanged only when the value differs from the last one.
        onOpening = [this](QDialog* d) {
            auto* bar = d->findChild<QProgressBar*>(QStringLiteral("Progress"));
            QObject::connect(bar, &QProgressBar::valueChanged, [this](int v) { progress.push_back(v); });
        };
        const int port = sim.httpPort();
        // One handler answers both kinds of prompt: the save dialog gets the current savePath,
        // anything else is taken as the login for this transport.
        run.boxes.onPrompt([this, t, port](vx::dialogs::Request& r) {
            if (r.kind == kSaveFileDialog)
                r.values.assign(1, QString::fromStdString(savePath));
            else
                answerLogin(r, t, port);
            return vx::IDOK;
        });
    }

    // The tool calls this direction an upload: the settings travel from the recorder into the
    // tool.
    void read(int timeoutMs = 30000) { transfer("Menu_UpLoad", timeoutMs); }

    // File > Save into path, through the save dialog.
    std::vector<std::uint8_t> save(const std::string& path) {
        savePath = path;
        f->actionNamed(QStringLiteral("Menu_Save"))->trigger();
        QApplication::processEvents();
        return fileBytes(path);
    }
};

// The body of a settings file equals the image's sections, in order.
void expectSectionsOf(const std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& image,
                      const SetupState& s) {
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(image.size(), kImageSize);
    // The settings file has 4 bytes in front and then the sections back to back, so the position
    // advances by each section's size. In the image each section instead stands at its own fixed
    // offset.
    std::size_t at = 4;
    for (std::size_t k = 0; k < kSectionCount; ++k) {
        const auto size = static_cast<std::size_t>(s.SectionSizes[k]);
        ASSERT_LE(at + size, file.size());
        EXPECT_TRUE(std::equal(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + size),
                               image.begin() + static_cast<long>(kSectionOffsets[k])))
            << "section " << k;
        at += size;
    }
    // The last section must end exactly at the end of the file, so extra bytes behind it fail too.
    EXPECT_EQ(at, file.size());
}

class ReadFromDvr : public TransferTest {};

TEST_F(ReadFromDvr, AnImageMadeFromTheLayoutIsReadAndSavedAgain) {
    struct Case {
        Transport transport;
        int channels;
        int model;
    };
    for (const Case c : {Case{kSerial, 4, 12}, Case{kHttp, 4, 12}, Case{kSerial, 16, 15}, Case{kHttp, 16, 15}}) {
        SCOPED_TRACE(std::string(transportName(c.transport)) + " " + std::to_string(c.channels));
        // The seed depends on the channel count alone: 15 for 4 channels and 27 for 16. Both
        // transports are thus tested with the same recorder contents.
        const std::string image = makeImage(c.channels, c.model, 11 + c.channels);
        SerialSim sim("password = 1234\nmodel = " + std::to_string(c.model) + "\nimage_in = " + image);
        ReadRun r(sim, c.channels, c.model, c.transport);
        r.read();
        EXPECT_EQ(r.run.boxTexts(), std::vector<QString>{MessageText(1033, 277)});
        EXPECT_FALSE(r.run.state.UpLoadInProgress);
        // The pages show the recorder's values.
        EXPECT_EQ(r.f->controls().txtDVRName->text(), QStringLiteral("TESTDVR"));
        EXPECT_EQ(r.f->controls().txtNetworkPort->text(), QStringLiteral("8123"));
        EXPECT_EQ(r.f->controls().txtDNSPort1->text(), QStringLiteral("7100"));
        const std::size_t blocks = c.channels == 4 ? 191 : 393;
        if (c.transport == kSerial) {
            // The bar follows the block numbers.
            EXPECT_EQ(r.progressMaximum, static_cast<int>(blocks));
            // Stops here on an empty list, since calling back() on an empty vector is undefined.
            ASSERT_FALSE(r.progress.empty());
            // Block numbers start at 0, so the last value is one below the maximum: 190 of 191 for
            // 4 channels, 392 of 393 for 16.
            EXPECT_EQ(r.progress.back(), static_cast<int>(blocks) - 1);
        } else {
            // Over HTTP the maximum is the same for both channel counts and does not follow the
            // number of blocks.
            EXPECT_EQ(r.progressMaximum, 60);
            EXPECT_EQ(sim.lines("request").size(), 1u) << "one POST carries the whole read";
        }
        // Saving takes the values through the records and back to disk. The image's random
        // reserved bytes are part of the comparison, so a read that dropped them would fail here.
        const auto saved = r.save(vxtest::sandboxPath("read", ".qm4"));
        expectSectionsOf(saved, fileBytes(image), r.run.state);
    }
}

TEST_F(ReadFromDvr, FailuresLeaveTheSettingsAsTheyWere) {
    struct Case {
        const char* name;
        // Added to the simulator's settings, while the next field goes in as its separate second
        // argument. Message is the number of the one text the user must see, and the two flags
        // leave out a transport on which the case does not apply.
        const char* recorder;
        const char* hostile;
        int message;
        bool serial = true;
        bool http = true;
    };
    const Case cases[] = {
        {"wrong password", "password = other", "", 274},
        {"refusal 2", "refuse_read = 2", "", 275},
        {"wrong header checksum", "", "read = bad_header", 276},
        {"layout 2", "layout = 2", "", 307},
        {"wrong end checksum", "", "read = bad_end", 279},
        {"one block fewer than named", "", "read = short", 278},
        {"one bad block", "", "read = bad_block", 281},
        {"a block twice, another missing", "", "read = dup_missing", 281},
        {"a length beyond the data", "", "read = long_length", 281},
        {"silence", "", "silent = 1", 269, true, false},
        {"connection never answered", "", "http = silent", 269, false, true},
        {"empty body", "", "http = empty", 269, false, true},
        {"no end marker", "", "http = no_end", 269, false, true},
    };
    for (const Transport t : {kSerial, kHttp}) {
        scaleNetworkTicks(t == kHttp);
        for (const Case& c : cases) {
            if (!(t == kSerial ? c.serial : c.http))
                continue;
            SCOPED_TRACE(std::string(transportName(t)) + ": " + c.name);
            // The case's line follows the correct password, which lets "wrong password" set it
            // again. An empty line leaves a recorder that accepts the login.
            SerialSim sim(std::string("password = 1234\n") + c.recorder, c.hostile);
            ReadRun r(sim, 4, 12, t);
            // The settings are compared through saved files, which covers the records, while the
            // DVR name is compared in its text box, which covers the page.
            const auto before = r.save(vxtest::sandboxPath("before", ".qm4"));
            const QString name = r.f->controls().txtDVRName->text();
            r.run.boxes.clear();
            r.read();
            // Leaves time for a late second box. The comparison with a list of exactly one text
            // would then fail.
            pump(100);
            // 281 is the read's last word: no 277 after it.
            EXPECT_EQ(r.run.boxTexts(), std::vector<QString>{MessageText(1033, c.message)});
            EXPECT_FALSE(r.run.state.UpLoadInProgress);
            EXPECT_EQ(r.save(vxtest::sandboxPath("after", ".qm4")), before);
            EXPECT_EQ(r.f->controls().txtDVRName->text(), name);
        }
    }
}

TEST_F(ReadFromDvr, ABlockMissingIsNeverTakenFromAnEarlierRead) {
    // A whole read of one recorder, then a read of another that sends one
    // block twice and misses the next: 281, and nothing of it is taken.
    const std::string first = makeImage(4, 12, 21);
    // Same model and factory settings as the first image, but another seed, so the reserved bytes
    // differ. A block taken from the second recorder would show in the saved file.
    const std::string second = makeImage(4, 12, 22);
    SerialSim sim("password = 1234\nimage_in = " + first);
    ReadRun r(sim, 4, 12, kHttp);
    r.read();
    // Fatal, because the rest means nothing unless a complete earlier read is in memory.
    ASSERT_EQ(r.run.boxTexts(), std::vector<QString>{MessageText(1033, 277)});
    const auto before = r.save(vxtest::sandboxPath("first", ".qm4"));

    SerialSim other("password = 1234\nimage_in = " + second, "read = dup_missing");
    // Takes the place of the handler set by ReadRun, whose login leads to the first simulator. The
    // save path is still looked up in r on each prompt, because save() changes it between calls.
    r.run.boxes.onPrompt([&](vx::dialogs::Request& q) {
        if (q.kind == kSaveFileDialog) {
            q.values.assign(1, QString::fromStdString(r.savePath));
            return vx::IDOK;
        }
        q.values = {QStringLiteral("127.0.0.1"), QString::number(other.httpPort()), QStringLiteral("1234")};
        return vx::IDOK;
    });
    r.run.boxes.clear();
    r.read();
    // Proves that the read reached the second recorder, so the 281 below is about its blocks.
    EXPECT_EQ(other.lines("request").size(), 1u);
    EXPECT_EQ(r.run.boxTexts(), std::vector<QString>{MessageText(1033, 281)});
    EXPECT_EQ(r.save(vxtest::sandboxPath("second", ".qm4")), before);
}

TEST_F(ReadFromDvr, ForgivingFormsStillRead) {
    // Lower-case hex, blocks out of order, unknown frames between them, and
    // on the line unknown frames 2 s apart: each keeps the read alive.
    struct Case {
        const char* name;
        const char* hostile;
        bool http = true;
    };
    const Case cases[] = {
        {"lower case", "lowercase = 1"},
        {"out of order", "read = shuffle"},
        {"unknown codes between the blocks", "read = unknown_codes"},
        {"CR LF lines", "http = crlf"},
        {"unknown codes 2 s apart", "read = slow_unknown", false},
    };
    for (const Transport t : {kSerial, kHttp}) {
        for (const Case& c : cases) {
            // The 2 s gaps are tried on the serial line alone.
            if (t == kHttp && !c.http)
                continue;
            SCOPED_TRACE(std::string(transportName(t)) + ": " + c.name);
            const std::string image = makeImage(4, 12, 5);
            SerialSim sim("password = 1234\nimage_in = " + image, c.hostile);
            ReadRun r(sim, 4, 12, t);
            r.read();
            EXPECT_EQ(r.run.boxTexts(), std::vector<QString>{MessageText(1033, 277)});
            EXPECT_EQ(r.f->controls().txtDVRName->text(), QStringLiteral("TESTDVR"));
        }
    }
}

TEST_F(ReadFromDvr, ACommandLineReadsOnceAtTheFirstActivation) {
    const std::string image = makeImage(4, 12, 3);
    SerialSim sim("password = abc\nimage_in = " + image);
    int prompts = 0;
    // The arguments go by position: channels, video standard, address, port and password come
    // first, the language follows, and the model is last. The password has to match the
    // simulator's, as no login will ask for it.
    const std::vector<std::string> args{"-4", "-NTSC", "-127.0.0.1", "-" + std::to_string(sim.httpPort()), "-abc",
                                        "-1033", "-1", "-12"};
    ToolRun run(startOnNetwork(sim, args));
    // Counts a login and cancels it, so an unwanted prompt shows up as a failed count and does not
    // wait for an answer.
    run.boxes.onPrompt([&](vx::dialogs::Request&) {
        ++prompts;
        return vx::IDCANCEL;
    });
    MainForm* f = run.app->mainForm();
    ASSERT_NE(f, nullptr);
    f->show();
    f->activateWindow();
    ASSERT_TRUE(pumpUntil([&] { return !run.boxTexts().empty(); }, 30000));
    EXPECT_EQ(run.boxTexts(), std::vector<QString>{MessageText(1033, 277)});
    EXPECT_EQ(prompts, 0) << "no login";
    EXPECT_EQ(f->controls().txtDVRName->text(), QStringLiteral("TESTDVR"));
    EXPECT_EQ(sim.lines("request").size(), 1u);
    // Later activations send nothing.
    QWidget other;
    other.show();
    // Another window takes the activation first, so that activating the main window again is a
    // real change.
    other.activateWindow();
    pump(100);
    f->activateWindow();
    // The event is also sent directly, so the check does not depend on the window system
    // delivering an activation.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(f, &activate);
    // A second read would need time to start; checking at once could miss it.
    pump(300);
    EXPECT_EQ(sim.lines("request").size(), 1u);
    EXPECT_EQ(run.boxTexts().size(), 1u);
}

} // namespace
