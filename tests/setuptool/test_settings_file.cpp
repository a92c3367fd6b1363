#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "platform/dialogs.h"
#include "platform/msgbox.h"
#include "setuptool/model_table.h"
#include "setuptool/settings_file.h"
#include "tests/setuptool/setup_fixtures.h"
#include "tests/support/sandbox.h"

using namespace falbrek;
using setupfix::randomize;
using setupfix::sized;
using setupfix::started;

namespace {

// A file that can't be opened gives an empty vector, which the size checks of the callers then
// report.
std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the content in place and leaves the file writable, so the same name can be written
// again in a loop, as random.qm4 is.
void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The mask drops the file type and keeps the permission bits. 0xFFFF marks a failed stat; it is
// larger than 07777 and so can't be mistaken for a real mode.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFu;
}

std::string inSandbox(const std::string& name) { return vxtest::sandbox().root + "/" + name; }

// The main window as the file commands see it, recording what they ask.
struct Window {
    // An empty fileName plays the user's Cancel in the file dialog; inputValid is the answer to
    // the input check. The other members are only written by the hooks and read by the tests.
    std::optional<std::string> fileName;
    bool inputValid = true;
    std::vector<int> messages;
    std::vector<std::string> errors;
    std::vector<std::string> calls;
    std::vector<int> titles;
    bool flagDuringShow = false;

    // The hooks refer to this Window and to s, so both must outlive them. The tests build them
    // anew for each command, after any reset of the Window.
    MainFormHooks hooks(SetupState& s) {
        MainFormHooks h;
        h.ApplyAllChannel = [this] { calls.push_back("ApplyAllChannel"); };
        h.CheckInputValue = [this] {
            calls.push_back("CheckInputValue");
            return inputValid;
        };
        h.AskFileName = [this](bool, int title) {
            titles.push_back(title);
            return fileName;
        };
        h.ShowMessage = [this](int text, int) { messages.push_back(text); };
        h.ShowError = [this](const std::string& text) { errors.push_back(text); };
        h.SetCaption = [this](const std::string& c) { calls.push_back("Caption " + c); };
        h.FillComboList = [this] { calls.push_back("FillComboList"); };
        // Samples the flag at the moment the pages would be filled, as it can't be seen after the
        // command has cleared it again.
        h.CtrlValueSetting = [this, &s] {
            calls.push_back("CtrlValueSetting");
            flagDuringShow = s.FileOpenInProgress;
        };
        h.ShowPage = [this](int section) { calls.push_back("ShowPage " + std::to_string(section)); };
        return h;
    }
};

} // namespace

TEST(SetupSettingsFile, SavedFilesHaveTheirSizeHeaderAndNoWriteBits) {
    struct Case {
        // n is the highest channel counted from 0, so 3 means 4 channels.
        std::int16_t code, n, video;
        std::size_t size;
        std::uint8_t header[4];
    };
    // The sizes follow 2196 + 270 * n: 3006 for n = 3, 4086 for 7 and 6246 for 15. The header has
    // the model code low byte first, so 20 is 0x14 0x00, and the video type in its third byte.
    const Case cases[] = {
        {12, 3, 0, 3006, {0x0C, 0x00, 0x00, 0x00}},
        {20, 7, 1, 4086, {0x14, 0x00, 0x01, 0x00}},
        {21, 15, 0, 6246, {0x15, 0x00, 0x00, 0x00}},
    };
    const std::string path = inSandbox("saved.qm4");
    for (const Case& c : cases) {
        SetupState s = started(c.code, c.n, c.video);
        // Each save replaces the last one, read-only as it is.
        ASSERT_EQ(WriteSettingsFile(s, path), SaveResult::Saved) << c.code;
        const auto bytes = readBytes(path);
        ASSERT_EQ(bytes.size(), c.size);
        EXPECT_TRUE(std::equal(c.header, c.header + 4, bytes.begin()));
        // Octal 0400 is read permission for the owner and nothing else.
        EXPECT_EQ(modeOf(path), 0400u);
    }
    // Back from 16 to 4 channels: exactly the new length.
    SetupState small = started(12, 3);
    ASSERT_EQ(WriteSettingsFile(small, path), SaveResult::Saved);
    EXPECT_EQ(readBytes(path).size(), 3006u);
}

