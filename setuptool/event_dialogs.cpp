/*
 * Builds and runs two modal dialogs that edit the mail and FTP parts of the event settings in the
 * shared SetupState. Each constructor lays out the controls; FormLoad then fills the lists,
 * applies the language and has ShowSettings copy the stored values into the controls. FormLoad
 * must run before the dialog is used, since the lists are empty until then. In lists and option
 * pairs the position is the stored code. In the FTP dialog the selected channel also decides which
 * trigger flags the two pairs show and OK stores.
 */
#include "setuptool/event_dialogs.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "setuptool/byte_helpers.h"
#include "setuptool/choice_lists.h"
#include "setuptool/form_controls.h"
#include "setuptool/form_language.h"
#include "setuptool/input_filters.h"
#include "setuptool/language.h"
#include "setuptool/setup_state.h"
#include "setuptool/window_frame.h"

namespace falbrek {

namespace {

constexpr int kNumberText = 270;
constexpr int kRow = 26;

// Coordinates are relative to parent, so a nested frame is placed within its outer frame. A tag of
// 0 leaves the widget untagged.
QGroupBox* frame(QWidget* parent, const char* name, const char* english, int tag, QRect at) {
    auto* f = new QGroupBox(QString::fromLatin1(english), parent);
    f->setObjectName(QString::fromLatin1(name));
    if (tag > 0)
        SetTag(f, tag);
    f->setGeometry(at);
    return f;
}

// The height of 21 is the same as that of the boxes, lists and options, so a label given the same
// y lines up with its control.
QLabel* label(QWidget* parent, const QString& name, const char* english, int tag, int x, int y, int width) {
    auto* l = new QLabel(QString::fromLatin1(english), parent);
    l->setObjectName(name);
    if (tag > 0)
        SetTag(l, tag);
    l->setGeometry(x, y, width, 21);
    return l;
}

// maxLength limits the typed text, while the key filter limits which characters get in. The filter
// receives the key by reference and can therefore change it before the box handles it. Entering
// the box selects its whole text, so that typing replaces the old value.
TextBox* textBox(QWidget* parent, const QString& name, int maxLength, bool digits, int x, int y, int width) {
    auto* t = new TextBox(name, parent);
    t->MaxLength = maxLength;
    t->setGeometry(x, y, width, 21);
    t->GotFocus = [t] { ModCtrlFunction::SelectAllText(t); };
    if (digits)
        t->KeyPress = [](int& key) { ModCtrlFunction::CheckNumberKey(key); };
    else
        t->KeyPress = [](int& key) { ModCtrlFunction::CheckTextKey(key); };
    return t;
}

// Only the display is masked; the text filter and the length limit are those of an ordinary text
// box.
TextBox* passwordBox(QWidget* parent, const char* name, int maxLength, int x, int y, int width) {
    TextBox* t = textBox(parent, QString::fromLatin1(name), maxLength, false, x, y, width);
    t->setEchoMode(QLineEdit::Password);
    return t;
}

// The first caption belongs to value 0 and the second to value 1, and that value is the byte
// stored, so swapping the captions would reverse the setting. The second button starts 64 pixels
// to the right: 58 for the first one and a gap of 6.
OptionRow* pair(QWidget* parent, const char* name, const char* first, const char* second, int x, int y) {
    auto* row = new OptionRow(name, 2, parent);
    row->Button(0)->setText(QString::fromLatin1(first));
    row->Button(1)->setText(QString::fromLatin1(second));
    row->Button(0)->setGeometry(x, y, 58, 21);
    row->Button(1)->setGeometry(x + 64, y, 58, 21);
    return row;
}

FormCombo* combo(QWidget* parent, const char* name, int x, int y, int width) {
    auto* c = new FormCombo(QString::fromLatin1(name), parent);
    c->setGeometry(x, y, width, 21);
    return c;
}

// A list or option pair without a choice (its stored byte offered none)
// keeps the byte.
void StoreIndex(const FormCombo* list, std::uint8_t& field) {
    if (list->ListIndex() >= 0)
        field = static_cast<std::uint8_t>(list->ListIndex());
}
void StoreOption(const OptionRow* row, std::uint8_t& field) {
    if (row->Value() >= 0)
        field = static_cast<std::uint8_t>(row->Value());
}

// The modified mark is cleared so that, after loading, it stands for an edit by the operator and
// not for text put in by the form.
void ShowText(TextBox* box, const QString& text) {
    box->SetText(text);
    box->setModified(false);
}

// Auto-default is switched off so that Enter does not press whichever button the dialog would
// pick. EmailForm handles Enter in its event filter instead; FTPForm gives it no button.
QPushButton* button(QWidget* parent, const char* name, const char* english, int tag, QRect at) {
    auto* b = new QPushButton(QString::fromLatin1(english), parent);
    b->setObjectName(QString::fromLatin1(name));
    if (tag > 0)
        SetTag(b, tag);
    b->setGeometry(at);
    b->setAutoDefault(false);
    return b;
}

} // namespace

// ---- E-mail ----------------------------------------------------------------

EmailForm::EmailForm(SetupState& s, QWidget* parent) : QDialog(parent), s_(s) {
    setObjectName(QStringLiteral("EmailForm"));
    setWindowTitle(QStringLiteral("E-Mail Setting"));
    SetTag(this, 151);
    SetFixedToolWindow(this);
    setFont(DesignFont());
    setModal(true);

    QGroupBox* addresses = frame(this, "Frame_EmailAddress", "E-Mail Address Setting", 291, QRect(8, 8, 300, 252));
    QGroupBox* receive = frame(addresses, "Frame_Receiver", "Receiver Address", 173, QRect(8, 22, 284, 140));
    // The index ties each box to ReceiverAddress[i], while the caption counts from 1. Rows are 28
    // pixels apart, so the last one starts at 24 + 28 * 3 = 108 and ends at 129, within the
    // frame's 140.
    for (int i = 0; i < 4; ++i) {
        const int y = 24 + 28 * i;
        label(receive, ArrayName("Label_Receiver", i), "", 0, 10, y, 36)->setText(QStringLiteral("%1 >>").arg(i + 1));
        receivers_[static_cast<std::size_t>(i)] =
            textBox(receive, ArrayName("txtEmailAddress_Receive", i), 31, false, 50, y, 222);
    }
    QGroupBox* send = frame(addresses, "Frame_Sender", "Sender Address", 228, QRect(8, 170, 284, 60));
    label(send, QStringLiteral("Label_Sender"), "1 >>", 0, 10, 26, 36);
    sender_ = textBox(send, QStringLiteral("txtEmailAddress_Send"), 31, false, 50, 26, 222);

    QGroupBox* mail = frame(this, "Frame_EmailSetting", "E-Mail Setting", 151, QRect(316, 8, 330, 468));
    constexpr int lx = 10, cx = 176;
    // y is the running top of the next row and each block moves it on before placing its controls.
    // The rows run from 22 down to the MIME row at 446, which ends at 467 in a frame 468 high, so
    // another row needs a taller frame and a taller dialog.
    int y = 22;
    label(mail, QStringLiteral("Label_EmailSend"), "Send(Period)", 172, lx, y, 160);
    send_ = combo(mail, "Combo_EmailSend", cx, y, 140);
    y += kRow;
    label(mail, QStringLiteral("Label_Prohibition"), "Prohibition Setting", 293, lx, y, 160);
    prohibition_ = pair(mail, "Prohibition", "No", "Yes", cx, y);
    y += kRow;
    label(mail, QStringLiteral("Label_ProhibitionStart"), "Start Hour", 294, lx, y, 160);
    start_ = combo(mail, "Combo_ProhibitionStart", cx, y, 60);
    y += kRow;
    label(mail, QStringLiteral("Label_ProhibitionEnd"), "End Hour", 295, lx, y, 160);
    end_ = combo(mail, "Combo_ProhibitionEnd", cx, y, 60);
    y += kRow + 4;
    // The height is made up of 22 for the title and five rows of kRow, 152 in all; the number of
    // rows has to follow kContents.
    QGroupBox* contents = frame(mail, "Frame_MailContents", "Mail Contents", 342, QRect(6, y, 318, 22 + 5 * kRow));
    struct Content {
        const char* Name;
        const char* English;
        int Tag;
    };
    // The order is that of the bytes in MailContents: row i is shown from and stored to element i,
    // so moving an entry here would attach its caption to another byte.
    constexpr Content kContents[] = {{"Motion", "Motion", 171},
                                     {"Sensor", "Sensor", 170},
                                     {"VideoLoss", "Video Loss", 216},
                                     {"RecordStatus", "Record Status", 343},
                                     {"SystemAccess", "System Access", 344}};
    for (int i = 0; i < 5; ++i) {
        const Content& c = kContents[i];
        label(contents, QStringLiteral("Label_") + QLatin1String(c.Name), c.English, c.Tag, lx, 20 + kRow * i, 150);
        contents_[static_cast<std::size_t>(i)] = pair(contents, c.Name, "No", "Yes", cx - 6, 20 + kRow * i);
    }
    // The frame's own height is used, so the rows below follow if the contents frame grows: 130 +
    // 152 + 8 puts the next one at 290.
    y += contents->height() + 8;
    label(mail, QStringLiteral("Label_SMTPServerIP"), "SMTP Server Address", 174, lx, y, 160);
    server_ = textBox(mail, QStringLiteral("txtSMTPServerIP"), 31, false, cx - 40, y, 180);
    y += kRow;
    label(mail, QStringLiteral("Label_SMTPPort"), "Port", 191, lx, y, 160);
    // Four digits at most, which gives the range 0 to 9999 shown beside the box; cmd_OK_Click
    // passes the same limit of 4 to ReadNumber.
    port_ = textBox(mail, QStringLiteral("txtSMTPPort"), 4, true, cx, y, 60);
    label(mail, QStringLiteral("Label_SMTPPortRange"), "(0~9999)", 0, cx + 66, y, 70);
    y += kRow;
    label(mail, QStringLiteral("Label_Authentication"), "Authentication", 229, lx, y, 160);
    authentication_ = pair(mail, "Authentication", "No", "Yes", cx, y);
    y += kRow;
    label(mail, QStringLiteral("Label_AuthenticationID"), "ID", 167, lx, y, 160);
    id_ = textBox(mail, QStringLiteral("txtAuthenticationID"), 31, false, cx - 40, y, 180);
    y += kRow;
    label(mail, QStringLiteral("Label_AuthenticationPassword"), "Password", 168, lx, y, 160);
    password_ = passwordBox(mail, "txtAuthenticationPassword", 12, cx - 40, y, 180);
    y += kRow;
    label(mail, QStringLiteral("Label_SSL"), "SSL", 339, lx, y, 160);
    ssl_ = pair(mail, "SSL", "Off", "On", cx, y);
    y += kRow;
    label(mail, QStringLiteral("Label_MIME"), "MIME", 340, lx, y, 160);
    mime_ = pair(mail, "MIME", "Off", "On", cx, y);

    // Both buttons are placed from the right edge of the mail frame, 316 + 330 = 646: Cancel ends
    // there and OK ends 8 pixels before Cancel begins.
    QPushButton* ok = button(this, "cmd_OK", "OK", 0, QRect(316 + 330 - 208, 484, 100, 28));
    connect(ok, &QPushButton::clicked, this, [this] { cmd_OK_Click(); });
    QPushButton* cancel = button(this, "cmd_Cancel", "Cancel", 234, QRect(316 + 330 - 100, 484, 100, 28));
    connect(cancel, &QPushButton::clicked, this, [this] { cmd_Cancel_Click(); });
    setFixedSize(316 + 330 + 8, 520);

    // The form sees every key first.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

// Makes Enter, on the main keys or the number pad, act as OK whichever field has the focus. The
// constructor installs the filter on the children that exist at its end, so a widget added later
// needs its own installEventFilter call.
bool EmailForm::eventFilter(QObject* watched, QEvent* e) {
    // An open list's popup takes its own Enter: it picks the item.
    const auto* w = qobject_cast<const QWidget*>(watched);
    // A watched object that is not a widget gives a null w and counts as outside a popup.
    const bool inPopup = w && w->window()->windowType() == Qt::Popup;
    if (e->type() == QEvent::KeyPress && !inPopup) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            cmd_OK_Click();
            // Returning true consumes the key, so it is not handled a second time by the widget or
            // passed up to its parents.
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

// The lists are filled before ShowSettings, because a stored code can only be selected once its
// item exists.
void EmailForm::FormLoad() {
    ModIcon::SetFormIcon(this, kIconFile);
    std::vector<std::string> hours;
    for (int h = 0; h < 24; ++h) {
        // Two digits are built by hand, so hour 7 becomes "07". The list runs from "00" to "23",
        // which makes the position equal to the hour that is stored.
        char two[3] = {static_cast<char>('0' + h / 10), static_cast<char>('0' + h % 10), 0};
        hours.emplace_back(two);
    }
    start_->Fill(hours);
    end_->Fill(hours);
    send_->Fill(BuildChoiceLists(s_).m_EmailSendItem);
    server_->MaxLength = 31;
    if (s_.LanguageLoaded)
        ModPublicVariable::SetFormLanguage(s_.CurrentLanguage, this);
    ShowSettings();
    ApplyTopmostRule(this, s_.NotifyFlag);
    CentreOnScreen(this);
}

// Copies the record into the controls without changing the record. The server address and the port
// are members of EventSettings itself, while the other values come from its Mail part;
// cmd_OK_Click follows the same split.
void EmailForm::ShowSettings() {
    const EventSettings& ev = s_.Records.Event;
    const MailSettings& m = ev.Mail;
    using ModCtrlFunction::FixedTextShown;
    for (std::size_t i = 0; i < receivers_.size(); ++i)
        ShowText(receivers_[i], FixedTextShown(m.ReceiverAddress[i]));
    ShowText(sender_, FixedTextShown(m.SenderAddress));
    // A stored byte that matches no item leaves the list without a choice, and StoreIndex then
    // keeps that byte on OK.
    send_->SetListIndex(m.EmailSend);
    prohibition_->SetValue(m.Prohibition);
    start_->SetListIndex(m.ProhibitionStart);
    end_->SetListIndex(m.ProhibitionEnd);
    for (std::size_t i = 0; i < contents_.size(); ++i)
        contents_[i]->SetValue(m.MailContents[i]);
    ShowText(server_, FixedTextShown(ev.SmtpServerAddress));
    // The port is kept as bytes, so it is turned into a number for display and goes back through
    // CheckPortText.
    ShowText(port_, QString::number(ModPublicVariable::BytesToLong(ev.SmtpPort)));
    authentication_->SetValue(m.Authentication);
    ShowText(id_, FixedTextShown(m.AuthenticationId));
    ShowText(password_, FixedTextShown(m.AuthenticationPassword));
    ssl_->SetValue(m.Ssl);
    mime_->SetValue(m.Mime);
}

// Stores all controls and closes the dialog. It returns false when the port is refused; the dialog
// then stays open for a correction.
bool EmailForm::cmd_OK_Click() {
    // The port is checked before anything is stored, so a refused OK
    // followed by Cancel keeps the whole set as it was.
    const QString port = port_->text();
    // An empty box passes this test; any other text has to be accepted by ReadNumber.
    if (!port.isEmpty() && !ModPublicVariable::ReadNumber(port, 4)) {
        ModCtrlFunction::Refuse(port_, kNumberText);
        return false;
    }
    EventSettings& ev = s_.Records.Event;
    MailSettings& m = ev.Mail;
    using ModCtrlFunction::StoreFixedText;
    for (std::size_t i = 0; i < receivers_.size(); ++i)
        StoreFixedText(receivers_[i], m.ReceiverAddress[i]);
    StoreFixedText(sender_, m.SenderAddress);
    StoreIndex(send_, m.EmailSend);
    StoreOption(prohibition_, m.Prohibition);
    StoreIndex(end_, m.ProhibitionEnd);
    StoreIndex(start_, m.ProhibitionStart);
    for (std::size_t i = 0; i < contents_.size(); ++i)
        StoreOption(contents_[i], m.MailContents[i]);
    StoreFixedText(server_, ev.SmtpServerAddress);
    ModCtrlFunction::CheckPortText(port_, ev.SmtpPort);
    StoreOption(authentication_, m.Authentication);
    StoreFixedText(password_, m.AuthenticationPassword);
    StoreFixedText(id_, m.AuthenticationId);
    StoreOption(ssl_, m.Ssl);
    StoreOption(mime_, m.Mime);
    // Reached only after every field has been stored, so an accepted result means the record holds
    // the dialog's values.
    accept();
    return true;
}

void EmailForm::cmd_Cancel_Click() { reject(); }

// ---- FTP -------------------------------------------------------------------

FTPForm::FTPForm(SetupState& s, QWidget* parent) : QDialog(parent), s_(s) {
    setObjectName(QStringLiteral("FTPForm"));
    setWindowTitle(QStringLiteral("FTP Setting"));
    SetTag(this, 149);
    SetFixedToolWindow(this);
    setFont(DesignFont());
    setModal(true);

    // The rows are kRow + 2 = 28 pixels apart: the sixth starts at 22 + 5 * 28 = 162 and ends at
    // 183, within the frame's 200.
    QGroupBox* ftp = frame(this, "Frame_FTPSetting", "FTP Setting", 149, QRect(8, 8, 404, 200));
    constexpr int lx = 10, cx = 160;
    int y = 22;
    label(ftp, QStringLiteral("Label_FtpServerIP"), "FTP Server Address", 166, lx, y, 146);
    server_ = textBox(ftp, QStringLiteral("txtFtpServerIP"), 31, false, cx, y, 230);
    y += kRow + 2;
    label(ftp, QStringLiteral("Label_FtpID"), "ID", 167, lx, y, 146);
    id_ = textBox(ftp, QStringLiteral("txtFtpID"), 31, false, cx, y, 230);
    y += kRow + 2;
    label(ftp, QStringLiteral("Label_FtpPassword"), "Password", 168, lx, y, 146);
    password_ = passwordBox(ftp, "txtFtpPassword", 12, cx, y, 150);
    y += kRow + 2;
    label(ftp, QStringLiteral("Label_TargetPath"), "Target Path", 169, lx, y, 146);
    path_ = textBox(ftp, QStringLiteral("txtTargetPath"), 20, false, cx, y, 230);
    y += kRow + 2;
    label(ftp, QStringLiteral("Label_FTPImage"), "FTP Length of Image", 292, lx, y, 146);
    image_ = combo(ftp, "Combo_FTPImage", cx, y, 70);
    y += kRow + 2;
    label(ftp, QStringLiteral("Label_FTPDataType"), "Data Type", 327, lx, y, 146);
    dataType_ = pair(ftp, "FTPDataType", "JPEG", "MPEG", cx, y);

    QGroupBox* trigger = frame(this, "Frame_FTPTrigger", "FTP Trigger Setting", 150, QRect(8, 214, 404, 104));
    label(trigger, QStringLiteral("Label_FTPTriggerChannel"), "Channel", 110, lx, 22, 146);
    channel_ = combo(trigger, "Combo_FTPTrigger_Channel", cx, 22, 100);
    label(trigger, QStringLiteral("Label_FTPTriggerSensor"), "Sensor", 170, lx, 22 + kRow, 146);
    sensor_ = pair(trigger, "FTPTrigger_Sensor", "OFF", "ON", cx, 22 + kRow);
    label(trigger, QStringLiteral("Label_FTPTriggerMotion"), "Motion", 171, lx, 22 + 2 * kRow, 146);
    motion_ = pair(trigger, "FTPTrigger_Motion", "OFF", "ON", cx, 22 + 2 * kRow);

    QPushButton* ok = button(this, "cmd_OK", "OK", 0, QRect(412 - 208, 326, 100, 28));
    connect(ok, &QPushButton::clicked, this, [this] { cmd_OK_Click(); });
    QPushButton* cancel = button(this, "cmd_Cancel", "Cancel", 234, QRect(412 - 100, 326, 100, 28));
    connect(cancel, &QPushButton::clicked, this, [this] { cmd_Cancel_Click(); });
    setFixedSize(420, 362);

    // The data type goes into the record at the click itself, which is why cmd_OK_Click has no
    // store for it.
    dataType_->Click = [this](int i) { s_.Records.Event.Ftp.FtpDataType = static_cast<std::uint8_t>(i); };
    // Set before FormLoad fills the list. The handler is the one place that shows stored flags in
    // the sensor and motion pairs, so they depend on this connection.
    channel_->Click = [this] { Combo_FTPTrigger_Channel_Click(); };
}

void FTPForm::FormLoad() {
    ModIcon::SetFormIcon(this, kIconFile);
    // The labels are built here with one blank, "CH 1", unlike those of ChannelLabel, which keep a
    // blank for the sign. The position is the channel counted from 0.
    std::vector<std::string> channels;
    for (int c = 0; c <= s_.Target.HighestChannel; ++c)
        channels.push_back("CH " + std::to_string(c + 1));
    // ALL follows the last channel, at position HighestChannel + 1. With 16 channels
    // HighestChannel is 15 and ALL is entry 16, and the trigger arrays are indexed with the same
    // number.
    channels.emplace_back("ALL");
    channel_->Fill(channels);
    image_->Fill(BuildChoiceLists(s_).m_FTPImageItem);
    server_->MaxLength = 31;
    if (s_.LanguageLoaded)
        ModPublicVariable::SetFormLanguage(s_.CurrentLanguage, this);
    ShowSettings();
    ApplyTopmostRule(this, s_.NotifyFlag);
    CentreOnScreen(this);
}

// Shows the values that do not depend on a channel and selects the stored trigger channel. The
// sensor and motion flags are left to Combo_FTPTrigger_Channel_Click.
void FTPForm::ShowSettings() {
    const EventSettings& ev = s_.Records.Event;
    using ModCtrlFunction::FixedTextShown;
    ShowText(server_, FixedTextShown(ev.FtpServerAddress));
    ShowText(id_, FixedTextShown(ev.Ftp.FtpId));
    ShowText(password_, FixedTextShown(ev.Ftp.FtpPassword));
    ShowText(path_, FixedTextShown(ev.Ftp.TargetPath));
    image_->SetListIndex(ev.Ftp.FtpImage);
    dataType_->SetValue(ev.Ftp.FtpDataType);
    channel_->SetListIndex(ev.FtpTriggerChannel);
}

// Shows the stored flags of the selected entry in both pairs. It reads the record and not the
// previous state of the buttons, so a choice made for another channel shows up again only if OK
// stored it.
void FTPForm::Combo_FTPTrigger_Channel_Click() {
    const EventSettings& ev = s_.Records.Event;
    const int entry = channel_->ListIndex();
    // A flag no button offers shows no choice, so OK keeps it.
    for (auto [row, flags] : {std::pair{sensor_, &ev.FtpTriggerSensor}, std::pair{motion_, &ev.FtpTriggerMotion}}) {
        // The range is tested before the element is read, so an entry of -1, which means no
        // selection, or one past the array ends in a cleared pair.
        const bool shown = entry >= 0 && entry < static_cast<int>(flags->size()) &&
                           row->SetValue((*flags)[static_cast<std::size_t>(entry)]);
        if (!shown)
            row->Clear();
    }
}

// Spreads the flags of the ALL entry over the single channels; with any other entry selected it
// changes nothing. It relies on cmd_OK_Click having stored the pairs in the ALL slot first.
void FTPForm::ApplyTriggerToAll() {
    EventSettings& ev = s_.Records.Event;
    const int n = s_.Target.HighestChannel;
    if (channel_->ListIndex() != n + 1)
        return;
    for (auto* flags : {&ev.FtpTriggerSensor, &ev.FtpTriggerMotion})
        RunStep([&] {
            // With n = 3 the value of slot 4 is copied to slots 0 to 3. If the pair had no choice,
            // StoreOption kept the old byte in slot 4, and that byte is what gets copied.
            const std::uint8_t all = At(*flags, n + 1);
            for (int c = 0; c <= n; ++c)
                At(*flags, c) = all;
        });
}

// Stores the controls and closes the dialog. It has no refusal of its own, so unlike the OK of
// EmailForm it reports no result to its caller.
void FTPForm::cmd_OK_Click() {
    EventSettings& ev = s_.Records.Event;
    using ModCtrlFunction::StoreFixedText;
    StoreFixedText(server_, ev.FtpServerAddress);
    ModCtrlFunction::CheckFixedText(id_, ev.Ftp.FtpId);
    StoreFixedText(password_, ev.Ftp.FtpPassword);
    ModCtrlFunction::CheckFixedText(path_, ev.Ftp.TargetPath);
    StoreIndex(image_, ev.Ftp.FtpImage);
    const int entry = channel_->ListIndex();
    // Without a selected channel there is no slot for the pairs, so the trigger channel and both
    // flag arrays keep their values.
    if (entry >= 0) {
        ev.FtpTriggerChannel = static_cast<std::uint8_t>(entry);
        // Only the flags of the channel selected now are written, each in its own step.
        RunStep([&] { StoreOption(sensor_, At(ev.FtpTriggerSensor, entry)); });
        RunStep([&] { StoreOption(motion_, At(ev.FtpTriggerMotion, entry)); });
    }
    // Has to follow the two stores above, since it copies the ALL slot they have just filled;
    // called earlier it would spread the old flags.
    ApplyTriggerToAll();
    accept();
}

void FTPForm::cmd_Cancel_Click() { reject(); }

} // namespace falbrek
