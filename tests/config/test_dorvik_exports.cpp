// The configuration library bound by its export names, for what the live
// client never hands it: calls before a container, null and odd arguments,
// hostile lists and short blocks, the working copy under other spellings,
// failed copies, a call from another thread. What the container holds is
// read through its meta-object.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QWidget>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <unistd.h>

#include "platform/dynlib.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/winmsg.h"
#include "tests/config/dorvik_support.h"
#include "tests/support/msgbox_recorder.h"

using namespace dorviktest;

namespace {

struct Dorvik {
    CreateConfigDlgFn create = nullptr;
    ShowConfigDlgFn show = nullptr;
    LoadConfigFn load = nullptr;
    SaveConfigFn save = nullptr;
    LoadSystemLogFn systemLog = nullptr;
    OnCloseConfigDlgFn closePage = nullptr;
    ReleaseConfigDlgFn release = nullptr;

    Dorvik() {
        UseRealLibrary();
        vx::HMODULE lib = vx::LoadLibrary("Dorvik.dll");
        EXPECT_NE(lib, nullptr) << vx::LastLibraryError();
        create = bind<CreateConfigDlgFn>(lib, "CreateConfigDlg");
        show = bind<ShowConfigDlgFn>(lib, "ShowConfigDlg");
        load = bind<LoadConfigFn>(lib, "LoadConfig");
        save = bind<SaveConfigFn>(lib, "SaveConfig");
        systemLog = bind<LoadSystemLogFn>(lib, "LoadSystemLog");
        closePage = bind<OnCloseConfigDlgFn>(lib, "OnCloseConfigDlg");
        release = bind<ReleaseConfigDlgFn>(lib, "ReleaseConfigDlg");
    }
    template <class Fn>
    static Fn bind(vx::HMODULE lib, const char* name) {
        void* f = lib ? vx::GetProcAddress(lib, name) : nullptr;
        EXPECT_NE(f, nullptr) << name;
        return reinterpret_cast<Fn>(f);
    }
    // The file with no lists or blocks handed in.
    int Load(const std::string& path) const {
        return load(path.c_str(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                    0, 0, 0);
    }
};

std::string Folder() { return vxtest::sandbox().programDir + "/"; }

} // namespace

// Before a container every export but CreateConfigDlg answers 0, and
// CreateConfigDlg without a parent or a folder makes none. The first
// container stays: a second call with another parent and folder only moves
// it. Release hides it, and the next Show brings it back with its working
// copy.
TEST(DorvikExports, OneContainerThatOnlyMovesAndComesBack) {
    Dorvik d;
    vxtest::DialogRecorder dialogs;
    const int pos[2] = {5, 6};
    EXPECT_EQ(d.show(5), 0);
    EXPECT_EQ(d.Load(Folder() + "none.ini"), 0);
    EXPECT_EQ(d.save((Folder() + "out.ini").c_str()), 0);
    EXPECT_EQ(d.systemLog(1), 0);
    EXPECT_EQ(d.closePage(), 0);
    EXPECT_EQ(d.release(), 0);
    auto* firstParent = new QWidget;
    QWidget& first = *firstParent;
    QWidget second;
    EXPECT_EQ(d.create(nullptr, pos, Folder().c_str()), 0);
    EXPECT_EQ(d.create(&first, pos, nullptr), 0);
    EXPECT_EQ(Container(&first), nullptr);
    EXPECT_TRUE(dialogs.requests().empty());

    // The folder without its separator gets one.
    ASSERT_EQ(d.create(&first, pos, vxtest::sandbox().programDir.c_str()), 1);
    QWidget* c = Container(&first);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->geometry(), QRect(5, 6, DORVIK_CONTAINER_WIDTH, DORVIK_CONTAINER_HEIGHT));
    EXPECT_EQ(Held<QString>(c, "baseFolder"), QString::fromStdString(Folder()));
    const int pos2[2] = {30, 40};
    const std::string other = vxtest::sandbox().root + "/other/";
    ASSERT_EQ(d.create(&second, pos2, other.c_str()), 1);
    EXPECT_EQ(Container(&second), nullptr);
    EXPECT_EQ(c->parentWidget(), &first);
    EXPECT_EQ(c->geometry(), QRect(30, 40, DORVIK_CONTAINER_WIDTH, DORVIK_CONTAINER_HEIGHT));
    EXPECT_EQ(Held<QString>(c, "baseFolder"), QString::fromStdString(Folder()));
    EXPECT_EQ(d.create(&second, nullptr, other.c_str()), 1) << "a null position reads as (0, 0)";
    EXPECT_EQ(c->pos(), QPoint(0, 0));