TEST(SetupSettingsFile, FactoryFileBytesAtKnownOffsets) {
    SetupState s = started(12, 3);
    const auto b = BuildSettingsFileBytes(s);
    // Stops here on a wrong size, because the lookups below index the bytes without a bounds
    // check.
    ASSERT_EQ(b.size(), 3006u);
    // off counts from the start of the file with its header, so 2134 is byte 2130 of the body.
    const auto at = [&](std::size_t off, std::size_t n) {
        return std::vector<std::uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(off),
                                         b.begin() + static_cast<std::ptrdiff_t>(off + n));
    };
    // The name takes 7 letters and a closing zero, 8 bytes in all.
    EXPECT_EQ(at(2134, 8), (std::vector<std::uint8_t>{'4', 'C', 'H', ' ', 'D', 'V', 'R', 0}));
    EXPECT_EQ(at(2178, 4), (std::vector<std::uint8_t>{0, 0, 0, 0x0F}));
    EXPECT_EQ(at(1951, 4), (std::vector<std::uint8_t>{0, 0, 0x1B, 0xBC}));
    EXPECT_EQ(at(1967, 4), (std::vector<std::uint8_t>{0xC0, 0xA8, 0x01, 0xC8}));
    EXPECT_EQ(at(1838, 4), (std::vector<std::uint8_t>{0, 0, 0, 0x19}));
    EXPECT_EQ(at(2970, 2), (std::vector<std::uint8_t>{0x45, 0x45}));
    EXPECT_EQ(b[1916], 4);
}

TEST(SetupSettingsFile, OpenThenSaveGivesTheSameFile) {
    for (std::int16_t n : {std::int16_t{3}, std::int16_t{15}}) {
        SCOPED_TRACE(n);
        // A file with random bytes everywhere, as another tool may have made
        // it; only the two channel selections that Open resets are 0.
        SetupState maker = sized(18, n, 1);
        // Seeds 80 and 92, fixed so that a failure can be repeated.
        randomize(maker, 77u + static_cast<std::uint32_t>(n));
        maker.Records.Record.RecordChannel = 0;
        maker.Records.Network.DualRecordChannel = 0;
        const std::string in = inSandbox("random.qm4");
        writeBytes(in, BuildSettingsFileBytes(maker));

        SetupState s = started(12, n);
        Window w;
        w.fileName = in;
        MenuOpenClick(s, w.hooks(s));
        EXPECT_TRUE(w.messages.empty());
        EXPECT_EQ(s.Target.ModelCode, 18);
        EXPECT_EQ(s.CurrentVideoType, kVideoPal);
        EXPECT_EQ(s.Records, maker.Records);
        EXPECT_FALSE(s.FileOpenInProgress);
        // The flag has to be up while the controls are filled and down again once the command is
        // over.
        EXPECT_TRUE(w.flagDuringShow);
        // The order counts: the caption is set and the combo lists filled before the control
        // values are shown in them.
        EXPECT_EQ(w.calls, (std::vector<std::string>{"Caption " + MainWindowCaption(s), "FillComboList",
                                                     "CtrlValueSetting"}));
        EXPECT_EQ(MainWindowCaption(s), "Falbrek_H264 - " + ModComFunction::GetModelName(18) + "(PAL)");

        const std::string out = inSandbox("again");  // no extension: ".qm4" is added
        w.fileName = out;
        MenuSaveClick(s, w.hooks(s));
        EXPECT_EQ(w.messages, (std::vector<int>{kTextSaved}));
        EXPECT_EQ(readBytes(out + ".qm4"), readBytes(in));
        ::chmod((out + ".qm4").c_str(), 0600);
        ::unlink((out + ".qm4").c_str());
    }
}

