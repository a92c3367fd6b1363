// The e-mail and FTP dialogs opened from the event page of the real main
// window: the stored fields as Python's struct reads them, the refused port
// that stores nothing, Enter as OK, Cancel, the FTP trigger entries, and
// stored bytes no control offers.
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>

#include <cstdlib>
#include <functional>

#include "setuptool/event_dialogs.h"
#include "setuptool/form_controls.h"
#include "tests/setuptool/page_support.h"

namespace {

using namespace pagetest;

// Start of the event section in the packed image. The tests add offsets that grow with the channel
// count C, because the per-channel arrays lie before the mail and FTP fields.
constexpr std::size_t kEvent = 4608;

// Runs the tool with the event page open and hands each dialog that opens to the current driver.
// The signal handler captures this object, so it has to stay in place while the window lives. run
// is declared before f because f is taken from it.
struct DialogRun {
    ToolRun run;
    MainForm* f;
    std::function<void(QDialog*)> drive;
    int opened = 0;

    DialogRun(int channels, int model) : run(line(channels, model)), f(run.app->mainForm()) {
        QObject::connect(f, &MainForm::dialogOpening, [this](QDialog* d) {
            ++opened;
            // No test may leave a modal dialog open.
            QTimer::singleShot(20000, d, [d] { d->reject(); });
            // The zero delay puts the driver off until the event loop runs again, when the dialog
            // can become active and take real clicks and keys. With no driver set, the dialog is
            // rejected at once.
            QTimer::singleShot(0, d, [this, d] {
                QApplication::setActiveWindow(d);
                EXPECT_TRUE(QTest::qWaitForWindowActive(d));
                if (drive)
                    drive(d);
                else
                    d->reject();
            });
        });
        QApplication::setActiveWindow(f);
        EXPECT_TRUE(QTest::qWaitForWindowActive(f));
        clickPage(f, 2);
    }
    // The driver is stored before the click because the dialog opens, runs and closes inside that
    // click. Clearing it afterwards keeps a later dialog from being driven by an old callback,
    // whose captured locals may be gone.
    void open(const char* button, std::function<void(QDialog*)> d) {
        drive = std::move(d);
        QTest::mouseClick(child<QPushButton>(f, button), Qt::LeftButton);
        drive = nullptr;
    }
    EventSettings& ev() { return run.state.Records.Event; }
    // Packs the records again on each call and returns the state's own image, not a copy. A test
    // that needs a before state must store it by value, or the next call would overwrite what it
    // compares with.
    const ParameterImage& packed() {
        ModDownLoad::MakeParameterImage(run.state);
        return run.state.Image;
    }
};

template <typename T = QWidget>
T* in(QDialog* d, const QString& name) {
    T* w = d->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
}
void clickIn(QDialog* d, const QString& name) { QTest::mouseClick(in(d, name), Qt::LeftButton); }
QString item(const char* row, int index) { return ArrayName(row, index); }

// Python's verdict on bytes o..o+len of the image against an expression.
std::string pyEquals(const ParameterImage& image, std::size_t offset, std::size_t length, const std::string& expr) {
    // The end of a Python slice is exclusive, so exactly length bytes are compared. The answer
    // comes back as the text True or False.
    return python(image, "print(data[" + std::to_string(offset) + ":" + std::to_string(offset + length) +
                             "] == (" + expr + "))");
}

class EventDialogs : public PageSuite {
protected:
};

TEST_F(EventDialogs, EmailFieldsAreStoredAsPythonReadsThem) {
    DialogRun z(4, 12);
    constexpr std::size_t C = 4;
    // With four channels the mail fields start at 4608 + 228 + 250 = 5086 and the port at 5405.
    // The receiver addresses follow from mail + 4 in slots of 32 bytes.
    const std::size_t mail = kEvent + 57 * C + 250;
    const std::size_t port = kEvent + 57 * C + 569;
    // Gives the second receiver a stored value, so that emptying its box has something to erase.
    SetText(z.ev().Mail.ReceiverAddress[1], "old@example.org");
    const QString address = "abcdefghijklmnopqrstuvwxyz.1234";  // 31
    struct Row {
        const char* typed;
        int stored;
    };
    // The rows share one state and their order matters: the empty port keeps the 9999 stored by
    // the row before it. Zero is accepted as a port.
    const Row rows[] = {{"9999", 9999}, {"", 9999}, {"25", 25}, {"0", 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        z.open("cmd_EmailSetting", [&](QDialog* d) {
            typeInto(in<QLineEdit>(d, item("txtEmailAddress_Receive", 0)), address + "XYZ");
            typeInto(in<QLineEdit>(d, item("txtEmailAddress_Receive", 1)), "");
            typeInto(in<QLineEdit>(d, "txtSMTPPort"), QString::fromLatin1(r.typed));
            clickIn(d, "cmd_OK");
        });
        const ParameterImage& image = z.packed();
        EXPECT_EQ(pyEquals(image, port, 4, "struct.pack('>I', " + std::to_string(r.stored) + ")"), "True");
        // The three extra characters are cut off, leaving 31 and a closing zero in the 32-byte
        // slot. The emptied second address must be zero over its whole slot, with no rest of the
        // old text.
        EXPECT_EQ(pyEquals(image, mail + 4, 32, "b'" + address.toStdString() + "\\0'"), "True");
        EXPECT_EQ(pyEquals(image, mail + 36, 32, "bytes(32)"), "True");
    }
    EXPECT_TRUE(z.run.boxes.boxes().empty());

    // Enter in the sender box stores everything and closes.
    z.open("cmd_EmailSetting", [&](QDialog* d) {
        typeInto(in<QLineEdit>(d, "txtEmailAddress_Send"), "dvr@site");
        typeInto(in<QLineEdit>(d, "txtSMTPPort"), "587");
        clickIn(d, item("SSL", 0));
        QTest::mouseClick(in(d, "txtEmailAddress_Send"), Qt::LeftButton);
        QTest::keyClick(in(d, "txtEmailAddress_Send"), Qt::Key_Return);
        EXPECT_FALSE(d->isVisible());
    });
    EXPECT_EQ(TextOf(z.ev().Mail.SenderAddress), "dvr@site");
    EXPECT_EQ(z.ev().Mail.Ssl, 0);
    EXPECT_EQ(pyEquals(z.packed(), port, 4, "struct.pack('>I', 587)"), "True");
}

// Other fields are edited before the bad port is entered, so an OK that stored some of them before
// checking the port would show up in the image comparison.
TEST_F(EventDialogs, ARefusedPortStoresNothingAndCancelKeepsEveryByte) {
    DialogRun z(8, 17);
    const ParameterImage before = z.packed();
    z.open("cmd_EmailSetting", [&](QDialog* d) {
        typeInto(in<QLineEdit>(d, item("txtEmailAddress_Receive", 2)), "ops@site");
        typeInto(in<QLineEdit>(d, "txtSMTPServerIP"), "smtp.site");
        clickIn(d, item("Prohibition", 1));
        pick(in<QComboBox>(d, "Combo_EmailSend"), 3);
        auto* port = in<QLineEdit>(d, "txtSMTPPort");
        // The minus sign arrives through the clipboard instead of as single key presses, so the
        // check made on OK has to catch it.
        QApplication::clipboard()->setText("-5");
        QTest::mouseClick(port, Qt::LeftButton);
        QTest::keyClick(port, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(port, Qt::Key_V, Qt::ControlModifier);
        clickIn(d, "cmd_OK");
        EXPECT_TRUE(d->isVisible()) << "the dialog stays open";
        EXPECT_EQ(QApplication::focusWidget(), port);
        EXPECT_EQ(z.run.boxes.boxes().size(), 1u);
        // The refused dialog is still running, so it must be closed here for open() to return.
        clickIn(d, "cmd_Cancel");
    });
    EXPECT_TRUE(z.run.boxes.shown(MessageText(kLangEnglish, 270)));
    EXPECT_EQ(z.packed(), before) << "nothing of the refused OK is kept";

    z.open("cmd_EmailSetting", [&](QDialog* d) { clickIn(d, "cmd_OK"); });
    EXPECT_EQ(z.packed(), before) << "OK without a change";
    // Both clicks must really have opened a dialog; otherwise the unchanged image would prove
    // nothing.
    EXPECT_EQ(z.opened, 2);
}

TEST_F(EventDialogs, FtpFieldsDataTypeAndTriggerEntries) {
    DialogRun z(4, 12);
    constexpr std::size_t C = 4;
    constexpr int n = 3;
    // For four channels this is 4608 + 220 + 114 = 4942. The user name is read at this offset, the
    // password 32 bytes on and the target path 48 bytes on.
    const std::size_t ftp = kEvent + 55 * C + 114;
    SetText(z.ev().Ftp.FtpPassword, "secret");
    const QString path = "recorder/site_A-0001";  // 20
    z.open("cmd_FTPSetting", [&](QDialog* d) {
        auto* list = in<QComboBox>(d, "Combo_FTPTrigger_Channel");
        // n is the highest channel index: entries 0 to 3 are the channels and entry 4 is ALL,
        // which makes n + 2 = 5.
        EXPECT_EQ(list->count(), n + 2);
        EXPECT_EQ(list->itemText(0), "CH 1");
        EXPECT_EQ(list->itemText(n + 1), "ALL");
        typeInto(in<QLineEdit>(d, "txtFtpID"), "");
        typeInto(in<QLineEdit>(d, "txtFtpPassword"), "");
        typeInto(in<QLineEdit>(d, "txtTargetPath"), path + "/x");
        EXPECT_TRUE(d->grab().save(QString::fromStdString(vxtest::outputPath("setuptool_ftp_dialog.png"))));
        clickIn(d, "cmd_OK");
    });
    const ParameterImage& image = z.packed();
    // The emptied user name reads back as anonymous, zero-filled to 32 bytes, while the emptied
    // password is really cleared. The path is cut to its first 20 characters plus a closing zero.
    EXPECT_EQ(pyEquals(image, ftp, 32, "b'anonymous' + bytes(23)"), "True");
    EXPECT_EQ(pyEquals(image, ftp + 32, 13, "bytes(13)"), "True");
    EXPECT_EQ(pyEquals(image, ftp + 48, 21, "b'" + path.toStdString() + "\\0'"), "True");

    // MPEG is stored on the click, Cancel or not.
    z.open("cmd_FTPSetting", [&](QDialog* d) {
        clickIn(d, item("FTPDataType", 1));
        clickIn(d, "cmd_Cancel");
    });
    EXPECT_EQ(z.ev().Ftp.FtpDataType, 1);

    // ALL with Sensor ON and Motion OFF reaches every entry.
    z.ev().FtpTriggerMotion.assign(n + 2, 1);
    z.open("cmd_FTPSetting", [&](QDialog* d) {
        pick(in<QComboBox>(d, "Combo_FTPTrigger_Channel"), n + 1);
        clickIn(d, item("FTPTrigger_Sensor", 1));
        clickIn(d, item("FTPTrigger_Motion", 0));
        clickIn(d, "cmd_OK");
    });
    const ParameterImage& all = z.packed();
    // Reads the chosen entry, then the five sensor flags, then the five motion flags. The motion
    // flags were all set to 1 beforehand, so the zeros show that OFF was written to each entry,
    // ALL included.
    EXPECT_EQ(python(all, "print(data[" + std::to_string(kEvent + 55 * C + 216) + "], list(data[" +
                              std::to_string(kEvent + 55 * C + 217) + ":" + std::to_string(kEvent + 56 * C + 218) +
                              "]), list(data[" + std::to_string(kEvent + 56 * C + 218) + ":" +
                              std::to_string(kEvent + 57 * C + 219) + "]))"),
              "4 [1, 1, 1, 1, 1] [0, 0, 0, 0, 0]");

    // CH 2 changed, then CH 3 shown: only CH 3 takes the buttons.
    z.ev().FtpTriggerSensor = {0, 0, 1, 0, 0};
    z.ev().FtpTriggerMotion = {0, 0, 0, 0, 0};
    z.open("cmd_FTPSetting", [&](QDialog* d) {
        auto* list = in<QComboBox>(d, "Combo_FTPTrigger_Channel");
        EXPECT_EQ(list->currentIndex(), n + 1) << "opens on ALL again";
        // The sensor choice made for CH 2 is dropped when the list moves on, and the buttons
        // reload from CH 3. OK then writes entry 2 alone, so sensor entry 1 stays 0 and motion
        // entry 2 becomes 1.
        pick(list, 1);
        clickIn(d, item("FTPTrigger_Sensor", 1));
        pick(list, 2);
        EXPECT_TRUE(in<QRadioButton>(d, item("FTPTrigger_Sensor", 1))->isChecked()) << "CH 3's stored flag";
        clickIn(d, item("FTPTrigger_Motion", 1));
        clickIn(d, "cmd_OK");
    });
    EXPECT_EQ(z.ev().FtpTriggerSensor, (std::vector<std::uint8_t>{0, 0, 1, 0, 0}));
    EXPECT_EQ(z.ev().FtpTriggerMotion, (std::vector<std::uint8_t>{0, 0, 1, 0, 0}));
    EXPECT_EQ(z.ev().FtpTriggerChannel, 2);
}

TEST_F(EventDialogs, StoredBytesNoControlOffersSurviveOk) {
    // A byte outside the code page: shown as a mark, never written back.
    setenv("VX_CODEPAGE", "CP1252", 1);
    DialogRun z(16, 21);
    MailSettings& m = z.ev().Mail;
    // Each of these values lies outside what its control can show, so the dialogs open with
    // nothing selected for them. OK must then leave the bytes alone instead of storing a default
    // or an index of -1.
    m.EmailSend = 9;
    m.Prohibition = 2;
    m.ProhibitionStart = 30;
    m.ProhibitionEnd = 24;
    m.MailContents[3] = 7;
    m.Authentication = 5;
    m.Ssl = 3;
    SetText(m.SenderAddress, "N\x81@site");
    z.ev().Ftp.FtpImage = 8;
    z.ev().Ftp.FtpDataType = 4;
    // With 16 channels the list has entries 0 to 16, so 200 matches none of them.
    z.ev().FtpTriggerChannel = 200;
    const ParameterImage before = z.packed();

    z.open("cmd_EmailSetting", [&](QDialog* d) {
        EXPECT_EQ(in<QComboBox>(d, "Combo_EmailSend")->currentIndex(), -1);
        EXPECT_FALSE(in<QRadioButton>(d, item("Prohibition", 0))->isChecked());
        EXPECT_FALSE(in<QRadioButton>(d, item("Prohibition", 1))->isChecked());
        EXPECT_TRUE(d->grab().save(QString::fromStdString(vxtest::outputPath("setuptool_email_dialog.png"))));
        clickIn(d, "cmd_OK");
    });
    z.open("cmd_FTPSetting", [&](QDialog* d) {
        EXPECT_EQ(in<QComboBox>(d, "Combo_FTPTrigger_Channel")->currentIndex(), -1);
        clickIn(d, "cmd_OK");
    });
    EXPECT_EQ(z.packed(), before);

    // The text report reads the dialogs' captions without showing them.
    {
        // These forms are loaded directly and never opened, so no driver runs. The comparison
        // after the block shows that loading alone changes no stored byte.
        EmailForm mail(z.run.state, z.f);
        mail.FormLoad();
        FTPForm ftp(z.run.state, z.f);
        ftp.FormLoad();
        EXPECT_EQ(mail.findChild<QLabel*>("Label_SMTPServerIP")->text(), "SMTP Server Address");
        EXPECT_EQ(ftp.findChild<QLabel*>("Label_FTPImage")->text(), "FTP Length of Image");
        EXPECT_EQ(ftp.windowTitle(), "FTP Setting");
    }
    EXPECT_EQ(z.packed(), before);

    // A flag above 1 on the shown entry stays too, also next to a choice.
    z.ev().FtpTriggerChannel = 0;
    z.ev().FtpTriggerSensor[0] = 9;
    z.ev().FtpTriggerMotion[0] = 0;
    z.open("cmd_FTPSetting", [&](QDialog* d) {
        clickIn(d, item("FTPTrigger_Motion", 1));
        clickIn(d, "cmd_OK");
    });
    // No sensor button was clicked, so the 9 stays, while the clicked motion flag goes from 0 to 1
    // in the same entry.
    EXPECT_EQ(z.ev().FtpTriggerSensor[0], 9);
    EXPECT_EQ(z.ev().FtpTriggerMotion[0], 1);
    EXPECT_TRUE(z.run.boxes.boxes().empty());
}

} // namespace
