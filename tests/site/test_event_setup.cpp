/*
 * Checks how ReadEventSetup turns EventSetup.ini into recorder entries, a popup hold flag and a
 * list of sound names. The tests write the file into the sandbox's program folder, read it back
 * and compare the fields. One test leaves the file out to see the defaults, and another lets a
 * Python script supply both a random file and the expected result, compared as text through dump.
 * The rest cover the limits: sound counts, cameras, event kinds, dwell and sound numbers outside
 * their ranges, and file names that contain a path.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "site/event_setup.h"
#include "tests/site/python_run.h"
#include "tests/support/sandbox.h"

namespace {

std::string iniPath() { return vxtest::sandbox().programDir + "/EventSetup.ini"; }

// The tables in the lines the generator prints.
std::string dump(const EventSetup& s) {
    // The result is compared with the script's output as one string, so field order, tabs and line
    // ends here must change together with event_setup_gen.py.
    std::ostringstream o;
    for (int n = 0; n < EventSetup::kEntryCount; ++n) {
        const EventEntry& e = s.entries[n];
        o << "entry\t" << n << '\t' << e.recorderName << '\t' << e.camera << '\t' << e.eventKind << '\t'
          << e.dwellIndex << '\t' << e.soundNumber << '\n';
    }
    o << "hold\t" << s.popupHold << '\n';
    // at() throws if soundCount is larger than the list, so a mismatch of the two ends the test
    // instead of reading past the end.
    for (int k = 0; k < s.soundCount; ++k)
        o << "sound\t" << k << '\t' << s.soundNames.at(k) << '\n';
    return o.str();
}

// The spelling is part of the expected result; these texts are compared exactly.
const std::vector<std::string> kDefaultNames{"Warring1", "Warring2", "Warring3",
                                             "Warring4", "Warring5", "Warring6"};

} // namespace

TEST(EventSetup, MissingFileGivesEmptyEntriesAndTheDefaultSounds) {
    EventSetup s = ReadEventSetup(iniPath());
    for (const EventEntry& e : s.entries) {
        EXPECT_EQ(e.recorderName, "");
        EXPECT_EQ(e.camera, 0);
        EXPECT_EQ(e.eventKind, 0);
        EXPECT_EQ(e.dwellIndex, 0);
        EXPECT_EQ(e.soundNumber, 0);
    }
    EXPECT_EQ(s.popupHold, 0);
    EXPECT_EQ(s.soundCount, 6);
    EXPECT_EQ(s.soundNames, kDefaultNames);
}

TEST(EventSetup, SoundCountDecidesTheNames) {
    // With a count of 0 the index lines are ignored and the default names stay.
    vxtest::writeFile(iniPath(), "[Sound]\r\nCount=0\r\nindex0=a.wav\r\nindex1=b.wav\r\n");
    EventSetup s = ReadEventSetup(iniPath());
    EXPECT_EQ(s.soundNames, kDefaultNames);

    // Eight names are announced and six given. The last two must come back empty, not filled from
    // the defaults.
    std::string text = "[Sound]\r\nCount=8\r\n";
    for (int k = 0; k < 6; ++k)
        text += "index" + std::to_string(k) + "=s" + std::to_string(k) + ".wav\r\n";
    vxtest::writeFile(iniPath(), text);
    s = ReadEventSetup(iniPath());
    ASSERT_EQ(s.soundCount, 8);
    EXPECT_EQ(s.soundNames,
              (std::vector<std::string>{"s0.wav", "s1.wav", "s2.wav", "s3.wav", "s4.wav", "s5.wav", "", ""}));

    // The count is held to 99, so index98 is the last name read and index99 is dropped.
    vxtest::writeFile(iniPath(), "[Sound]\r\nCount=150\r\nindex98=last.wav\r\nindex99=beyond.wav\r\n");
    s = ReadEventSetup(iniPath());
    ASSERT_EQ(s.soundCount, 99);
    // Has to hold before soundNames[98] is touched below.
    ASSERT_EQ(s.soundNames.size(), 99u);
    EXPECT_EQ(s.soundNames[98], "last.wav");
}

TEST(EventSetup, RandomFileReadsAsConfigparserReadsIt) {
    // Fixed seeds make a failing file reproducible.
    for (int seed : {1, 2, 3}) {
        std::string expected = sitetest::runPython("event_setup_gen.py", {iniPath(), std::to_string(seed)});
        // Stops here if the script printed nothing, for then there is no result to compare with.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(dump(ReadEventSetup(iniPath())), expected) << "seed " << seed;
    }
}

TEST(EventSetup, ValuesOutsideTheirTablesAreNotTaken) {
    vxtest::writeFile(iniPath(),
                      "[Event]\r\n"
                      "DVR0=Gate\r\nCamera0=16\r\nEvent0=2\r\nDwell0=3\r\nSound0=1\r\n"
                      "DVR1=Gate\r\nCamera1=-1\r\nEvent1=3\r\n"
                      "DVR2=Gate\r\nCamera2=4\r\nEvent2=4\r\n"
                      "DVR3=Gate\r\nCamera3=7abc\r\nEvent3=1\r\nDwell3=9\r\nSound3=7\r\n"
                      "DVR4=Gate\r\nCamera4=15\r\nEvent4=3\r\nDwell4=-2\r\nSound4=8\r\n"
                      "Sound5=-1\r\nSound6=5\r\nSound7=99\r\n"
                      "Hold=yes\r\n"
                      "[Sound]\r\nCount=8\r\n"
                      "index0=ok.wav\r\nindex1=../../etc/passwd\r\nindex2=sub/x.wav\r\n"
                      "index3=..\r\nindex4=c:x.wav\r\nindex5=sub\\x.wav\r\nindex6=\r\nindex7=fine name.wav\r\n");
    EventSetup s = ReadEventSetup(iniPath());
    struct Want {
        int camera, kind, dwell, sound;
    };
    // Row n belongs to entry n. The highest values taken are camera 15 and kind 3; one more
    // switches the entry off, which clears camera and kind but leaves dwell and sound, as row 0
    // shows with 3 and 1. A dwell outside 0 to 6 is moved to the nearer end (9 becomes 6, -2
    // becomes 0), whereas a sound number out of range becomes 0.
    const Want want[] = {
        {0, 0, 3, 1},   // camera 16: entry off
        {0, 0, 0, 0},   // camera -1: entry off
        {0, 0, 0, 0},   // kind 4: entry off
        {7, 1, 6, 7},   // atoi camera, dwell held to 6, sound 7 of 8 names
        {15, 3, 0, 0},  // dwell held to 0, sound 8 names nothing
        {0, 0, 0, 0},   // sound -1
        {0, 0, 0, 5},   // sound 5 is a fixed wave
        {0, 0, 0, 0},   // sound 99
    };
    for (int n = 0; n < 8; ++n) {
        const EventEntry& e = s.entries[n];
        EXPECT_EQ(e.camera, want[n].camera) << n;
        EXPECT_EQ(e.eventKind, want[n].kind) << n;
        EXPECT_EQ(e.dwellIndex, want[n].dwell) << n;
        EXPECT_EQ(e.soundNumber, want[n].sound) << n;
    }
    // The recorder name also survives when camera and kind are cleared.
    EXPECT_EQ(s.entries[0].recorderName, "Gate");
    // Hold=yes counts as set although it is not a number.
    EXPECT_EQ(s.popupHold, 1);
    // Names with a slash, backslash, colon or ".." are blanked but keep their place, so the name
    // of index7 stays at position 7. A blank inside a name is allowed.
    EXPECT_EQ(s.soundNames,
              (std::vector<std::string>{"ok.wav", "", "", "", "", "", "", "fine name.wav"}));

    // Blanks around the 0 do not turn it into a set flag.
    for (const char* hold : {"0", " 0 "}) {
        vxtest::writeFile(iniPath(), std::string("[Event]\r\nHold=") + hold + "\r\n");
        EXPECT_EQ(ReadEventSetup(iniPath()).popupHold, 0) << hold;
    }
    vxtest::writeFile(iniPath(), "[Event]\r\nHold=1\r\n");
    EXPECT_EQ(ReadEventSetup(iniPath()).popupHold, 1);
}