TEST(SetupSettingsFile, OlderLayoutsConvertAsTheirTablesSay) {
    const std::string dir = vxtest::sandbox().root;
    const std::string script = vxtest::sourceDir() + "/tests/setuptool/make_old_qm4.py";
    for (std::int16_t n : {std::int16_t{3}, std::int16_t{7}}) {
        // For n = 3 the script gets the folder and the numbers 4 and 43. It writes a .qm4 and an
        // .expect file for each old layout; the quotes keep a path with spaces in one piece.
        const std::string cmd = "python3 '" + script + "' '" + dir + "' " + std::to_string(n + 1) + " " +
                                std::to_string(40 + n);
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        // For n = 3 the three sizes are 2695, 2735 and 2990 bytes, all different from each other
        // and from the 3006 of the current layout. The 4 is the header.
        const std::size_t sizes[3] = {
            static_cast<std::size_t>(266 * n + 1893 + 4),
            static_cast<std::size_t>(266 * n + 1933 + 4),
            static_cast<std::size_t>(266 * n + 2188 + 4),
        };
        for (std::int16_t layout = 0; layout < 3; ++layout) {
            SCOPED_TRACE(testing::Message() << "n " << n << " layout " << layout);
            const std::string file = dir + "/layout" + std::to_string(layout) + ".qm4";
            ASSERT_EQ(readBytes(file).size(), sizes[layout]);

            // Whatever the records held before must stay where the old
            // layout has nothing to say.
            SetupState s = sized(12, n);
            // Random content makes a byte that was wrongly cleared or overwritten stand out from
            // one that was kept.
            randomize(s, 9u + static_cast<std::uint32_t>(layout));
            const auto before = BuildSettingsFileBytes(s);

            // A start value that is no layout number, so a result that was never set is noticed.
            std::int16_t found = -2;
            ASSERT_EQ(ReadSettingsFile(s, file, &found), OpenResult::Opened);
            EXPECT_EQ(found, layout);
            // The state began as model 12; 13 and PAL come from the generated file.
            EXPECT_EQ(s.Target.ModelCode, 13);
            EXPECT_EQ(s.CurrentVideoType, kVideoPal);
            const auto after = BuildSettingsFileBytes(s);  // always the current layout
            ASSERT_EQ(after.size(), before.size());

            std::ifstream expect(dir + "/layout" + std::to_string(layout) + ".expect");
            std::string line;
            // The .expect file has one line for each body byte, so the count begins behind the
            // header.
            std::size_t i = 4;
            int mismatches = 0;
            while (std::getline(expect, line) && i < after.size()) {
                // "k" means that the old layout has no value for this byte and the one from before
                // must survive; any other line is the expected value as a number.
                const int want = line == "k" ? before[i] : std::stoi(line);
                // The count goes up only for a differing byte and covers all of them, but only the
                // first five are printed, so a shifted section doesn't flood the log.
                if (after[i] != want && ++mismatches <= 5)
                    ADD_FAILURE() << "body byte " << (i - 4) << ": " << int(after[i]) << " expected " << want;
                ++i;
            }
            // An .expect file that ends early would leave bytes unchecked; i then stays below the
            // size.
            EXPECT_EQ(i, after.size());
            EXPECT_EQ(mismatches, 0);
        }
    }
}

TEST(SetupSettingsFile, FileOfAnotherChannelCountIsRefused) {
    SetupState four = started(12, 3);
    const std::string path = inSandbox("four.qm4");
    // The file is sound, but its 3006 bytes don't fit a reader with 8 channels, whose own files
    // have 4086.
    writeBytes(path, BuildSettingsFileBytes(four));

    SetupState s = started(14, 7, 1);
    // With random records in place, factory values found afterwards must have been set by the
    // refusal.
    randomize(s, 5);
    s.Records.Camera.CameraTail.fill(0x33);  // reserved: kept by the defaults
    Window w;
    w.fileName = path;
    MenuOpenClick(s, w.hooks(s));
    EXPECT_EQ(w.messages, (std::vector<int>{kTextFileRejected}));
    // The factory values, and the target as it was.
    EXPECT_EQ(s.Target.ModelCode, 14);
    EXPECT_EQ(s.CurrentVideoType, kVideoPal);
    EXPECT_EQ(TextOf(s.Records.System.DvrName), "8CH DVR");
    EXPECT_EQ(s.Records.Record.Channels[0].RecordMode, kRecordContinuous);
    EXPECT_EQ(s.Records.Record.Channels[0].Fps, (Bytes<3>{10, 10, 7}));
    EXPECT_EQ(s.Records.Camera.CameraTail[0], 0x33);
    EXPECT_FALSE(s.FileOpenInProgress);
    // On this path the pages are shown one by one, and neither caption nor combo lists are
    // touched, as they are after a successful open.
    EXPECT_EQ(w.calls.size(), 7u);  // each page shown after its defaults
    EXPECT_EQ(w.calls.front(), "ShowPage 0");
}

