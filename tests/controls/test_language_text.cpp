/*
 * Checks the lookup of texts by key in a language file: the parsing, the cut of long texts, the
 * fall back to the key, edits of the file and use by many threads. Most tests write a small
 * Script.txt into the sandbox and point a LanguageText at it. The last one instead reads the real
 * file line by line and compares each line with what the lookup returns.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "controls/language_text.h"
#include "tests/support/sandbox.h"

using vx::LanguageText;

namespace {

// True when s is well-formed UTF-8.
bool validUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the number of bytes to follow: 0xC3 >> 5 is 6, so one; 0xE6 >> 4 is
        // 0xE, so two; 0xF0 >> 3 is 0x1E, so three. A continuation byte such as 0xA9 fits none of
        // these and is refused as a start.
        int more = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        // A character needs more + 1 bytes. A lone 0xC3 at the end leaves 1 byte, and 1 <= 1
        // refuses it before the loop below could read past the end.
        if (more < 0 || s.size() - i <= static_cast<std::size_t>(more))
            return false;
        for (int k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += 1 + more;
    }
    return true;
}

std::string repeat(const std::string& piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += piece;
    return s;
}

} // namespace

TEST(LanguageText, LookupTable) {
    // Longer than the 259 bytes a text is cut to, to show that this limit does not touch keys.
    const std::string longKey = repeat("K", 300);
    // The same key stands in another section first, so a lookup that ignored sections would return
    // the wrong text. Quotes are there to keep outer blanks, which are trimmed otherwise.
    const std::string path = vxtest::writeFile("prog/Script.txt",
        "[Other]\nNOTIFY=Wrong section\n"
        "[Orvanta]\n"
        "NOTIFY=Notify\n"
        "EXIT_QUESTION = Do you want to exit? \n"
        "QUOTED=\"  Padded  \"\n"
        "EMPTY=\n"
        "ASCII300=" + repeat("a", 300) + "\n"
        "TWO_BYTE=" + repeat("\xC3\xA9", 150) + "\n"     // é
        "THREE_BYTE=" + repeat("\xE6\x97\xA5", 100) + "\n" // 日
        "FOUR_BYTE=" + repeat("\xF0\x9F\x93\xB7", 75) + "\n"
        "EXACT=" + repeat("b", 259) + "\n" +
        longKey + "=Long key\n");
    LanguageText lang;
    ASSERT_TRUE(lang.SetPath(path));

    struct Case { std::string key; std::string text; };
    // Texts are cut to 259 bytes, but only between characters. Two-byte characters fit 129 times
    // (258 bytes), three-byte ones 86 times (258) and four-byte ones 64 times (256, as one more
    // would need 260). The key with a zero byte has an explicit length of 8; it must not be taken
    // for NOTIFY and comes back whole.
    const std::vector<Case> cases = {
        {"NOTIFY", "Notify"},
        {"notify", "Notify"},                       // keys match without regard to case
        {"EXIT_QUESTION", "Do you want to exit?"},  // blanks trimmed
        {"QUOTED", "  Padded  "},
        {"EMPTY", "EMPTY"},                         // empty text: the key itself
        {"MISSING_KEY", "MISSING_KEY"},
        {"", ""},
        {std::string("NOTIFY\0X", 8), std::string("NOTIFY\0X", 8)},
        {"ASCII300", repeat("a", 259)},
        {"TWO_BYTE", repeat("\xC3\xA9", 129)},      // 258 bytes: no half character
        {"THREE_BYTE", repeat("\xE6\x97\xA5", 86)},
        {"FOUR_BYTE", repeat("\xF0\x9F\x93\xB7", 64)},
        {"EXACT", repeat("b", 259)},
        {longKey, "Long key"},
        {longKey + "X", longKey + "X"},             // a long missing key comes back whole
    };
    for (const auto& c : cases) {
        std::string got = lang.GetText(c.key);
        EXPECT_EQ(got, c.text) << "key " << c.key.substr(0, 20);
        EXPECT_TRUE(validUtf8(got)) << c.key;
    }
    // The same cut seen as characters: 258 bytes become 129 characters.
    EXPECT_EQ(lang.GetQText("TWO_BYTE"), QString(129, QChar(0xE9)));
}

// A path that was never set and a path to a file that does not exist end the same way, with the
// key as the text.
TEST(LanguageText, WithoutAFileEveryKeyIsItself) {
    LanguageText unset;
    EXPECT_EQ(unset.GetText("NOTIFY"), "NOTIFY");
    LanguageText missing;
    missing.SetPath(vxtest::sandbox().root + "/nowhere/Script.txt");
    EXPECT_EQ(missing.GetText("NOTIFY"), "NOTIFY");
    EXPECT_EQ(missing.GetQText("EXIT"), QString("EXIT"));
}

TEST(LanguageText, AnEditedFileCountsAtTheNextLookup) {
    const std::string path = vxtest::writeFile("prog/Script.txt", "[Orvanta]\nNOTIFY=Notify\n");
    LanguageText lang;
    lang.SetPath(path);
    EXPECT_EQ(lang.GetText("NOTIFY"), "Notify");
    // The object is not told about the new content; SetPath is not called again.
    vxtest::writeFile("prog/Script.txt", "[Orvanta]\nNOTIFY=Hinweis\nEXIT=Ende\n");
    EXPECT_EQ(lang.GetText("NOTIFY"), "Hinweis");
    EXPECT_EQ(lang.GetText("EXIT"), "Ende");
}

// Eleven results are held at once, and each must still have its own text after the last lookup.
TEST(LanguageText, ResultsStayValidWhateverFollows) {
    std::string file = "[Orvanta]\n";
    for (int i = 0; i < 11; ++i)
        file += "KEY_" + std::to_string(i) + "=Text " + std::to_string(i) + "\n";
    LanguageText lang;
    lang.SetPath(vxtest::writeFile("prog/Script.txt", file));
    std::vector<std::string> held;
    for (int i = 0; i < 11; ++i)
        held.push_back(lang.GetText("KEY_" + std::to_string(i)));
    // Taken only after the last push_back, since a growing vector moves its strings and short ones
    // keep their characters inside the object.
    const char* first = held[0].c_str();
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(held[i], "Text " + std::to_string(i));
    EXPECT_STREQ(first, "Text 0") << "the eleventh lookup must not overwrite the first";
}

TEST(LanguageText, ConcurrentLookupsEachGetTheirOwnText) {
    constexpr int kThreads = 16;
    constexpr int kRounds = 1500;
    std::string file = "[Orvanta]\n";
    for (int t = 0; t < kThreads; ++t)
        file += "KEY_" + std::to_string(t) + "=Text of thread " + std::to_string(t) + "\n";
    const std::string path = vxtest::writeFile("prog/Script.txt", file);
    LanguageText lang;
    lang.SetPath(path);

    // Each thread counts in its own element, so no lock is needed; the counts are read after all
    // threads are joined.
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            const std::string key = "KEY_" + std::to_string(t);
            const std::string want = "Text of thread " + std::to_string(t);
            for (int i = 0; i < kRounds; ++i) {
                if (lang.GetText(key) != want)
                    ++wrong[t];
                // Thread 0 sets the path again 15 times in its 1500 rounds, always to the same
                // file, so the expected texts never change.
                if (t == 0 && i % 100 == 0)
                    lang.SetPath(path);   // the path may be set while others read
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

// The language file we ship: well formed, and every text fits where it goes.
TEST(LanguageText, ShippedEnglishFile) {
    // Has to come first, as the lookup and the direct read below both need the file at
    // DefaultPath().
    vxtest::linkFromBuild("Script.txt");
    LanguageText lang;
    lang.SetPath(LanguageText::DefaultPath());

    std::ifstream in(LanguageText::DefaultPath(), std::ios::binary);
    ASSERT_TRUE(in) << LanguageText::DefaultPath();
    std::string line, section;
    std::set<std::string> keys;
    while (std::getline(in, line)) {
        // Lines may end in CR LF; getline removes only the LF.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            section = line;
            continue;
        }
        // Also fails for a key that stands before the first section line, where section is still
        // empty.
        EXPECT_EQ(section, "[Orvanta]") << line;
        auto eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        std::string key = line.substr(0, eq), text = line.substr(eq + 1);
        EXPECT_EQ(key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"), std::string::npos) << key;
        // insert reports false for a key already in the set, which finds keys defined twice.
        EXPECT_TRUE(keys.insert(key).second) << "twice: " << key;
        EXPECT_FALSE(text.empty()) << key;
        EXPECT_LE(text.size(), LanguageText::kMaxText) << key;
        EXPECT_TRUE(validUtf8(text)) << key;
        // The text is taken from the line untrimmed, so this also fails for outer blanks or quotes
        // that the lookup would remove.
        EXPECT_EQ(lang.GetText(key), text) << key;
    }
    // The checks in the loop would all pass on a file without keys; this one would not.
    EXPECT_GT(keys.size(), 100u);

    // Keys the main window, the wall and the panels need.
    for (const char* key : {"EXIT_PROGRAM", "EXIT_QUESTION", "PLEASE_WAIT", "NO_AUDIO_DEVICE",
             "NOTIFY", "SYSTEM_FONT", "PRESET", "RECORD", "LIVE_AUDIO", "MINIMIZE", "EXIT",
             "FULL_SCREEN", "ADJUST_CONTROL", "ALARM_CONTROL", "AUDIO_CONTROL", "CONNECT",
             "MINI_PLAYER", "SETUP", "SEARCH", "BACKUP", "CONFIG", "PRESET_TOUR", "PRESET_MOVE",
             "PRESET_SET", "ZOOM_IN", "ZOOM_OUT", "FOCUS_IN", "FOCUS_OUT", "OSD_SETUP",
             "USE_DIRECTX", "FREEZE", "SEQUENCING", "SEARCH_CONTROL", "PRINT_SAVE",
             "VIEW_SINGLE", "VIEW_MULTI", "MOTION", "SENSOR", "LOSS", "NONE", "EVENT", "CHANNEL",
             "CAMERA", "DVR_NAME", "CAMERA_NAME", "CAMERA_INPUT", "DATE_TIME",
             "INVALID_PRINT_INFO", "PRINT", "SAVE", "CANCEL", "HIDE", "FRAME_RATE", "BRIGHTNESS",
             "CONTRAST", "FILTER", "AUDIO_IN", "PLEASE_SELECT_SERVER", "TRY_CONNECT",
             "FAIL_LOGIN", "TIME", "DATE", "OK", "CLOSE", "INFO_LOAD", "BUFFERING"})
        EXPECT_TRUE(keys.count(key)) << key;
    // The tile markers are kept in 32-byte slots.
    for (const char* key : {"MOTION", "SENSOR", "VIDEO_LOSS", "REC", "PTZ"})
        EXPECT_LT(lang.GetText(key).size(), 32u) << key;
}