    const std::string file = Generate("in/setup.ini", {"recorder"});
    ASSERT_EQ(d.Load(file), 1);
    first.show();
    EXPECT_EQ(d.show(5), 1);
    EXPECT_TRUE(c->isVisible());
    EXPECT_EQ(d.release(), 1);
    EXPECT_FALSE(c->isVisible());
    EXPECT_EQ(d.show(5), 1);
    EXPECT_TRUE(c->isVisible());
    EXPECT_EQ(d.show(0), 1);
    EXPECT_FALSE(c->isVisible());
    ASSERT_EQ(d.save((Folder() + "out.ini").c_str()), 1);
    EXPECT_TRUE(SameBytes(Folder() + "out.ini", file));
    EXPECT_EQ(d.closePage(), 1) << "no page open: nothing to close";

    // A parent that goes takes the container with it: no container again.
    delete firstParent;
    EXPECT_EQ(d.show(5), 0);
    EXPECT_EQ(d.save((Folder() + "out.ini").c_str()), 0);
}

// The lists as the host hands them in: null lists give the library's own,
// a count of 0 stays empty, counts out of range and short lists are read
// only as far as they go, a null slot is an empty entry. Each list sits in
// a heap block of exactly its length, so a read past it is caught.
TEST(DorvikExports, ListsAndBlocksAreReadOnlyAsFarAsTheyGo) {
    Dorvik d;
    QWidget host;
    ASSERT_EQ(d.create(&host, nullptr, Folder().c_str()), 1);
    QWidget* c = Container(&host);
    const std::string file = Generate("in/setup.ini", {"recorder"});

    const ChoiceList* none[5] = {};
    ASSERT_EQ(d.load(file.c_str(), nullptr, 0, nullptr, 0, none[0], 400, none[1], 400, none[2], 400, none[3], 400,
                     none[4], 400, 0, 0, 0), 1);
    EXPECT_EQ(Held<QStringList>(c, "choiceList", 0), QStringList{"NONE"});
    EXPECT_EQ(Held<QStringList>(c, "choiceList", 1), QStringList{"ENGLISH"});
    const QStringList zones = Held<QStringList>(c, "choiceList", 2);
    ASSERT_EQ(zones.size(), 75);
    EXPECT_EQ(zones.front(), "GMT-12:00 International Date Line West");
    EXPECT_EQ(zones[18], "GMT-03:30 Newfoundland");
    EXPECT_EQ(zones[25], "GMT-00:00 Greenwich Mean Time :Dublin, Edinbrugh, Lisbon, London");
    EXPECT_EQ(zones.back(), "GMT+13:00 Nuku'alofa");
    const QStringList ptz = Held<QStringList>(c, "choiceList", 3);
    ASSERT_EQ(ptz.size(), 17);
    EXPECT_EQ(ptz.mid(0, 9), (QStringList{"None", "Pelco-D", "Pelco-P", "NVCC-Z42N", "CyberDome(KALATEL)", "Samsung",
                                          "Samsung Techwin", "Sungjin", "Dongyang"}));
    EXPECT_EQ(ptz.mid(10), (QStringList{"DS120", "Fastraxll", "Sensormatic", "PIH-7600", "Eyeview Dome", "ERNA Tech",
                                        "DY-255RXB"}));
    EXPECT_EQ(Held<QStringList>(c, "choiceList", 4), QStringList{"NONE"});

    static const char* const kTexts[] = {"t0", "t1", "t2", "t3", "t4"};
    struct Row {
        const char* what;
        int count;
        int length;          // bytes handed in (and allocated)
        int nullSlot;        // -1: none
        QStringList expected;
    };
    const int kSlots = DORVIK_CHOICE_ENTRIES;
    const int whole = int(sizeof(ChoiceList));
    const int three = int(offsetof(ChoiceList, entries) + 3 * sizeof(const char*));
    QStringList full;
    for (int i = 0; i < kSlots; ++i)
        full << QString::fromLatin1(kTexts[i % 5]);
    const Row rows[] = {
        {"count 0", 0, whole, -1, {}},
        {"count -1", -1, whole, -1, {}},
        {"count 100", 100, whole, -1, full},
        {"count 200", 200, whole, -1, full},
        {"five in a length of three slots", 5, three, -1, {"t0", "t1", "t2"}},
        {"a length without the count", 5, 2, -1, {}},
        {"a null slot", 3, whole, 1, {"t0", "", "t2"}},
        {"length 0: the library's own", 3, 0, -1, {"ENGLISH"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::size_t bytes = std::size_t(std::max(r.length, 1));
        std::unique_ptr<char[]> block(new char[bytes]);
        std::memset(block.get(), 0, bytes);
        if (r.length >= 4)
            std::memcpy(block.get() + offsetof(ChoiceList, count), &r.count, sizeof r.count);
        for (int i = 0; i < kSlots; ++i) {
            const std::size_t at = offsetof(ChoiceList, entries) + std::size_t(i) * sizeof(const char*);
            if (at + sizeof(const char*) > bytes)
                break;
            const char* text = i == r.nullSlot ? nullptr : kTexts[i % 5];
            std::memcpy(block.get() + at, &text, sizeof text);
        }
        const auto* list = reinterpret_cast<const ChoiceList*>(block.get());
        ASSERT_EQ(d.load(file.c_str(), nullptr, 0, nullptr, 0, nullptr, 0, list, r.length, nullptr, 0, nullptr, 0,
                         nullptr, 0, 0, 0, 0), 1);
        EXPECT_EQ(Held<QStringList>(c, "choiceList", 1), r.expected);
    }

    // Blocks: a 100-byte disk block leaves 100 to 207 zero; 104 aux bytes
    // keep 100.
    std::unique_ptr<std::uint8_t[]> disk(new std::uint8_t[100]), aux(new std::uint8_t[104]);
    std::memset(disk.get(), 0xAB, 100);
    std::memset(aux.get(), 0xCD, 104);
    ASSERT_EQ(d.load(file.c_str(), reinterpret_cast<const AuxInfoBlock*>(aux.get()), 104,
                     reinterpret_cast<const DiskInfoBlock*>(disk.get()), 100, nullptr, 0, nullptr, 0, nullptr, 0,
                     nullptr, 0, nullptr, 0, 0, 0, 3), 1);
    const QByteArray held = Held<QByteArray>(c, "diskBlock");
    ASSERT_EQ(held.size(), DORVIK_DISK_BLOCK_SIZE);
    EXPECT_EQ(held.left(100), QByteArray(100, char(0xAB)));
    EXPECT_EQ(held.mid(100), QByteArray(DORVIK_DISK_BLOCK_SIZE - 100, 0));
    EXPECT_EQ(Held<QByteArray>(c, "auxBlock"), QByteArray(DORVIK_AUX_BLOCK_KEPT, char(0xCD)));
    EXPECT_EQ(Held<int>(c, "model"), 3);
    ASSERT_EQ(d.load(file.c_str(), nullptr, 104, nullptr, 208, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                     nullptr, 0, 0, 0, 0), 1);
    EXPECT_EQ(Held<QByteArray>(c, "diskBlock"), QByteArray(DORVIK_DISK_BLOCK_SIZE, 0)) << "a null block is zero";
}

// The common sections: the CPU flag and the byte order it switches, the
// video standard, camera types kept to their low byte, the channel texts,
// picture paths in the native form.
TEST(DorvikExports, CommonSectionsOfTheFile) {
    Dorvik d;
    QWidget host;
    ASSERT_EQ(d.create(&host, nullptr, Folder().c_str()), 1);
    QWidget* c = Container(&host);
    struct Row {
        const char* cputype;   // null: no key
        int flag;
        int order[3];          // of 3328, 13, 70000
    };
    const Row rows[] = {{"1", 1, {13, 3328, 0x7011}}, {"0", 0, {3328, 13, 4464}}, {nullptr, 0, {3328, 13, 4464}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.cputype ? r.cputype : "absent");
        std::vector<std::string> args = {"recorder", "--video-format", "2"};
        if (r.cputype)
            args.insert(args.end(), {"--cputype", r.cputype});
        const std::string file = Generate("in/cpu.ini", args);
        ASSERT_EQ(d.Load(file), 1);
        EXPECT_EQ(Held<int>(c, "cpuFlag"), r.flag);
        const int in[3] = {3328, 13, 70000};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Held<int>(c, "dvrOrder16", in[i]), r.order[i]) << in[i];
    }
    const std::string file = vxtest::writeFile(
        "in/types.ini", "[SYSINFO]\r\nmaxChan=4\r\nmaxAudio=0\r\nversion=3.12\r\n[GENERAL]\r\nvideoFormat=2\r\n"
                        "[CAMARAGRID]\r\ncameraType0=258\r\ncameraType1=-1\r\n[CAMERA_IMG]\r\n"
                        "ImagePath0=C:\\VTX\\BACKUP\\Config\\Shop\\cam0.bmp\r\n");
    ASSERT_EQ(d.Load(file), 1);
    EXPECT_EQ(Held<int>(c, "cameraType", 0), 2);
    EXPECT_EQ(Held<int>(c, "cameraType", 1), 255);
    EXPECT_EQ(Held<int>(c, "maxChan"), 4);
    const QStringList texts = {Held<QString>(c, "systemText", 0), Held<QString>(c, "systemText", 3),
                               Held<QString>(c, "systemText", 4), Held<QString>(c, "systemText", 5)};
    EXPECT_EQ(texts, (QStringList{"3.12", "PAL", "VIDEO 4CH", "AUDIO 0CH"}));
    EXPECT_EQ(Held<QString>(c, "imagePath", 0),
              QString::fromStdString(vx::paths::toNative("C:\\VTX\\BACKUP\\Config\\Shop\\cam0.bmp")));
    EXPECT_EQ(Held<QString>(c, "imagePath", 1), QString());
}

// SaveConfig of the working copy itself writes maxChan, and the quality
// table only when its first code is not 0: with qualityTable0 = 0 the file
// gains SYSINFO maxChan and nothing else. Another path gets the working
// copy byte for byte.
TEST(DorvikExports, SavingTheWorkingCopyAddsOnlyMaxChan) {
    Dorvik d;
    QWidget host;
    ASSERT_EQ(d.create(&host, nullptr, Folder().c_str()), 1);
    const std::string temp = Folder() + "TEMP.ini";
    struct Row {
        std::string quality;
        bool table;   // QUALITY_TABLE written back
    };
    for (const Row& r : {Row{"0,2,4,6", false}, Row{"5,6,7,8", true}}) {
        SCOPED_TRACE(r.quality);
        const std::string file = Generate("in/setup.ini", {"recorder", "--no-maxchan", "--quality", r.quality,
                                                           "--channels", "3"});
        ASSERT_EQ(d.Load(file), 1);
        auto before = IniValues(temp);
        ASSERT_EQ(d.save(temp.c_str()), 1);
        auto after = IniValues(temp);
        EXPECT_EQ(after["SYSINFO/maxChan"], "0");
        after.erase("SYSINFO/maxChan");
        EXPECT_EQ(after, before) << "nothing else changed";
        ASSERT_EQ(d.save((Folder() + "copy.ini").c_str()), 1);
        EXPECT_TRUE(SameBytes(Folder() + "copy.ini", temp));
    }
}

// The working copy under other spellings and through a link is the same
// file: loading it copies nothing. A file that cannot be read leaves no
// working copy to save, so an older UPLOAD.ini stays; a target that cannot
// be replaced keeps its old bytes.
TEST(DorvikExports, TheWorkingCopySurvives) {
    Dorvik d;
    QWidget host;
    ASSERT_EQ(d.create(&host, nullptr, Folder().c_str()), 1);
    const std::string temp = Folder() + "TEMP.ini";
    const std::string file = Generate("in/setup.ini", {"recorder"});
    ASSERT_EQ(d.Load(file), 1);
    EXPECT_EQ(ModeOf(temp), 0600u) << "it holds passwords in the clear";
    ASSERT_EQ(::chmod(temp.c_str(), 0600), 0);
    vx::WritePrivateProfileString("GENERAL", "edited", "1", temp.c_str());   // as a page's SAVE does
    const std::string sha = Sha256(temp);
    fs::create_symlink(temp, vxtest::sandbox().root + "/link.ini");
    for (const std::string& spelling : {vxtest::sandbox().programDir + "//TEMP.ini",
                                        vxtest::sandbox().programDir + "/./TEMP.ini",
                                        vxtest::sandbox().root + "/link.ini"}) {
        SCOPED_TRACE(spelling);
        EXPECT_EQ(d.Load(spelling), 1);
        EXPECT_EQ(Sha256(temp), sha);
    }

    const std::string upload = vxtest::writeFile("prog/UPLOAD.ini", "[OLD]\r\nk=1\r\n");
    EXPECT_EQ(d.Load(Folder() + "missing.ini"), 0);
    EXPECT_EQ(d.save(upload.c_str()), 0);
    EXPECT_EQ(vxtest::readFile(upload), "[OLD]\r\nk=1\r\n");
    EXPECT_EQ(d.save(temp.c_str()), 0);
    EXPECT_EQ(Sha256(temp), sha) << "the old working copy is not written either";

    ASSERT_EQ(d.Load(file), 1);
    const std::string locked = vxtest::sandbox().root + "/locked";
    const std::string old = vxtest::writeFile("locked/old.ini", "old");
    ::chmod(locked.c_str(), 0555);
    if (::access(locked.c_str(), W_OK) != 0) {   // where permissions bind this user
        EXPECT_EQ(d.save(old.c_str()), 0);
        EXPECT_EQ(vxtest::readFile(old), "old");
    }
    ::chmod(locked.c_str(), 0755);
    // No temporary file can be made beside a name this long.
    const std::string longName = vxtest::writeFile("locked/" + std::string(250, 'n') + ".ini", "old");
    EXPECT_EQ(d.save(longName.c_str()), 0);
    EXPECT_EQ(vxtest::readFile(longName), "old");
    EXPECT_EQ(d.save(nullptr), 0);
    EXPECT_EQ(d.load(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, 0,
                     0, 0), 0);
}

// "system log" with no client window anywhere posts nothing: a window of
// another title hears nothing, and no box or page opens. The camera page
// registers itself, and OnCloseConfigDlg closes it as its CLOSE would.
TEST(DorvikExports, SystemLogWithoutAClientAndTheOpenPage) {
    Dorvik d;
    vxtest::DialogRecorder dialogs;
    int heard = 0;
    vx::TitledWindow bystander("VELK_PRO_3", [&](vx::UINT, vx::WPARAM, vx::LPARAM) -> vx::LRESULT {
        ++heard;
        return 0;
    });
    QWidget host;
    host.resize(720, 420);
    ASSERT_EQ(d.create(&host, nullptr, Folder().c_str()), 1);
    ASSERT_EQ(d.Load(Generate("in/setup.ini", {"recorder"})), 1);
    ASSERT_EQ(d.show(5), 1);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QWidget* c = Container(&host);
    Click(c->findChild<QWidget*>(QStringLiteral("1555")));
    QTest::qWait(200);
    EXPECT_EQ(heard, 0);
    EXPECT_TRUE(dialogs.requests().empty());

    int closed = 0;
    dialogs.onPrompt([&](vx::dialogs::Request& r) {
        if (r.kind == vx::dialogs::kDialog && r.text == "202") {
            closed = d.closePage();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "202" && w->isVisible())
                    ++closed;   // still open
        }
        return vx::IDCANCEL;
    });
    Click(c->findChild<QWidget*>(QStringLiteral("1548")));
    EXPECT_EQ(closed, 1) << "closed by OnCloseConfigDlg";
    ASSERT_EQ(dialogs.requests().size(), 1u);
    EXPECT_EQ(dialogs.requests()[0].caption, "CAMERA SETUP");
    EXPECT_EQ(d.closePage(), 1) << "nothing registered any more";
}