TEST(SetupSettingsFile, UnreadableFilesChangeNothing) {
    // 40000 bytes is far above the 6246 of a 16-channel file and counts as unreadable. The 2 bytes
    // of the next file can be read but don't even fill the header, so they count as no layout.
    const std::string big = inSandbox("big.qm4");
    writeBytes(big, std::vector<std::uint8_t>(40000, 1));
    const std::string tiny = inSandbox("tiny.qm4");
    writeBytes(tiny, {0x0C, 0x00});
    struct Case {
        std::string path;
        OpenResult result;
    };
    const Case cases[] = {
        {inSandbox("missing.qm4"), OpenResult::Unreadable},
        {vxtest::sandbox().root, OpenResult::Unreadable},  // a folder
        {big, OpenResult::Unreadable},
        {tiny, OpenResult::NoLayout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SetupState s = started(15, 15);
        const SettingsRecords before = s.Records;
        // Starts at 5 so that the function must set kLayoutNone itself, on the unreadable files
        // too.
        std::int16_t layout = 5;
        EXPECT_EQ(ReadSettingsFile(s, c.path, &layout), c.result);
        EXPECT_EQ(layout, kLayoutNone);
        EXPECT_EQ(s.Records, before);
        EXPECT_EQ(s.Target.ModelCode, 15);

        // The menu command gives the same message whichever of the two results the reader
        // returned.
        Window w;
        w.fileName = c.path;
        MenuOpenClick(s, w.hooks(s));
        EXPECT_EQ(w.messages, (std::vector<int>{kTextFileRejected}));
        EXPECT_FALSE(s.FileOpenInProgress);
    }
}

TEST(SetupSettingsFile, ForeignVideoTypeReadsAsPal) {
    SetupState maker = started(12, 3);
    auto bytes = BuildSettingsFileBytes(maker);
    // Byte 2 of the header is the video type. The factory file is changed in memory and parsed
    // directly, so nothing but this byte differs.
    bytes[2] = 7;
    SetupState s = started(12, 3);
    ASSERT_EQ(ParseSettingsFileBytes(s, bytes.data(), bytes.size()), OpenResult::Opened);
    EXPECT_EQ(s.CurrentVideoType, kVideoPal);
}

TEST(SetupSettingsFile, SaveStopsOnCancelOrFailedCheckAndReportsFailures) {
    SetupState s = started(12, 3);
    Window w;
    w.inputValid = false;
    w.fileName = inSandbox("never.qm4");
    MenuSaveClick(s, w.hooks(s));
    EXPECT_TRUE(w.titles.empty());  // no file question after a failed check
    // The channel values are applied before the check, so the check sees what would be saved.
    EXPECT_EQ(w.calls, (std::vector<std::string>{"ApplyAllChannel", "CheckInputValue"}));

    // A fresh Window drops the calls recorded so far; otherwise the empty lists expected below
    // would hold entries of the step before.
    w = Window{};
    w.fileName.reset();  // Cancel
    MenuSaveClick(s, w.hooks(s));
    EXPECT_EQ(w.titles, (std::vector<int>{kTextSaveTitle}));
    EXPECT_TRUE(w.messages.empty());
    EXPECT_TRUE(w.errors.empty());

    w = Window{};
    // The folder doesn't exist, so the save fails after the name was given, and the failure goes
    // to ShowError instead of ShowMessage.
    w.fileName = inSandbox("no/such/folder/x.qm4");
    MenuSaveClick(s, w.hooks(s));
    EXPECT_TRUE(w.messages.empty());
    EXPECT_EQ(w.errors.size(), 1u);

    // A failed save keeps the previous file.
    const std::string path = inSandbox("kept.qm4");
    ASSERT_EQ(WriteSettingsFile(s, path), SaveResult::Saved);
    const auto old = readBytes(path);
    ::chmod(vxtest::sandbox().root.c_str(), 0500);
    // The other video type makes these bytes differ from the saved ones, so even a partial save
    // would show in the comparison.
    SetupState other = started(12, 3, 1);
    // The folder mode was just set to 0500, which stops an ordinary user from creating or
    // replacing files in it. Where it can still be written the save would succeed, so the two
    // checks are left out. The mode is set back afterwards for the tests that share the folder.
    const bool writable = ::access(vxtest::sandbox().root.c_str(), W_OK) == 0;  // root ignores modes
    if (!writable) {
        EXPECT_EQ(WriteSettingsFile(other, path), SaveResult::WriteFailed);
        EXPECT_EQ(readBytes(path), old);
    }
    ::chmod(vxtest::sandbox().root.c_str(), 0700);

    w = Window{};
    MenuOpenClick(s, w.hooks(s));  // Open cancelled
    EXPECT_EQ(w.titles, (std::vector<int>{kTextOpenTitle}));
    EXPECT_TRUE(w.messages.empty());
}

TEST(SetupSettingsFile, FileNamesComeThroughTheDialogHook) {
    std::vector<std::string> kinds;
    // Answers by the kind of request: the open dialog is cancelled, and the other one gets exactly
    // one value, the path.
    vx::dialogs::setHook([&](vx::dialogs::Request& r) {
        kinds.push_back(r.kind);
        if (r.kind == kOpenFileDialog)
            return vx::IDCANCEL;
        r.values.assign(1, QStringLiteral("/tmp/chosen.qm4"));
        return vx::IDOK;
    });
    // true asks for the save dialog and false for the open dialog, as the recorded kinds confirm;
    // a cancelled dialog comes back as no value.
    EXPECT_EQ(AskSettingsFileName(nullptr, true, QStringLiteral("Save")), std::optional<std::string>("/tmp/chosen.qm4"));
    EXPECT_EQ(AskSettingsFileName(nullptr, false, QStringLiteral("Open")), std::nullopt);
    EXPECT_EQ(kinds, (std::vector<std::string>{kSaveFileDialog, kOpenFileDialog}));
    // The hook writes to a local of this test and must not outlive it.
    vx::dialogs::setHook({});

    // Only the last part of the path decides: the dot in the folder b.c is no suffix, and .QM4 in
    // capitals counts as one already there.
    EXPECT_EQ(WithDefaultSuffix("/a/b/name"), "/a/b/name.qm4");
    EXPECT_EQ(WithDefaultSuffix("/a/b.c/name.QM4"), "/a/b.c/name.QM4");
    EXPECT_EQ(WithDefaultSuffix("/a/b.c/name"), "/a/b.c/name.qm4");
}

// Garbage of exactly a layout's size, or a file whose model code is of no
// model in the table, is refused as a file of no layout is.
TEST(SetupSettingsFile, FilesOfNoKnownModelAreRefused) {
    // A fixed seed gives the same garbage on each run.
    std::mt19937 random(8203);
    for (std::int16_t layout = 0; layout <= kLayoutCurrent; ++layout) {
        SetupState maker = started(15, 15);   // the sizes of the reader's own channel count
        const auto sizes = SectionSizesOf(maker.Records, layout);
        // The header plus the section sizes gives a length that fits the layout exactly, 6246 for
        // the current one with 16 channels, so the size alone gives no reason to refuse.
        std::size_t size = 4;
        for (std::int32_t n : sizes)
            size += static_cast<std::size_t>(n);
        // The table has models 12 to 21, so 11 and 22 are the nearest codes outside it. 20422 is
        // 0x4FC6 and goes into the header as C6 4F; -1 becomes FF FF.
        for (const std::int16_t code : {std::int16_t{20422}, std::int16_t{-1}, std::int16_t{0}, std::int16_t{11},
                                        std::int16_t{22}}) {
            SCOPED_TRACE("layout " + std::to_string(layout) + ", model code " + std::to_string(code));
            std::vector<std::uint8_t> bytes(size);
            for (auto& b : bytes)
                b = static_cast<std::uint8_t>(random());
            // Set after the random fill, which could otherwise produce a known model code by
            // chance.
            bytes[0] = static_cast<std::uint8_t>(code & 0xFF);
            bytes[1] = static_cast<std::uint8_t>((code >> 8) & 0xFF);
            const std::string path = inSandbox("garbage.qm4");
            writeBytes(path, bytes);
            SetupState s = started(15, 15);
            const SettingsRecords before = s.Records;
            std::int16_t found = 5;
            EXPECT_EQ(ReadSettingsFile(s, path, &found), OpenResult::NoLayout);
            EXPECT_EQ(found, kLayoutNone);
            EXPECT_EQ(s.Records, before);
            EXPECT_EQ(s.Target.ModelCode, 15);

            Window w;
            w.fileName = path;
            MenuOpenClick(s, w.hooks(s));
            EXPECT_EQ(w.messages, (std::vector<int>{kTextFileRejected}));
            // The menu command must not take over the unknown code even for a moment that lasts:
            // the target is still the reader's own.
            EXPECT_EQ(s.Target.ModelCode, 15);
            EXPECT_FALSE(s.FileOpenInProgress);
        }
    }
}
