// Texts between bytes and widgets: UTF-8 names, legacy 8-bit texts in the
// one code page, and bytes that claim to be UTF-8 but are not.
#include <gtest/gtest.h>

#include <QString>

#include <string>

#include "platform/text.h"

namespace {

const QString kTuer = QString::fromUtf8("Kamera 1 T\xC3\xBCr");
const QString kHangul = QString::fromUtf8("\xEC\xA0\x95\xEB\xAC\xB8");   // 정문

// Puts the code page back whatever a test set.
struct CodePage {
    explicit CodePage(const char* name) : old(vx::text::codePage()) { ok = vx::text::setCodePage(name); }
    ~CodePage() { vx::text::setCodePage(old); }
    std::string old;
    bool ok = false;
};

} // namespace

TEST(Text, Utf8CheckTellsWellFormedFromNot) {
    struct Case {
        std::string bytes;
        bool utf8;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"T\xC3\xBCr", true},
        {"\xEC\xA0\x95\xEB\xAC\xB8", true},
        {"\xF0\x9F\x93\xB7", true},          // U+1F4F7
        {"T\xFCr", false},                   // Latin-1
        {"ab\xC3", false},                   // cut short
        {"\xC0\xAF", false},                 // overlong '/'
        {"\xED\xA0\x80", false},             // surrogate
        {"\xF4\x90\x80\x80", false},         // above U+10FFFF
        {"\x80", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vx::text::isUtf8(c.bytes), c.utf8) << c.bytes;
}

TEST(Text, NamesCrossTheWidgetBoundaryUnchanged) {
    EXPECT_EQ(vx::text::codePage(), "ISO-8859-1");
    for (const QString& s : {kTuer, kHangul, QString::fromUtf8("\xF0\x9F\x93\xB7 cam")}) {
        const std::string utf8 = vx::text::fromQt(s);
        EXPECT_EQ(utf8, s.toUtf8().toStdString());
        EXPECT_EQ(vx::text::toQt(utf8), s);
        EXPECT_EQ(vx::text::toUtf8(utf8), utf8);
    }
    // Bytes that are no UTF-8 are legacy text: no replacement marks.
    EXPECT_EQ(vx::text::toQt("Kamera 1 T\xFCr"), kTuer);
    EXPECT_EQ(vx::text::toUtf8("Kamera 1 T\xFCr"), "Kamera 1 T\xC3\xBCr");
}

TEST(Text, LegacyTextsUseTheOneCodePage) {
    // Latin-1 holds every byte and loses nothing.
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(vx::text::toCodePage(vx::text::fromCodePage(all)), all);
    EXPECT_EQ(vx::text::fromCodePage("op\xE9rateur"), QString::fromUtf8("op\xC3\xA9rateur"));
    EXPECT_EQ(vx::text::toCodePage(QString::fromUtf8("p\xC3\xA4ss \xE2\x82\xAC \xF0\x9F\x93\xB7")), "p\xE4ss ? ?");

    {
        CodePage cp("CP1252");
        ASSERT_TRUE(cp.ok);
        EXPECT_EQ(vx::text::fromCodePage("\x80 5"), QString::fromUtf8("\xE2\x82\xAC 5"));
        EXPECT_EQ(vx::text::toCodePage(QString::fromUtf8("\xE2\x82\xAC \xC3\xBC")), "\x80 \xFC");
        EXPECT_EQ(vx::text::toCodePage(kHangul), "??");
        EXPECT_EQ(vx::text::toUtf8("\x80"), "\xE2\x82\xAC");
    }
    {
        CodePage cp("CP949");
        ASSERT_TRUE(cp.ok);
        const std::string legacy = "\xC1\xA4\xB9\xAE";   // 정문 in the Korean code page
        EXPECT_EQ(vx::text::fromCodePage(legacy), kHangul);
        EXPECT_EQ(vx::text::toCodePage(kHangul), legacy);
        EXPECT_EQ(vx::text::toQt(legacy), kHangul);
        // A lead byte without its second byte reads as one mark.
        EXPECT_EQ(vx::text::fromCodePage("a\xC1"), QString::fromUtf8("a\xEF\xBF\xBD"));
    }
    EXPECT_EQ(vx::text::codePage(), "ISO-8859-1");
    // Unknown or ASCII-changing encodings are refused.
    EXPECT_FALSE(vx::text::setCodePage("NO-SUCH-PAGE"));
    EXPECT_FALSE(vx::text::setCodePage("UTF-16"));
    EXPECT_FALSE(vx::text::setCodePage(""));
    EXPECT_EQ(vx::text::codePage(), "ISO-8859-1");
}
