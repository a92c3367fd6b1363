// File > Save as Txt File through the real main window: the file as outside
// tools read it, the Japanese mapping, the sections' conditional lines, and
// the failures that keep an earlier file.
#include <QFile>
#include <QRadioButton>
#include <QTimer>

#include <iterator>

#include <fstream>
#include <sstream>

#include "setuptool/byte_helpers.h"
#include "setuptool/form_controls.h"
#include "setuptool/language.h"
#include "setuptool/model_table.h"
#include "setuptool/settings_file.h"
#include "setuptool/text_report.h"
#include "platform/serial.h"
#include "setuptool/qm4_format.h"
#include "setuptool/transmit_form.h"
#include "setuptool/tool_settings.h"
#include "tests/setuptool/page_support.h"
#include "tests/setuptool/serial_sim.h"

namespace {

using namespace pagetest;

// Starts from the shared argument list and overwrites element 5 with the language switch, so 1041
// becomes "-1041". It relies on line() returning at least six elements with the language at that
// position.
std::vector<std::string> toolLine(int channels, int model, const char* video, int langId) {
    auto args = line(channels, model, video);
    args[5] = "-" + std::to_string(langId);
    return args;
}

// Only standard output comes back, trimmed at both ends; the exit status and standard error are
// not looked at. Callers therefore make success visible in the output, by a script printing "ok"
// or by a trailing "&& echo same" that runs only when the command before it succeeded.
std::string shell(const std::string& cmd) {
    QProcess p;
    p.start("sh", {"-c", QString::fromStdString(cmd)});
    // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns a string.
    EXPECT_TRUE(p.waitForFinished(30000));
    return p.readAllStandardOutput().trimmed().toStdString();
}

// Binary mode keeps every byte as stored, which the byte order mark and CR LF checks need. A file
// that cannot be opened gives an empty string, so a comparison with expected content fails instead
// of throwing.
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A Japanese text file: the English texts with a few of them in Japanese,
// one in half-width katakana.
void writeJapanese() {
    // The English file is read from the build directory and the result goes into the sandbox's
    // program directory, so the built files stay untouched. Both streams close on return, and the
    // caller starts the tool only after that.
    std::ifstream in(vxtest::buildProgramDir() + "/FBLanEnglish.lng");
    std::ofstream out(vxtest::sandbox().programDir + "/FBLanJapan.lng");
    std::string l;
    while (std::getline(in, l)) {
        // rfind with position 0 is a starts-with test. The section header has to change along with
        // the texts so that the entries stand under 1041; keys not listed here keep their English
        // text, which is why the Japanese runs still contain English labels.
        if (l.rfind("[1033]", 0) == 0)
            l = "[1041]";
        else if (l.rfind("101=", 0) == 0)
            l = "101=カメラ設定";
        else if (l.rfind("110=", 0) == 0)
            l = "110=チャンネル";
        else if (l.rfind("111=", 0) == 0)
            l = "111=カメラ名";
        else if (l.rfind("112=", 0) == 0)
            l = "112=PTZｾｯﾃｨﾝｸﾞ";
        out << l << "\n";
    }
}

// Reads the report in two ways: saveText drives the menu and leaves a file on disk, while lines
// asks the form for the same report in memory. The second is quick enough to repeat after each
// changed record.
class TextReport : public PageSuite {
protected:
    static MainForm* shown(ToolRun& run) { return activeForm(run); }
    // File > Save as Txt File with the save dialog answering path (empty: Cancel).
    static void saveText(ToolRun& run, MainForm* f, const std::string& path, std::vector<QString>* titles = nullptr) {
        run.boxes.onPrompt([&](vx::dialogs::Request& r) {
            // Recorded before the answer is chosen, so the list holds every prompt that came up,
            // including any that gets Cancel. A test can then check that exactly one dialog
            // appeared.
            if (titles)
                titles->push_back(r.caption + "|" + r.text);
            // Prompts other than the save dialog get Cancel too, so an unexpected question cannot
            // be confirmed by accident.
            if (r.kind != kSaveFileDialog || path.empty())
                return vx::IDCANCEL;
            r.values.assign(1, QString::fromStdString(path));
            return vx::IDOK;
        });
        f->actionNamed("Menu_Save_txt")->trigger();
        QApplication::processEvents();
    }
    // Returns the lines as UTF-8 before full-width conversion and without line ends. The list is
    // built from the records as they stand at the call, so a test changes a record and calls
    // again.
    static std::vector<std::string> lines(MainForm* f) {
        std::vector<std::string> out;
        for (const QString& l : f->TextReportLines())
            out.push_back(l.toStdString());
        return out;
    }
};

TEST_F(TextReport, TheFileReadsAsUtf16TextWithCrLfInEnglishAndJapanese) {
    // Each case starts its own tool, so settings from one combination cannot leak into the next.
    // The channel count also steers the network type, the NTP switch and the record mode below,
    // which spreads the report's branches over the six runs.
    struct Case {
        int channels, model;
        const char* video;
        int langId;
    };
    writeJapanese();
    for (const Case& c : {Case{4, 12, "NTSC", 1033}, Case{8, 20, "PAL", 1033}, Case{16, 21, "NTSC", 1033},
                          Case{4, 12, "PAL", 1041}, Case{8, 14, "PAL", 1041}, Case{16, 21, "NTSC", 1041}}) {
        SCOPED_TRACE(std::to_string(c.channels) + " " + c.video + " " + std::to_string(c.langId));
        ToolRun run(toolLine(c.channels, c.model, c.video, c.langId));
        MainForm* f = shown(run);
        // A zone with a few cells so the oracle has something to find.
        run.state.Records.Event.MotionZone[1][0] = 0x81;
        // Marks a cell in the last channel's zone too, so an error in the channel stride or count
        // would show at the end of the table as well as near its start.
        run.state.Records.Event.MotionZone[static_cast<std::size_t>(c.channels - 1)][49] = 0x0F;
        SetText(run.state.Records.Camera.Cameras[1].CameraName, "Gate 2");
        run.state.Records.Camera.Cameras[2].Covert = 1;
        run.state.Records.Camera.Pictures[3].Hue = 12;
        // The last byte holds channels 1 to 8 and the one before it channels 9 to 16, lowest bit
        // first. 0x80 is therefore channel 16, and 0x05 is channels 1 and 3.
        run.state.Records.System.Users[0].ChannelMask = {0, 0, 0x80, 0x05};
        run.state.Records.System.TimeDate.NtpOn = c.channels == 16 ? 1 : 0;
        SetText(run.state.Records.System.TimeDate.NtpServer, "ntp.example");
        run.state.Records.Network.NetworkType = static_cast<std::uint8_t>(c.channels == 8 ? 1 : c.channels == 16 ? 2 : 0);
        // 16 channels: the ALL entry in CONT.+EVENT; otherwise channel 2 on
        // a schedule of a few modes.
        auto& rec = run.state.Records.Record.Channels;
        // The entry after the last channel is the ALL entry: index 16 here, and index 4 or 8 in
        // the other branch. It must be set to mode 0 there, or a combined mode on ALL could hide
        // the schedule of channel 2.
        if (c.channels == 16) {
            rec[16].RecordMode = kRecordContEvent;
        } else {
            rec[static_cast<std::size_t>(c.channels)].RecordMode = 0;
            rec[1].RecordMode = kRecordSchedule;
            // The index is 24 times the column plus the hour, so this is 79: column 3, hour 7. The
            // next line sets 24 * 6 + 23 = 167, the last of the 168 cells in seven columns of 24
            // hours.
            rec[1].Schedule[24 * 3 + 7] = 2;
            rec[1].Schedule[24 * 6 + 23] = 4;
        }
        SetText(run.state.Records.Event.Ftp.FtpId, "ftp user");
        // An account with an empty name gets no row, so this puts a gap into the account table
        // that the renderer has to treat the same way.
        SetText(run.state.Records.System.Users[3].Name, "");
        const std::string path = vxtest::sandbox().root + "/report" + std::to_string(c.channels) + c.video +
                                 std::to_string(c.langId);
        std::vector<QString> titles;
        saveText(run, f, path, &titles);
        ASSERT_EQ(titles.size(), 1u);
        EXPECT_EQ(titles[0], MessageText(c.langId, kTextSaveTitle) + "|text File|*.txt");
        ASSERT_EQ(run.boxTexts(), (std::vector<QString>{MessageText(c.langId, kTextSaved)}));
        // The dialog was answered without an extension; the tool adds ".txt" itself.
        const std::string file = path + ".txt";
        EXPECT_NE(shell("file -b '" + file + "'").find("UTF-16, little-endian text, with CRLF line terminators"),
                  std::string::npos);

        // Taken from the same records that were just saved. These are the narrow lines, so the
        // Japanese checks below compare against text that has not been widened yet.
        const auto expected = lines(f);
        // Packs the changed records into run.state.Image. It has to come after the last record
        // change, since the Python side sees the settings only through the image written next.
        ModDownLoad::MakeParameterImage(run.state);
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before Python opens it.
        std::ofstream(vxtest::sandbox().root + "/image.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(run.state.Image.data()), run.state.Image.size());
        // The independent renderer's report of the same image, byte for byte.
        const std::string rendered = vxtest::sandbox().root + "/rendered.txt";
        const std::string narrow = vxtest::sandbox().root + "/narrow.txt";
        const std::string langFile = c.langId == 1041 ? vxtest::sandbox().programDir + "/FBLanJapan.lng"
                                                      : vxtest::buildProgramDir() + "/FBLanEnglish.lng";
        // The renderer gets the image, model code, 1 for PAL or 0 for NTSC, language id and text
        // file, and writes a report in the final encoding plus a narrow one. This is an ASSERT
        // because the two comparisons below read those files.
        ASSERT_EQ(shell("python3 '" + vxtest::sourceDir() + "/tests/setuptool/report_render.py' '" +
                        vxtest::sandbox().root + "/image.bin' " + std::to_string(c.model) + " " +
                        (std::string(c.video) == "PAL" ? "1 " : "0 ") + std::to_string(c.langId) + " '" + langFile +
                        "' '" + rendered + "' '" + narrow + "'"),
                  "ok");
        // bash is named because the "<( )" form is not part of plain sh. diff runs on UTF-8 copies
        // so that a mismatch shows readable lines in the failure message; cmp then compares the
        // raw files, including the byte order mark and line ends.
        EXPECT_EQ(shell("bash -c \"diff <(iconv -f UTF-16 -t UTF-8 '" + file + "') <(iconv -f UTF-16 -t UTF-8 '" +
                        rendered + "') && cmp '" + file + "' '" + rendered + "' && echo same\""),
                  "same");
        // A second check works from the saved file, the narrow text and the image. The remaining
        // arguments are the channel count, 18 for PAL or 15 for NTSC, and 1 when the text is
        // Japanese.
        EXPECT_EQ(shell("python3 '" + vxtest::sourceDir() + "/tests/setuptool/report_check.py' '" + file + "' '" +
                        narrow + "' '" + vxtest::sandbox().root + "/image.bin' " +
                        std::to_string(c.channels) + (std::string(c.video) == "PAL" ? " 18" : " 15") + (c.langId == 1041 ? " 1" : " 0")),
                  "ok");

        const bool japanese = c.langId == 1041;
        EXPECT_EQ(expected[0], "<< Model : " + ModComFunction::GetModelName(static_cast<std::int16_t>(c.model)) + " >>");
        EXPECT_EQ(expected[3], japanese ? "<< カメラ設定 >>" : "<< Camera Setup >>");
        // The lengths are the tab plus the channel column: 1 + 7 = 8 in Japanese and 1 + 10 = 11
        // in English, the widths that ReportWidthsFor gives.
        EXPECT_EQ(expected[6].substr(0, japanese ? 8 : 11), japanese ? "\tCH 1   " : "\tCH 1      ");
        const bool matrix = std::any_of(expected.begin(), expected.end(),
                                        [](const std::string& l) { return l.find("Matrix Event Popup") != std::string::npos; });
        // The line belongs to the 8 and 16 channel reports only. Searching for the English label
        // works in Japanese runs as well, because writeJapanese leaves that text alone.
        EXPECT_EQ(matrix, c.channels != 4);
        if (japanese) {
            // The explicit length 8 is needed because the literal contains zero bytes. Read as
            // little-endian pairs it is U+0009, U+FF23, U+FF28 and U+3000.
            EXPECT_NE(bytesOf(file).find(std::string("\x09\x00\x23\xFF\x28\xFF\x00\x30", 8)), std::string::npos)
                << "TAB, full-width C H and an ideographic blank";
        }
    }
}

TEST_F(TextReport, ConditionalLinesFollowTheStoredValues) {
    ToolRun run(line(16, 21));
    MainForm* f = shown(run);
    SettingsRecords& r = run.state.Records;
    // Builds the report anew on each call and counts lines, not occurrences, that contain the text
    // anywhere. It is bound to f, so it keeps reading the 16-channel form even after another tool
    // is started further down.
    auto count = [&](const std::string& needle) {
        const auto l = lines(f);
        return std::count_if(l.begin(), l.end(), [&](const std::string& x) { return x.find(needle) != std::string::npos; });
    };
    // The lines between the network type and the JPEG rate: the type's own
    // lines and the DNS line.
    for (const auto& [type, between] : {std::pair{0, 6}, std::pair{1, 1}, std::pair{2, 4}}) {
        SCOPED_TRACE(type);
        r.Network.NetworkType = static_cast<std::uint8_t>(type);
        r.Network.DdnsLink = 1;
        const auto v = lines(f);
        // Finds the first line that begins with the prefix. The iterators point into v, so they
        // can be subtracted from each other but not mixed with a fresh call of lines.
        const auto at = [&](const char* prefix) {
            return std::find_if(v.begin(), v.end(), [&](const std::string& x) { return x.rfind(prefix, 0) == 0; });
        };
        const auto first = at("\tNetwork Type"), last = at("\tJpeg Frame rate");
        ASSERT_NE(first, v.end());
        ASSERT_NE(last, v.end());
        // Subtracting one leaves out the end line itself: with the type at index 10 and the JPEG
        // rate at index 17, six lines lie between.
        EXPECT_EQ(last - first - 1, between);
        EXPECT_EQ(at("\tDNS IP") != v.end(), type != 1);
        if (type == 0) {
            EXPECT_EQ(*(first + 1), "\tDDNS Link                1");
        }
        // The FTP and SMTP passwords are there for each type, and type 2 adds its own, hence 2 or
        // 3. The report shows eight asterisks in place of the stored text.
        EXPECT_EQ(count("\tPassword                 ********"), type == 2 ? 3 : 2) << "FTP, SMTP and PPPoE";
    }
    r.Network.NetworkType = 0;

    // Accounts: the channel string from the highest channel down, a missing
    // name leaves its row out.
    for (auto& u : r.System.Users)
        u.Name.fill(0);
    SetText(r.System.Users[0].Name, "admin");
    // Bits for channel 16 and channel 1 only. Written from the highest channel down, that is an o,
    // fourteen x and an o.
    r.System.Users[0].ChannelMask = {0, 0, 0x80, 0x01};
    SetText(r.System.Users[4].Name, "guest");
    r.System.Users[4].ChannelMask = {0, 0, 0, 0};
    const auto l = lines(f);
    EXPECT_EQ(count("oxxxxxxxxxxxxxxo"), 1);
    EXPECT_EQ(count("admin"), 1);
    // An account without any channel still gets its row, with sixteen x. The blank in the search
    // text is the separator after the channel column.
    EXPECT_EQ(count("xxxxxxxxxxxxxxxx "), 1);
    const auto header = std::find_if(l.begin(), l.end(), [](const std::string& x) { return x.rfind("\tID             Password", 0) == 0; });
    ASSERT_NE(header, l.end());
    // Position 31 is the tab plus two columns of 15 characters, the ID and the password.
    EXPECT_EQ(header->substr(31, 16), "Channel         ");
    EXPECT_EQ((header + 1)->substr(31, 17), "oxxxxxxxxxxxxxxo ");
    // Users 0 and 4 are the only named ones, so their rows follow the header directly and an empty
    // line ends the table at the third place.
    EXPECT_EQ((header + 3)->size(), 0u) << "two rows only";

    // Zero has a word of its own in both fields, "Def." and "OFF"; other values appear as plain
    // numbers, as the second half of this block shows.
    r.System.MatrixStart = 0;
    r.System.ForcedDeletion = 0;
    EXPECT_EQ(count("\tMatrix start             Def."), 1);
    EXPECT_EQ(count("\tForced deletion (days ago)    OFF"), 1);
    r.System.MatrixStart = 3;
    r.System.ForcedDeletion = 7;
    EXPECT_EQ(count("\tMatrix start             3"), 1);
    EXPECT_EQ(count("\tForced deletion (days ago)    7"), 1);
    // The heading keeps both ampersands; they are not folded into one as they would be in a menu
    // caption.
    EXPECT_EQ(count("< Aux port && RS485 >"), 1);

    r.System.TimeDate.NtpOn = 0;
    // The NTP part closes the report, so back() is enough: with NTP off the report ends on the
    // switch, with it on the server address follows as one more line.
    EXPECT_EQ(lines(f).back().rfind("\tUsing NTP", 0), 0u);
    r.System.TimeDate.NtpOn = 1;
    SetText(r.System.TimeDate.NtpServer, "pool.example");
    EXPECT_EQ(lines(f).back(), "\tNTP server address       pool.example");

    // The record table: ALL in CONT.+EVENT gives six columns and no schedule.
    for (auto& ch : r.Record.Channels)
        ch.RecordMode = 0;
    r.Record.Channels[1].RecordMode = kRecordSchedule;
    EXPECT_EQ(count("CH - 2"), 1);
    // One line for each hour of the single scheduled channel. Channels in mode 0 add none, so a
    // second block would make this 48.
    EXPECT_EQ(count(" ~ "), 24);
    {
        const auto v = lines(f);
        const auto block = std::find_if(v.begin(), v.end(), [](const std::string& x) { return x.find("CH - 2") != std::string::npos; });
        ASSERT_NE(block, v.end());
        // The block starts with its heading at +0; 24 hour rows ending at +25 begin at +2. The row
        // has seven columns, each padded to 15 characters.
        EXPECT_EQ(*(block + 25), "\t\t23 ~ 24 |      MANUAL         MANUAL         MANUAL         MANUAL         MANUAL         MANUAL         MANUAL         ");
        EXPECT_EQ(*(block + 26), "");
        EXPECT_EQ((block + 27)->rfind("\tChannel   Quality", 0), 0u);
    }
    // Channel 2 still has the schedule mode stored, yet its block disappears: the mode on ALL
    // takes precedence over the single channels.
    r.Record.Channels[16].RecordMode = kRecordContEvent;
    EXPECT_EQ(count("CH - 2"), 0);

    // Playback on ALL has no audio line.
    r.Playback.PlaybackChannel = 16;
    EXPECT_EQ(count("\tAudio                    "), 0);
    r.Playback.PlaybackChannel = 2;
    EXPECT_EQ(count("\tAudio                    "), 1);

    // A 4-channel tool runs beside the first one, to compare the number of lines with an output.
    ToolRun small(line(4, 13));
    MainForm* g = shown(small);
    const auto aux = lines(g);
    EXPECT_EQ(std::count_if(aux.begin(), aux.end(), [](const std::string& x) { return x.find("OUT") != std::string::npos; }), 3);
    // count still reads the first tool's form, so this is the 16-channel figure against the three
    // lines just counted for the small model.
    EXPECT_EQ(count("OUT"), 4);
}

TEST_F(TextReport, AValueWithoutItemOrCancelLeavesTheEarlierFile) {
    ToolRun run(line(4, 12));
    MainForm* f = shown(run);
    const std::string path = vxtest::sandbox().root + "/kept.txt";
    // The unnamed stream closes at the end of the statement, so the old content is on disk before
    // the first save is tried.
    std::ofstream(path) << "earlier";
    struct Bad {
        const char* what;
        std::function<void(SettingsRecords&)> set;
    };
    for (const Bad& b : {Bad{"Vga 9", [](SettingsRecords& r) { r.Display.Vga = 9; }},
                         Bad{"network type 7", [](SettingsRecords& r) { r.Network.NetworkType = 7; }},
                         Bad{"covert 2", [](SettingsRecords& r) { r.Camera.Cameras[2].Covert = 2; }}}) {
        SCOPED_TRACE(b.what);
        // A copy of all records, put back at the end of the pass. Without that, later cases would
        // fail on an earlier bad value, and the successful save at the end could not work.
        const SettingsRecords before = run.state.Records;
        b.set(run.state.Records);
        // Boxes pile up over the whole run, so the number before the save is kept to show that a
        // failure brings exactly one new box.
        const auto boxes = run.boxTexts().size();
        saveText(run, f, path);
        ASSERT_EQ(run.boxTexts().size(), boxes + 1);
        EXPECT_EQ(run.boxTexts().back(), QString::fromLatin1(kReportFailedText));
        // The bad value must stop the save before the target is replaced; a report cut short in
        // the file would show up here.
        EXPECT_EQ(bytesOf(path), "earlier");
        run.state.Records = before;
    }
    // Cancel is no failure: no box appears and the file stays as it was.
    const auto boxes = run.boxTexts().size();
    saveText(run, f, "");
    EXPECT_EQ(run.boxTexts().size(), boxes);
    EXPECT_EQ(bytesOf(path), "earlier");
    // grep -c counts matching names, so a leftover whose name contains "kept" would turn this into
    // 2.
    EXPECT_EQ(shell("ls '" + vxtest::sandbox().root + "' | grep -c kept"), "1") << "no temporary file is left";
    // With the records restored the same path succeeds and the old file is replaced. This shows
    // that the refusals above came from the values and not from the path, and that a name already
    // ending in ".txt" is used as it is.
    saveText(run, f, path);
    EXPECT_EQ(bytesOf(path).substr(0, 2), "\xFF\xFE");
}

// Printable ASCII moves up by 0xFEE0, so C at U+0043 becomes U+FF23, while a blank becomes U+3000.
// A half-width kana followed by a sound mark joins into one character. Tabs, kanji and accented
// letters stay as they are.
TEST(TextReportMapping, FullWidthFormsAndWidths) {
    struct Case {
        const char16_t* in;
        const char16_t* out;
    };
    for (const Case& c : {Case{u"CH 1", u"ＣＨ\u3000１"}, Case{u"\t~!", u"\t～！"}, Case{u"ｶﾞｷﾞﾊﾟｳﾞｱ", u"ガギパヴア"},
                          Case{u"ﾃﾞｰﾀ｡", u"データ。"}, Case{u"設定é", u"設定é"}}) {
        EXPECT_EQ(ToFullWidth(QString::fromUtf16(c.in)), QString::fromUtf16(c.out));
    }
    // Languages 1041, 1042 and 1049 use the narrow columns; 1033 and the unknown id 9999 share the
    // wide ones.
    for (const auto& [lang, channel, label] : {std::tuple{1041, 7, 22}, std::tuple{1042, 7, 22}, std::tuple{1049, 7, 22},
                                               std::tuple{1033, 10, 25}, std::tuple{9999, 10, 25}}) {
        const ReportWidths w = ReportWidthsFor(lang);
        EXPECT_EQ(w.Channel, channel);
        EXPECT_EQ(w.Label, label);
        EXPECT_EQ(w.Reverse, 4 * channel);
        // Ties conversion to the widths: the text stays unchanged exactly for the languages with a
        // channel column of 10. The same languages that get narrow columns get full-width letters.
        EXPECT_EQ(MainFormReport::ConvertReportLine(QStringLiteral("A b"), lang) == QStringLiteral("A b"), channel == 10);
    }
}

} // namespace

namespace {

using namespace pagetest;

// The tool's whole road: the start by hand in the model window, File > Open
// of a settings file Python made, three pages changed through their
// controls, a look at every page, Write To DVR over COM1 and then over HTTP
// to the same simulator, Default Value Setting, Read From DVR, File > Save
// and File > Save as Txt File.
TEST(TextReportRoad, OpenChangeWriteOverBothTransportsDefaultsReadSaveAndSaveAsText) {
    englishLocale();
    clearToolValues();
    linkProgramFiles();
    // The password and the model must agree with what the test does later: the prompts are
    // answered with 1234 and the model window is set to code 20.
    SerialSim sim("password = 1234\nlanguages = KE\nmodel = 20");
    startOnNetwork(sim, {});
    // Without arguments the tool has no model yet and shows the model window first.
    ToolRun run({});
    SelectModelForm* sm = run.app->selectModel();
    ASSERT_NE(sm, nullptr);
    {
        // The 8-channel model of code 20, NTSC, and OK.
        auto* models = child<QComboBox>(sm, "Combo_Model");
        QTest::mouseClick(models, Qt::LeftButton);
        QApplication::processEvents();
        QTest::keyClick(models->view(), Qt::Key_Home);
        // The list starts at code 12 in steps of one, so 20 - 12 = 8 presses from the top reach
        // code 20. The check on ModelCode below catches a list whose order has changed.
        for (int i = 0; i < 20 - 12; ++i)
            QTest::keyClick(models->view(), Qt::Key_Down);
        QTest::keyClick(models->view(), Qt::Key_Return);
        QApplication::processEvents();
        QTest::mouseClick(child<QRadioButton>(sm, "Video_Type(0)"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(sm, "cmd_OK"), Qt::LeftButton);
        QApplication::processEvents();
    }
    ASSERT_EQ(run.state.Target.ModelCode, 20);
    MainForm* f = run.app->mainForm();
    ASSERT_NE(f, nullptr);
    f->show();
    QApplication::setActiveWindow(f);
    // The typed keys and the Tab further down need a window that has the focus, so the test stops
    // here if it does not become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));

    // Python writes the DVR name and channel 1's name into a saved file.
    const std::string base = vxtest::sandbox().root + "/base.qm4";
    const std::string made = vxtest::sandbox().root + "/made.qm4";
    ASSERT_EQ(WriteSettingsFile(run.state, base), SaveResult::Saved);
    // The sum puts the system section at byte 3214. Channel 1's name begins at byte 7, three bytes
    // after the 4-byte head. ljust pads both names to 13 bytes, so the slices keep their length
    // and nothing behind them moves.
    const std::string cmd = "python3 -c \"import sys\nd = bytearray(open(sys.argv[1], 'rb').read())\n"
                            "system = 4 + 268 + 1605 + 1103 + 8 + 7 + 219\n"
                            "d[system:system + 13] = b'ROAD-DVR'.ljust(13, b'\\\\0')\n"
                            "d[7:20] = b'Yard'.ljust(13, b'\\\\0')\n"
                            "open(sys.argv[2], 'wb').write(d)\" '" + base + "' '" + made + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string answer = made;
    // The handler holds answer by reference, so assigning a new path later redirects the next file
    // dialog without another registration.
    run.boxes.onPrompt([&](vx::dialogs::Request& r) {
        const bool file = r.kind == kSaveFileDialog || r.kind == kOpenFileDialog;
        r.values.assign(1, file ? QString::fromStdString(answer) : QStringLiteral("1234"));
        return vx::IDOK;
    });
    f->actionNamed("Menu_Open")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(TextOf(run.state.Records.System.DvrName), "ROAD-DVR");

    clickPage(f, 0);
    // Replaces the "Yard" that came from the opened file, so finding "Dock" later proves the edit
    // and not just the load.
    typeInto(child<QLineEdit>(f, "txtCameraName"), QStringLiteral("Dock"));
    QTest::keyClick(child<QLineEdit>(f, "txtCameraName"), Qt::Key_Tab);
    clickPage(f, 1);
    pick(child<QComboBox>(f, "Combo_Quality"), 3);
    clickPage(f, 5);
    pick(child<QComboBox>(f, "Combo_Bandwidth"), 2);
    // The shown texts are kept for the report at the end, which prints words; the saved settings
    // file is checked for the stored numbers 3 and 2 instead.
    const QString bandwidth = child<QComboBox>(f, "Combo_Bandwidth")->itemText(2);
    const QString quality = child<QComboBox>(f, "Combo_Quality")->itemText(3);
    for (int page = 0; page < MainForm::kPageCount; ++page) {
        clickPage(f, page);
        EXPECT_TRUE(f->grab().save(
            QString::fromStdString(vxtest::outputPath("setuptool_road_page" + std::to_string(page) + ".png"))));
    }

    // One menu command that may run a transfer window until it closes.
    auto command = [&](std::initializer_list<const char*> path) {
        // The menu choice is queued because it may not return until the transfer window has
        // closed. pumpUntil keeps events running meanwhile and waits for both the return and the
        // closed window, for up to 90 seconds.
        bool done = false;
        QTimer::singleShot(0, f, [&] {
            chooseMenu(f, path);
            done = true;
        });
        ASSERT_TRUE(pumpUntil([&] { return done && f->transmitForm() == nullptr; }, 90000));
    };
    auto simImage = [&] {
        // Read afresh on each call, since every transfer to the simulator may change the file.
        std::ifstream img(sim.imagePath(), std::ios::binary);
        return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(img), {}};
    };
    // The simulator holds, section by section, the image the tool packs.
    auto expectHeldAsPacked = [&](const char* transport) {
        SCOPED_TRACE(transport);
        const std::vector<std::uint8_t> image = simImage();
        ASSERT_EQ(image.size(), kImageSize);
        // Packing works on a copy, so the comparison leaves the tool's own image as the transfer
        // left it.
        SetupState packed = run.state;
        ModDownLoad::MakeParameterImage(packed);
        // Each section is compared over its current size only, starting at its fixed offset. Bytes
        // between the end of a section and the next offset are not part of the check.
        for (std::size_t k = 0; k < kSectionCount; ++k) {
            const auto from = static_cast<long>(kSectionOffsets[k]);
            const auto size = static_cast<long>(packed.SectionSizes[k]);
            EXPECT_TRUE(std::equal(image.begin() + from, image.begin() + from + size, packed.Image.begin() + from))
                << "section " << k;
        }
    };
    const int httpPort = sim.httpPort();
    // Replaces the earlier handler, because the network side asks for address, port and password
    // in one prompt. Three values mark that prompt; a single value is the password alone.
    run.boxes.onPrompt([&](vx::dialogs::Request& r) {
        const bool file = r.kind == kSaveFileDialog || r.kind == kOpenFileDialog;
        if (file)
            r.values.assign(1, QString::fromStdString(answer));
        else if (r.values.size() == 3)
            r.values = {QStringLiteral("127.0.0.1"), QString::number(httpPort), QStringLiteral("1234")};
        else
            r.values.assign(1, QStringLiteral("1234"));
        return vx::IDOK;
    });

    chooseMenu(f, {"Menu_Option", "Menu_Serial", "Menu_Com1"});
    ASSERT_TRUE(pumpUntil([&] { return f->serialPort()->IsOpen(); }));
    command({"Menu_System", "Menu_DownLoad"});
    EXPECT_EQ(run.boxTexts().back(), MessageText(1033, 285));
    expectHeldAsPacked("serial");
    // Remembers how many lines the serial transfer logged, so that the web transfer can be counted
    // from there.
    const std::size_t serialIns = sim.lines("in").size();

    // The same recorder over its web side.
    chooseMenu(f, {"Menu_Option", "Menu_Network"});
    ASSERT_TRUE(f->actionNamed("Menu_Network")->isChecked());
    // With the port closed the next transfer cannot run over COM1 again.
    ASSERT_FALSE(f->serialPort()->IsOpen());
    command({"Menu_System", "Menu_DownLoad"});
    EXPECT_EQ(run.boxTexts().back(), MessageText(1033, 285));
    EXPECT_FALSE(sim.lines("request").empty());
    {
        // Every block came again, this time over the web side.
        const auto ins = sim.lines("in");
        // Guards the iterator below, which starts at serialIns and would be invalid if the log
        // were shorter.
        ASSERT_GE(ins.size(), serialIns);
        EXPECT_EQ(std::count_if(ins.begin() + static_cast<long>(serialIns), ins.end(),
                                [](const std::string& x) { return x.rfind("X15", 0) == 0; }),
                  ModComFunction::GetBlockCount(run.state.Records));
    }
    expectHeldAsPacked("http");

    // Factory values, then the recorder's own back.
    command({"Menu_System", "Menu_default"});
    // Shows that the defaults really replaced the name; otherwise the read that follows would
    // prove nothing.
    EXPECT_NE(TextOf(run.state.Records.System.DvrName), "ROAD-DVR");
    command({"Menu_System", "Menu_UpLoad"});
    EXPECT_EQ(run.boxTexts().back(), MessageText(1033, 277));
    EXPECT_EQ(TextOf(run.state.Records.System.DvrName), "ROAD-DVR");
    // Checks the control as well as the record, so the page must have been refreshed after the
    // read.
    EXPECT_EQ(f->controls().txtCameraName->text(), QStringLiteral("Dock"));

    // File > Save: the file's body is the simulator's image, section by
    // section, and the three changed values stand at their offsets.
    answer = vxtest::sandbox().root + "/road.qm4";
    f->actionNamed("Menu_Save")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(run.boxTexts().back(), MessageText(1033, kTextSaved));
    {
        const std::vector<std::uint8_t> image = simImage();
        ASSERT_EQ(image.size(), kImageSize);
        std::string body;
        for (std::size_t k = 0; k < kSectionCount; ++k)
            body.append(image.begin() + static_cast<long>(kSectionOffsets[k]),
                        image.begin() + static_cast<long>(kSectionOffsets[k] + static_cast<std::size_t>(run.state.SectionSizes[k])));
        const std::string held = vxtest::sandbox().root + "/held.bin";
        std::ofstream(held, std::ios::binary) << body;
        // tail -c +5 starts at the fifth byte and so drops the 4-byte head. What is left must
        // equal the sections joined without gaps.
        EXPECT_EQ(shell("tail -c +5 '" + answer + "' > '" + held + ".saved' && cmp '" + held + ".saved' '" + held +
                        "' && echo same"),
                  "same");
        // Channel 1's name, its record quality and the bandwidth (8 channels)
        // in the saved file, whose sections follow a 4-byte head.
        EXPECT_EQ(shell("python3 -c \"import struct, sys\nd = open(sys.argv[1], 'rb').read()\n"
                        "camera, record, event = 268, 1605, 1103\n"
                        "print(struct.unpack_from('13s', d, 4 + 3)[0].rstrip(b'\\0').decode(), "
                        "struct.unpack_from('B', d, 4 + camera + 4)[0], "
                        "struct.unpack_from('B', d, 4 + camera + record + event + 8 + 7 + 4 * 8 + 179)[0])\" '" +
                        answer + "'"),
                  "Dock 3 2");
    }

    answer = vxtest::sandbox().root + "/road";
    f->actionNamed("Menu_Save_txt")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(run.boxTexts().back(), MessageText(1033, kTextSaved));
    QFile file(QString::fromStdString(answer + ".txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    // Two bytes are the least that the offset and the length in the conversion below can work
    // with.
    ASSERT_GE(raw.size(), 2);
    EXPECT_EQ(raw.left(2), QByteArray("\xFF\xFE", 2));
    // The length is in 16-bit units after the mark: 2002 bytes give 1000. The cast reads units in
    // the host's byte order, so it matches the file on a little-endian machine.
    const QString body = QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData() + 2), (raw.size() - 2) / 2);
    // The line ends on both sides make this a match of the whole line, with the label padded to 25
    // characters.
    EXPECT_TRUE(body.contains(QStringLiteral("\r\n\tDVR Name                 ROAD-DVR\r\n")));
    EXPECT_TRUE(body.contains(QStringLiteral("\r\n\tCH 1      Dock           OFF            \r\n")));
    // There is no line end here because more columns follow the quality, which is padded to 15
    // characters.
    EXPECT_TRUE(body.contains(QStringLiteral("\r\n\tCH 1      ") + quality.leftJustified(15)));
    EXPECT_TRUE(body.contains(QStringLiteral("\r\n\tBandwidth Limitation     ") + bandwidth + QStringLiteral("\r\n")));
    EXPECT_TRUE(body.endsWith(QStringLiteral("\r\n")));
}

} // namespace