// From a thread of its own a host's call is carried to the UI thread: under
// fatal Qt warnings it loads as from the UI thread.
TEST(DorvikExports, ACallFromAnotherThreadLoadsAsFromTheUiThread) {
    setenv("QT_FATAL_WARNINGS", "1", 1);
    Dorvik d;
    QWidget host;
    ASSERT_EQ(d.create(&host, nullptr, Folder().c_str()), 1);
    QWidget* c = Container(&host);
    const std::string file = Generate("in/setup.ini", {"recorder", "--cputype", "1"});
    std::atomic<int> result{-1}, shown{-1};
    std::thread worker([&] {
        result = d.Load(file);
        shown = d.show(5);
    });
    while (shown.load() < 0)
        QTest::qWait(5);
    worker.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(shown.load(), 1);
    EXPECT_EQ(Held<int>(c, "cpuFlag"), 1);
    EXPECT_EQ(Held<QStringList>(c, "choiceList", 0), QStringList{"NONE"});
    EXPECT_TRUE(SameBytes(Folder() + "TEMP.ini", file));
}

// The library's export table holds the seven names and nothing else.
TEST(DorvikExports, OnlyTheSevenAreExported) {
    FILE* p = popen(("nm -D --defined-only " + sitetest::quoted(vxtest::buildProgramDir() + "/libDorvik.so")).c_str(),
                    "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        std::istringstream in(line);
        std::string addr, kind, name;
        if (in >> addr >> kind >> name)
            names.push_back(name);
    }
    pclose(p);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"CreateConfigDlg", "LoadConfig", "LoadSystemLog", "OnCloseConfigDlg",
                                               "ReleaseConfigDlg", "SaveConfig", "ShowConfigDlg"}));
}
