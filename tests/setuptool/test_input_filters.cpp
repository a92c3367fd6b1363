// The text boxes' key filters and commit checks, with rows where the C
// library's own readers would store other bytes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/msgbox.h"
#include "setuptool/form_controls.h"
#include "setuptool/input_filters.h"
#include "setuptool/language.h"
#include "setuptool/setup_state.h"

namespace {

using namespace falbrek;
using namespace falbrek::ModPublicVariable;
using namespace falbrek::ModCtrlFunction;

// Runs each filter over the codes 1 to 255 and compares it with a written list of characters, so a
// character too many shows up as well as a missing one.
TEST(InputFilters, KeyFiltersTakeTheirCharactersOnly) {
    using Filter = bool (*)(int);
    struct Row {
        const char* name;
        Filter filter;
        std::string accepted;
    };
    std::string letters, digits = "0123456789";
    for (char c = 'a'; c <= 'z'; ++c)
        letters += {c, static_cast<char>(c - 'a' + 'A')};
    const Row rows[] = {
        {"IsTextKey", IsTextKey, letters + digits + "-+=()/.#$_@; "},
        {"IsDigitKey", IsDigitKey, digits},
        {"IsNameKey", IsNameKey, letters + digits + "_"},
        {"IsAddressKey", IsAddressKey, digits + "."},
        {"IsAlphaNumKey", IsAlphaNumKey, letters + digits},
    };
    for (const Row& row : rows) {
        // Backspace arrives as code 8 like any other key. A filter that refused it would leave the
        // operator unable to correct a typing error.
        EXPECT_TRUE(row.filter(8)) << row.name << " lets backspace through";
        // Every other code up to U+00FF, accented letters included.
        for (int c = 1; c < 256; ++c) {
            if (c == 8)
                continue;
            // The lists hold ASCII only, so codes from 128 up are expected to be refused.
            const bool listed = c < 128 && row.accepted.find(static_cast<char>(c)) != std::string::npos;
            EXPECT_EQ(row.filter(c), listed) << row.name << " code " << c;
        }
        // The low byte of 3042 is 42, the letter B. A filter that narrowed the code to one byte
        // would let this key through.
        EXPECT_FALSE(row.filter(0x3042)) << row.name << " (a kana)";
    }
    for (int c : {int('&'), int('!'), int(','), int(':'), 0xE9, 0xC4})
        EXPECT_FALSE(IsTextKey(c)) << c;

    // These two change the key in place: 0 means the key is swallowed, and an accepted key keeps
    // its code.
    int key = '&';
    CheckTextKey(key);
    EXPECT_EQ(key, 0);
    key = '@';
    CheckTextKey(key);
    EXPECT_EQ(key, '@');
    key = 'a';
    CheckNumberKey(key);
    EXPECT_EQ(key, 0);
    key = 8;
    CheckNumberKey(key);
    EXPECT_EQ(key, 8);
}

TEST(InputFilters, AddressesAreReadAsFourDecimalParts) {
    struct Row {
        const char* text;
        bool valid;
    };
    // An empty text counts as valid. Otherwise there must be exactly four parts of one to three
    // decimal digits, none above 255, with no sign and no blank around them.
    const Row rows[] = {
        {"", true},
        {"192.168.0.1", true},
        {"010.001.000.255", true},  // decimal, not octal
        {"0.0.0.0", true},
        {"192.168.0", false},       // inet_aton takes it as 192.168.0.0
        {"192.168.0.1.5", false},
        {"256.1.1.1", false},
        {"1..2.3", false},
        {"1000.1.1.1", false},
        {"0x1.1.1.1", false},       // inet_aton reads hex
        {" 1.1.1.1", false},
        {"1.1.1.1 ", false},
        {"+1.1.1.1", false},
        {"1.1.1.", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IsValidAddress(QString::fromLatin1(row.text)), row.valid) << row.text;

    // Where glibc disagrees: octal parts, short forms.
    in_addr a{};
    ASSERT_EQ(inet_aton("010.001.000.255", &a), 1);
    // The address lies in network order, so byte 0 is the first part. inet_aton takes 010 as octal
    // and stores 8, where the tool must store 10.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&a)[0], 8);
    EXPECT_EQ(inet_aton("192.168.0", &a), 1);
}

TEST(InputFilters, PaddingFillsTheFieldWithNuls) {
    // The expected text is built with its length, so the NULs are compared too.
    EXPECT_EQ(PadFixedString("abcd", 8), std::string("abcd\0\0\0\0", 8));
    EXPECT_EQ(PadFixedString("", 3), std::string(3, '\0'));
    EXPECT_EQ(PadFixedString("twelve chars", 12), "twelve chars");
    // Fourteen characters in a field of 13 lose the last one and leave no room for a NUL. Readers
    // of such a field must stop at its size.
    EXPECT_EQ(PadFixedString("fourteen chars", 13), "fourteen char");
}

// A shown page with two text boxes: the first is under test, the second takes the focus so that
// the first one's LostFocus handler runs. Message boxes are answered with OK and their texts kept
// in shown.
class BoxCheck : public ::testing::Test {
protected:
    void SetUp() override {
        vx::dialogs::setHook([this](vx::dialogs::Request& r) {
            if (r.kind == vx::dialogs::kMessageBox)
                shown.push_back(r.text);
            return vx::IDOK;
        });
        page.resize(300, 100);
        box = new TextBox(QStringLiteral("txtNetworkPort"), &page);
        other = new TextBox(QStringLiteral("txtOther"), &page);
        other->move(0, 40);
        page.show();
        // The focus steps below need a window that is really on screen, so a page that never
        // appears stops the test here.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    }
    // The hook holds a pointer to this fixture and must be gone before the fixture is destroyed.
    void TearDown() override { vx::dialogs::setHook({}); }

    // Types text into the box as the operator would and leaves it with Tab.
    void TypeAndLeave(const QString& text) {
        box->setFocus();
        box->selectAll();
        // Delete empties the box through the keyboard. An empty row types nothing afterwards, so
        // without this key the old text would stay.
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
        other->setFocus(Qt::TabFocusReason);
        // Whatever the focus change has queued runs before the caller looks at the box, the field
        // or the focus.
        QApplication::processEvents();
    }

    QWidget page;
    TextBox* box = nullptr;
    TextBox* other = nullptr;
    std::vector<QString> shown;
};

// Covers the port range 0 to 9999, stored as four bytes with the highest first: 9999 is 270F and
// becomes 00 00 27 0F. A refused text stays in the box for correction while the field keeps its
// old value.
TEST_F(BoxCheck, PortsAreStoredBigEndianOrRefused) {
    struct Row {
        const char* typed;
        bool taken;
        Bytes<4> after;
        const char* shownAfter;
    };
    const Bytes<4> stored{0x00, 0x00, 0x1F, 0x90};  // 8080
    const Row rows[] = {
        {"25", true, {0, 0, 0, 25}, "25"},
        {"9999", true, {0, 0, 0x27, 0x0F}, "9999"},
        {"0", true, {0, 0, 0, 0}, "0"},
        {"", true, stored, "8080"},        // emptied: the stored port again, not 0
        {"10000", false, stored, "10000"},
        {"-5", false, stored, "-5"},
        {"1e3", false, stored, "1e3"},
        {"25.5", false, stored, "25.5"},
        {" 25", false, stored, " 25"},
    };
    for (const Row& row : rows) {
        // Each row starts from 8080 again, so a value taken in one row cannot hide a failure in
        // the next.
        Bytes<4> field = stored;
        shown.clear();
        box->LostFocus = [&] { CheckPortText(box, field); };
        TypeAndLeave(QString::fromLatin1(row.typed));
        EXPECT_EQ(field, row.after) << row.typed;
        EXPECT_EQ(box->text(), QString::fromLatin1(row.shownAfter)) << row.typed;
        if (row.taken) {
            EXPECT_TRUE(shown.empty()) << row.typed;
        } else {
            ASSERT_EQ(shown.size(), 1u) << row.typed;
            // A refusal shows exactly one box, text 270 in the current language.
            EXPECT_EQ(shown[0], MessageText(falbrek::Setup().CurrentLanguage, 270));
            EXPECT_EQ(QApplication::focusWidget(), box) << row.typed << ": the focus goes back";
        }
        // The handler refers to this row's field, which ends with the loop body. A later focus
        // change must not reach it.
        box->LostFocus = nullptr;
    }
}

TEST_F(BoxCheck, AddressesAreStoredFirstPartFirstOrRefused) {
    const Bytes<4> stored{192, 168, 1, 100};
    struct Row {
        const char* typed;
        bool taken;
        Bytes<4> after;
    };
    const Row rows[] = {
        {"010.001.000.255", true, {10, 1, 0, 255}},
        {"172.16.5.4", true, {172, 16, 5, 4}},
        {"", true, stored},
        {"192.168.0", false, stored},
        {"256.1.1.1", false, stored},
    };
    for (const Row& row : rows) {
        Bytes<4> field = stored;
        shown.clear();
        box->LostFocus = [&] { CheckAddressText(box, field); };
        TypeAndLeave(QString::fromLatin1(row.typed));
        EXPECT_EQ(field, row.after) << row.typed;
        EXPECT_EQ(shown.size(), row.taken ? 0u : 1u) << row.typed;
        if (!row.taken) {
            EXPECT_EQ(shown[0], MessageText(falbrek::Setup().CurrentLanguage, 271));
        }
        box->LostFocus = nullptr;
    }
    // The last row was refused and its text still stands in the box. Emptying the box then brings
    // the stored address back without a message.
    EXPECT_EQ(box->text(), QStringLiteral("256.1.1.1"));
    Bytes<4> field = stored;
    box->LostFocus = [&] { CheckAddressText(box, field); };
    TypeAndLeave(QString());
    EXPECT_EQ(box->text(), QStringLiteral("192.168.1.100"));
    box->LostFocus = nullptr;
}

TEST_F(BoxCheck, FixedTextsArePaddedAndOnlyAnEditIsStored) {
    Text<8> password{};
    box->LostFocus = [&] { CheckFixedText(box, password); };
    TypeAndLeave(QStringLiteral("1234"));
    // Compares all eight bytes, so leftovers behind the four digits would be noticed.
    EXPECT_EQ(std::string(password.begin(), password.end()), std::string("1234\0\0\0\0", 8));

    // A 13-byte name without NUL, shown in a box of 12: leaving the box
    // without an edit keeps all 13 bytes.
    Text<13> name{};
    SetText(name, "ABCDEFGHIJKLM");
    box->LostFocus = [&] { CheckFixedText(box, name); };
    // The box can show 12 of the 13 characters. Storing its text on every exit would lose the M,
    // so an unedited box must not write.
    box->MaxLength = 12;
    box->SetText(FixedTextShown(name));
    box->setFocus();
    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(TextOf(name), "ABCDEFGHIJKLM");

    // Emptied: the stored text comes back, up to its first NUL.
    SetText(name, std::string_view("Cam\0junk", 8));
    TypeAndLeave(QString());
    EXPECT_EQ(box->text(), QStringLiteral("Cam"));
    EXPECT_EQ(TextOf(name), "Cam");

    // Six characters and seven NULs fill the 13 bytes, which also wipes what stood behind the old
    // name.
    TypeAndLeave(QStringLiteral("Gate 2"));
    EXPECT_EQ(std::string(name.begin(), name.end()), std::string("Gate 2\0\0\0\0\0\0\0", 13));
    // The handler refers to name, a local that ends before the page does.
    box->LostFocus = nullptr;

    box->SetText(QStringLiteral("select me"));
    SelectAllText(box);
    EXPECT_EQ(box->selectedText(), QStringLiteral("select me"));
    EXPECT_EQ(box->selectionStart(), 0);
}

} // namespace
