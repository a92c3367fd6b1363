// The account frame and the check before a save or a transfer, driven in the
// real main window; the account table is held against a Python list model.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <fstream>
#include <random>

#include "setuptool/byte_helpers.h"
#include "setuptool/form_controls.h"
#include "setuptool/model_table.h"
#include "setuptool/parameter_image.h"
#include "tests/setuptool/page_support.h"

namespace {

using namespace pagetest;

// Drives the System page's account controls with simulated mouse and key events, and checks the
// result in the serialized parameter image as well as in the widgets. Each test calls start()
// first, which builds the tool and its main window; showPage(), typeName() and typeInto() then act
// on that window, shown() turns raised boxes back into message numbers, and imageBytes() rebuilds
// the image before cutting out a range. One test compares a seeded random run byte by byte with a
// Python model. The others cover channel masks, an overfull table, and the commit that precedes
// saving, reading and writing.
constexpr std::size_t kSlots = 6912 + 24;
// The twenty slots begin 24 bytes past 6912 and take 20 * 38 = 760 bytes, so the count byte
// follows them directly at 24 + 760 = 784.
constexpr std::size_t kUserCountByte = 6912 + 784;
// A slot holds a name (10 bytes), a password (9), a zero byte, a big-endian channel mask (4, at
// offset 20), six bytes of rights (at 24) and eight zeros, 38 in all. The bare offsets 10, 20 and
// 28 in the tests come from this layout.
constexpr std::size_t kSlotBytes = 38;

// The tool run owns the main window, so f is only a borrowed pointer that stays good as long as
// run does. The two counters record which transfers the window announced.
class Accounts : public PageSuite {
protected:
    void start(int channels, int model) {
        run = std::make_unique<ToolRun>(line(channels, model));
        f = run->app->mainForm();
        ASSERT_NE(f, nullptr);
        // Key events and QApplication::focusWidget() depend on an active window, so the tests wait
        // for activation before they type or check the focus.
        QApplication::setActiveWindow(f);
        ASSERT_TRUE(QTest::qWaitForWindowActive(f));
        // Directions are named from the tool's side of the menu: the upload signal counts as a
        // read and the download signal as a write, matching the Read and Write commands further
        // down.
        connect(f, &MainForm::upLoadStarted, [this] { ++reads; });
        connect(f, &MainForm::downLoadStarted, [this] { ++writes; });
    }
    // The window is both sender and context object, so Qt drops the connection when the window is
    // destroyed.
    static void connect(MainForm* f, void (MainForm::*signal)(), std::function<void()> fn) {
        QObject::connect(f, signal, f, std::move(fn));
    }
    // Clicks the real page button, so whatever the window does on leaving the old page happens
    // too. Pages count from 0: record is 1, network 5 and system 6.
    void showPage(int page) {
        QTest::mouseClick(child<QPushButton>(f, ArrayName("Menu", page).toLatin1()), Qt::LeftButton);
        QApplication::processEvents();
    }
    // Replaces a box's text by typing; the focus stays in it.
    static void typeInto(QWidget* box, const QString& text) {
        // The click moves the focus for real, so the box that had it before sees a focus loss.
        // Select-all and Delete then clear the old text; with an empty text argument the box is
        // simply left empty.
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
    }
    QComboBox* accountList() { return child<QComboBox>(f, "Combo_User_Account"); }
    void typeName(const QString& name) { typeInto(accountList(), name); }
    // Boxes are matched by their English text against the listed numbers, and other boxes are
    // passed over. Order and repeats are kept, so a message raised twice comes back as two
    // entries, as in {287, 287}.
    std::vector<int> shown() const {
        std::vector<int> numbers;
        for (const QString& t : run->boxTexts())
            for (int n : {270, 271, 286, 287, 320, 321, 322, 323, 324, 325, 326})
                if (t == MessageText(kLangEnglish, n))
                    numbers.push_back(n);
        return numbers;
    }
    // Serializes the current records first, so the bytes show the state at the moment of the call.
    // The result is a copy, which lets a test hold it and compare it with a later one.
    std::vector<std::uint8_t> imageBytes(std::size_t from, std::size_t count) {
        ModDownLoad::MakeParameterImage(run->state);
        return {run->state.Image.begin() + static_cast<std::ptrdiff_t>(from),
                run->state.Image.begin() + static_cast<std::ptrdiff_t>(from + count)};
    }
    std::unique_ptr<ToolRun> run;
    MainForm* f = nullptr;
    int reads = 0;
    int writes = 0;
};

// Runs 160 random operations through the window, logging each one and a table snapshot, then has
// Python replay the log and compare every snapshot. The model shares no code with the tool, so a
// mistake in the tool's packing cannot hide in the expected bytes.
TEST_F(Accounts, TableFollowsAListModelThroughRandomAddsAndDeletes) {
    start(8, 17);
    showPage(6);
    // The pool mixes default names, reserved prefixes and near misses: "SYSTEM2" is refused for
    // its prefix, while "system" and "SYS" are allowed because the comparison is case-sensitive
    // and needs the whole prefix. The empty name and a nine-character one mark the length limits.
    std::vector<std::string> pool = {"ADMIN", "USER_3", "USER_1", "SYSTEM", "SYSTEM2", "UNKNOWN_1", "system",
                                     "SYS",   "BOB",    "bob",    "",       "NAME_NINE"};
    // Eighteen more names on top of the default accounts are enough to overfill twenty slots, so
    // the "table full" answer can be reached.
    for (int i = 1; i <= 18; ++i)
        pool.push_back("A" + std::to_string(i));
    // The fixed seed makes the sequence repeatable, since the standard defines the output of
    // mt19937. Changing the seed, the pool or the order of the draws may lose one of the outcomes
    // required at the end.
    std::mt19937 rng(66);
    const std::string dir = vxtest::sandbox().root;
    std::ofstream snaps(dir + "/snaps.bin", std::ios::binary);
    std::ofstream ops(dir + "/ops.txt");
    auto snapshot = [&] {
        // imageBytes() must run before the count byte is read, because it refreshes the image. One
        // record is 760 + 1 = 761 bytes, the S of the Python model.
        auto bytes = imageBytes(kSlots, kSlotBytes * 20);
        bytes.push_back(run->state.Image[kUserCountByte]);
        snaps.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    // Snapshot 0 is the untouched start state from which the model takes its slots and count;
    // operation k is then compared with snapshot k.
    snapshot();
    std::vector<std::vector<int>> messages;
    const char alnum[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int step = 0; step < 160; ++step) {
        // About seven in ten operations add, so the table tends to grow until it is full.
        const bool add = rng() % 10 < 7;
        const std::string name = pool[rng() % pool.size()];
        std::string password;
        run->boxes.clear();
        typeName(QString::fromStdString(name));
        if (add) {
            // Gives 4 to 8 characters: four is accepted as a password elsewhere in these tests,
            // and eight still leaves a zero in the nine-byte field.
            const std::size_t length = 4 + rng() % 5;
            for (std::size_t i = 0; i < length; ++i)
                password += alnum[rng() % (sizeof alnum - 1)];
            // Clicking Add takes the focus from the password box, and that alone stores the
            // password in an existing account of the typed name. The model therefore changes the
            // password before it decides the outcome, even when the add is then refused as a
            // duplicate.
            typeInto(child(f, "txtSystemPassword"), QString::fromStdString(password));
            QTest::mouseClick(child<QPushButton>(f, "Btn_User_Add"), Qt::LeftButton);
        } else {
            QTest::mouseClick(child<QPushButton>(f, "Btn_User_Delete"), Qt::LeftButton);
        }
        QApplication::processEvents();
        messages.push_back(shown());
        ops << (add ? "add" : "delete") << '\t' << name << '\t' << password << '\n';
        snapshot();
    }
    // Both streams must be flushed and closed before Python opens the files, or it could read a
    // short log.
    snaps.close();
    ops.close();

    // The order of the checks matters: a reserved name gives 323 even when the table is full, and
    // a full table gives 322 even for a duplicate. Deleting a default name gives 326 before any
    // search; another deletion closes the gap and clears the freed slot. Each operation prints its
    // message number and either "same" or the first differing byte.
    const char* model = R"(
import struct, sys
S = 761
data = open(sys.argv[1], 'rb').read()
ops = [l.split('\t') for l in open(sys.argv[2]).read().split('\n') if l]
full = int(sys.argv[3])
snaps = [data[i * S:(i + 1) * S] for i in range(len(data) // S)]
slots = [bytes(snaps[0][i * 38:(i + 1) * 38]) for i in range(20)]
count = snaps[0][760]
defaults = ['ADMIN', 'USER_1', 'USER_2', 'USER_3', 'USER_4', 'USER_5']
pad = lambda b, n: b[:n] + b'\0' * (n - len(b[:n]))
for k, (op, nm, pw) in enumerate(ops, start=1):
    n = nm.encode('latin-1')
    if op == 'add':
        for u in range(count):  # the password box is left for the button
            if slots[u][:10].split(b'\0')[0] == n:
                slots[u] = slots[u][:10] + pad(pw.encode(), 9) + slots[u][19:]
        if n.startswith(b'SYSTEM') or n.startswith(b'UNKNOWN'):
            m = 323
        elif count >= 20:
            m = 322
        elif any(slots[u][:10] == pad(n, 10) for u in range(count)):
            m = 321
        else:
            slots[count] = pad(n, 10) + pad(pw.encode(), 9) + b'\0' + struct.pack('>I', full) + bytes([1, 1, 1, 1, 0, 0]) + bytes(8)
            count += 1
            m = 320
    elif nm in defaults:
        m = 326
    else:
        found = [u for u in range(count) if slots[u][:10] == pad(n, 10)]
        if not found:
            m = 325
        else:
            del slots[found[0]]
            count -= 1
            slots = slots[:count] + [bytes(38)] * (20 - count)
            m = 324
    want = b''.join(slots) + bytes([count])
    print(m, 'same' if want == snaps[k] else 'differs@%d' % next(i for i in range(S) if want[i] != snaps[k][i]))
)";
    // The last argument is the mask given to a new account: 0xFF sets the low eight bits, one for
    // each channel of the unit started here.
    QProcess py;
    py.start("python3", {"-c", model, QString::fromStdString(dir + "/snaps.bin"), QString::fromStdString(dir + "/ops.txt"),
                         QString::number(0xFF)});
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QStringList out = QString::fromLatin1(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(out.size(), static_cast<int>(messages.size()));
    std::set<int> seen;
    for (int k = 0; k < out.size(); ++k) {
        const QStringList cols = out[k].split(' ');
        SCOPED_TRACE("step " + std::to_string(k + 1));
        // Comparing with a one-element vector also fails when an operation raised no listed box or
        // more than one.
        EXPECT_EQ(messages[static_cast<std::size_t>(k)], std::vector<int>{cols[0].toInt()});
        EXPECT_EQ(cols[1], "same");
        seen.insert(cols[0].toInt());
    }
    // Guards the random run itself: without it, a sequence that missed an outcome would still
    // pass.
    EXPECT_EQ(seen, (std::set<int>{320, 321, 322, 323, 324, 325, 326})) << "every outcome was met";
}

TEST_F(Accounts, ChannelMasksFollowMouseAndSpaceBarAndSlotZeroStaysLocked) {
    start(4, 12);
    showPage(6);
    auto box = [&](int i) { return child<QCheckBox>(f, ArrayName("UserAccount_Channel", i).toLatin1()); };
    auto maskOf = [&](int slot) { return imageBytes(kSlots + kSlotBytes * static_cast<std::size_t>(slot) + 20, 4); };
    using Mask = std::vector<std::uint8_t>;
    // New accounts are appended, so the count taken before Add is the index of the slot that Add
    // fills.
    const int slot = run->state.Records.System.UserCount;
    typeName("NEW1");
    QTest::mouseClick(child<QPushButton>(f, "Btn_User_Add"), Qt::LeftButton);
    EXPECT_EQ(shown(), std::vector<int>{320});
    // Add grants just the unit's four channels, 0x0F, yet that is enough for box 16, the one for
    // all channels, to show as checked.
    EXPECT_EQ(maskOf(slot), (Mask{0, 0, 0, 0x0F}));
    EXPECT_TRUE(box(16)->isChecked());
    EXPECT_TRUE(box(16)->isEnabled());

    QTest::mouseClick(box(16), Qt::LeftButton);
    EXPECT_EQ(maskOf(slot), (Mask{0, 0, 0, 0}));
    EXPECT_FALSE(box(16)->isChecked());
    QTest::mouseClick(box(16), Qt::LeftButton);
    // Switching everything back on through box 16 sets all sixteen low bits, not just the four
    // that Add had set.
    EXPECT_EQ(maskOf(slot), (Mask{0, 0, 0xFF, 0xFF}));
    EXPECT_TRUE(box(16)->isChecked());
    for (int c = 0; c < 4; ++c)
        EXPECT_TRUE(box(c)->isChecked());

    // The space bar changes mark and mask together, as a click does.
    box(1)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box(1), Qt::Key_Space);
    EXPECT_FALSE(box(1)->isChecked());
    // Channel 1 is bit 1, so clearing it turns 0xFF into 0xFD, and box 16 loses its mark because
    // one channel is now off.
    EXPECT_EQ(maskOf(slot), (Mask{0, 0, 0xFF, 0xFD}));
    EXPECT_FALSE(box(16)->isChecked());
    QTest::mouseClick(box(1), Qt::LeftButton);
    EXPECT_EQ(maskOf(slot), (Mask{0, 0, 0xFF, 0xFF}));
    EXPECT_TRUE(box(16)->isChecked());

    // A right clicked after Add belongs to the new account.
    const auto before = imageBytes(kSlots, kSlotBytes * static_cast<std::size_t>(slot));
    QTest::mouseClick(child<QRadioButton>(f, "UserAccount_RecordSetup(1)"), Qt::LeftButton);
    // Offset 28 is the fifth byte of rights. The unchanged earlier slots show that the click did
    // not fall on another account.
    EXPECT_EQ(imageBytes(kSlots + kSlotBytes * static_cast<std::size_t>(slot) + 28, 1), Mask{1});
    EXPECT_EQ(imageBytes(kSlots, kSlotBytes * static_cast<std::size_t>(slot)), before);

    const char* rights[] = {"UserAccount_ptzControl", "UserAccount_Playback", "UserAccount_Network",
                            "UserAccount_Backup", "UserAccount_RecordSetup"};
    // Slot 0 is visited both before and after an editable account, so the controls must lock again
    // and not just start out locked.
    for (int shownSlot : {0, slot, 0, 1}) {
        SCOPED_TRACE(shownSlot);
        choose(accountList(), shownSlot);
        const bool enabled = shownSlot != 0;
        for (int i = 0; i < 17; ++i)
            EXPECT_EQ(box(i)->isEnabled(), enabled) << i;
        for (const char* r : rights)
            for (int i = 0; i < 2; ++i)
                EXPECT_EQ(child(f, ArrayName(r, i).toLatin1())->isEnabled(), enabled) << r;
        EXPECT_EQ(child(f, "Combo_Network_Access")->isEnabled(), enabled);
        // Only the rights are locked for slot 0; the list and the password box stay usable, as
        // otherwise one could neither leave the account nor change its password.
        EXPECT_TRUE(accountList()->isEnabled());
        EXPECT_TRUE(child(f, "txtSystemPassword")->isEnabled());
    }
    choose(accountList(), slot);
    EXPECT_TRUE(f->grab().save(QString::fromStdString(vxtest::outputPath("setuptool_system_accounts.png"))));
}

TEST_F(Accounts, OversizedTablesStopAtTwentySlotsAndKeepTheirCountByte) {
    start(8, 17);
    // Slots 6 to 19 are filled behind the window's back, after the six default accounts, and the
    // count is set past the table's end. CtrlValueSetting() is then needed to bring the boxes in
    // line with the records.
    SystemSettings& sys = run->state.Records.System;
    for (std::size_t u = 6; u < kUserSlots; ++u)
        SetText(sys.Users[u].Name, "X" + std::to_string(u));
    SetText(sys.Users[3].Name, "ABCDEFGHIJ");
    sys.UserCount = 25;
    f->CtrlValueSetting();
    showPage(6);
    EXPECT_EQ(accountList()->count(), 20);
    // The ten-character name fills its field with no room for a terminator, and the list shows the
    // first nine.
    EXPECT_EQ(accountList()->itemText(3), "ABCDEFGHI");
    EXPECT_EQ(imageBytes(kUserCountByte, 1), std::vector<std::uint8_t>{25});
    typeName("NEW1");
    QTest::mouseClick(child<QPushButton>(f, "Btn_User_Add"), Qt::LeftButton);
    EXPECT_EQ(shown(), std::vector<int>{322});
    // A deletion packs the 20 slots there are.
    run->boxes.clear();
    typeName("X19");
    QTest::mouseClick(child<QPushButton>(f, "Btn_User_Delete"), Qt::LeftButton);
    EXPECT_EQ(shown(), std::vector<int>{324});
    // The result is 19, not 24: the deletion counts from the twenty real slots and not from the
    // stored 25.
    EXPECT_EQ(imageBytes(kUserCountByte, 1), std::vector<std::uint8_t>{19});
    EXPECT_EQ(imageBytes(kSlots + kSlotBytes * 19, kSlotBytes), std::vector<std::uint8_t>(kSlotBytes, 0));
    // Typing stops at nine characters.
    typeName("ABCDEFGHIJKL");
    EXPECT_EQ(accountList()->currentText(), "ABCDEFGHI");
    typeName("a-b c!");
    // The hyphen, the space and the exclamation mark are dropped one by one while the letters
    // around them still arrive.
    EXPECT_EQ(accountList()->currentText(), "abc");
}

// Each row spoils or fills some boxes and is then run with all three commands, since save, read
// and write must commit the shown page by the same rules. An expected message means that the
// command must not reach its file dialog or its transfer.
TEST_F(Accounts, CommandsCommitTheShownPageAndStopAtTheFirstRefusal) {
    start(16, 21);
    enum Command { Save, Read, Write };
    struct Row {
        const char* what;
        int page;
        std::function<void()> setUp;
        std::vector<int> messages;
        const char* focus;  // nullptr: the command goes on
    };
    NetworkSettings& net = run->state.Records.Network;
    RecordSettings& rec = run->state.Records.Record;
    // A resolution whose budget sixteen channels at the top rate exceed.
    int tight = -1;
    // Searches from resolution 2 down for one whose total frame budget is below sixteen times the
    // top rate, so the row does not depend on one fixed resolution.
    for (int r = 2; r >= 0 && tight < 0; --r)
        if (ModModel::GetMaxTotalFps(21, kVideoNtsc, static_cast<std::int16_t>(r)) <
            16 * FrameRateRowOf(kVideoNtsc)[kFrameRateCount - 1])
            tight = r;
    ASSERT_GE(tight, 0);
    const Row rows[] = {
        {"bad DNS and bad gateway", 5,
         [&] {
             // setText() changes the gateway without moving the focus, while the DNS address is
             // typed. Both are bad, but a single 271 is expected, with the focus in the DNS box.
             child<QLineEdit>(f, "txtGateway")->setText("1.2");
             typeInto(child(f, "txtDNSAddress"), "1.2.3");
         },
         {271}, "txtDNSAddress"},
        {"port past the key filter", 5, [&] { child<QLineEdit>(f, "txtNetworkPort")->setText("12a4"); }, {270},
         "txtNetworkPort"},
        {"emptied ports and addresses", 5,
         [&] {
             for (const char* b : {"txtDNSPort1", "txtIPAddress", "txtDNSAddress"})
                 child<QLineEdit>(f, b)->setText("");
         },
         {}, nullptr},
        {"short system password", 6, [&] { typeInto(child(f, "txtSystemPassword"), "abc"); }, {286},
         "txtSystemPassword"},
        {"system password", 6, [&] { typeInto(child(f, "txtSystemPassword"), "abcd"); }, {}, nullptr},
        {"both record rows over budget", 1,
         [&] {
             rec.Resolution = static_cast<std::uint8_t>(tight);
             for (int c = 0; c < 16; ++c) {
                 rec.Channels[static_cast<std::size_t>(c)].Fps[rec.Resolution] = kFrameRateCount - 1;
                 rec.Channels[static_cast<std::size_t>(c)].EventFps[rec.Resolution] = kFrameRateCount - 1;
             }
             rec.RecordChannel = 0;
             // The setup runs after the page was filled, so the changed records have to be shown
             // again before the command reads the page. The recording rates and the event rates
             // each exceed the budget, hence two messages.
             f->ShowRecordSetup();
         },
         {287, 287}, nullptr},
        {"event page", 2, [] {}, {}, nullptr},
        {"playback page", 3, [] {}, {}, nullptr},
        {"display page", 4, [] {}, {}, nullptr},
    };
    for (const Row& row : rows) {
        for (Command command : {Save, Read, Write}) {
            SCOPED_TRACE(std::string(row.what) + " command " + std::to_string(command));
            // Refills the boxes from the records, so bad text left by the previous command does
            // not carry over into this one.
            f->CtrlValueSetting();
            showPage(row.page);
            row.setUp();
            // The comma expression rebuilds the image first and then copies it, after the setup
            // but before the command.
            const ParameterImage before = (ModDownLoad::MakeParameterImage(run->state), run->state.Image);
            // Drops anything raised while the row was set up, so that only the command's own boxes
            // are compared.
            run->boxes.clear();
            reads = writes = 0;
            const char* action = command == Save ? "Menu_Save" : command == Read ? "Menu_UpLoad" : "Menu_DownLoad";
            f->actionNamed(action)->trigger();
            QApplication::processEvents();
            EXPECT_EQ(shown(), row.messages);
            const bool stopped = !row.messages.empty();
            bool asked = false;
            for (const auto& r : run->boxes.requests())
                asked = asked || r.kind == kSaveFileDialog;
            EXPECT_EQ(asked, command == Save && !stopped) << "the file dialog";
            EXPECT_EQ(reads, command == Read && !stopped ? 1 : 0);
            EXPECT_EQ(writes, command == Write && !stopped ? 1 : 0);
            if (row.focus) {
                EXPECT_EQ(QApplication::focusWidget(), child(f, row.focus));
            } else if (!stopped) {
                // A command that goes on has moved the focus to the first page button. A refusal
                // without a focus box, as for the record page, is left unchecked here.
                EXPECT_EQ(QApplication::focusWidget(), child(f, "Menu(0)"));
            }
            ModDownLoad::MakeParameterImage(run->state);
            if (row.page >= 2 && row.page <= 4) {
                EXPECT_EQ(run->state.Image, before) << "nothing to commit";
            }
            if (std::string(row.what) == "bad DNS and bad gateway") {
                EXPECT_EQ(run->state.Image, before) << "nothing stored";
            }
            if (std::string(row.what) == "system password") {
                // Account 0, whose name the list shows.
                EXPECT_EQ(imageBytes(kSlots + 10, 9), (std::vector<std::uint8_t>{'a', 'b', 'c', 'd', 0, 0, 0, 0, 0}));
            }
            if (std::string(row.what) == "emptied ports and addresses") {
                // An emptied port box is no error: the box shows the stored port again.
                EXPECT_EQ(child<QLineEdit>(f, "txtDNSPort1")->text(),
                          QString::number(ModPublicVariable::BytesToLong(net.DdnsPort)));
                EXPECT_EQ(child<QLineEdit>(f, "txtIPAddress")->text(), "192.168.1.200");
            }
        }
        // Put the boxes right for the next row.
        ModPublicVariable::SetNetworkDefault(run->state);
        ModPublicVariable::SetRecordDefault(run->state);
        run->state.Records.Record.RecordChannel = 0;
        f->CtrlValueSetting();
        showPage(0);
    }
}

// Typing an unknown name with a password and saving must not write that password into the account
// shown before. The save itself still goes through, which the file proves.
TEST_F(Accounts, NewNameWithAPasswordLeavesEveryAccountAsItWas) {
    start(8, 17);
    showPage(6);
    const auto before = imageBytes(kSlots, kSlotBytes * kUserSlots);
    typeName("BOB");
    typeInto(child(f, "txtSystemPassword"), "wxyz");
    const std::string path = vxtest::sandbox().root + "/bob.qm4";
    run->boxes.onPrompt([&](vx::dialogs::Request& r) {
        r.values.assign(1, QString::fromStdString(path));
        return vx::IDOK;
    });
    f->actionNamed("Menu_Save")->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(QFile::exists(QString::fromStdString(path)));
    EXPECT_EQ(imageBytes(kSlots, kSlotBytes * kUserSlots), before);
    // Add then takes the box's password for BOB.
    QTest::mouseClick(child<QPushButton>(f, "Btn_User_Add"), Qt::LeftButton);
    // The six default accounts take slots 0 to 5, so BOB lands in slot 6. Thirteen bytes cover the
    // ten-byte name and the first three password characters.
    const std::size_t bob = kSlots + kSlotBytes * 6;
    EXPECT_EQ(imageBytes(bob, 13), (std::vector<std::uint8_t>{'B', 'O', 'B', 0, 0, 0, 0, 0, 0, 0, 'w', 'x', 'y'}));
}

} // namespace
