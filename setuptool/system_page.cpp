// The system page: recorder name and ID, matrix start, the recorder's menu
// language, key lock, disk, buzzers, aux outputs, RS485 and time and date.
// The account frame on it is user_accounts.cpp.
#include <QPushButton>

#include "setuptool/input_filters.h"
#include "setuptool/language.h"
#include "setuptool/main_form.h"
#include "setuptool/page_layout.h"
#include "setuptool/setup_state.h"

namespace falbrek {

namespace {

using namespace layout;

// Text number of the message that refuses a DVR ID outside 0 to 255.
constexpr int kRangeText = 270;

// OFF is button 0 and ON is button 1, so the button index is also the value the record stores.
OptionRow* OffOn(QWidget* parent, const char* name, int x, int y) { return Options(parent, name, {"OFF", "ON"}, x, y, 60); }

} // namespace

// Creates the page's controls and keeps them in c_. wireSystemPage and ShowSystemSetup use those
// pointers without a null test, so this has to run before either of them.
void MainForm::buildSystemPage() {
    QWidget* p = pages_[6];

    Caption(p, QStringLiteral("LabelDVRName"), 192, "DVR Name", 12, 22, 104);
    c_.txtDVRName = Box(p, "txtDVRName", 12, 120, 22, 120);
    Caption(p, QStringLiteral("LabelDVRID"), 313, "DVR ID", 12, 48, 104);
    c_.txtDVRID = Box(p, "txtDVRID", 3, 120, 48, 50);
    Fixed(p, "(0~255)", 176, 48, 60);
    Caption(p, QStringLiteral("LabelMatrixStart"), 314, "Matrix start", 12, 74, 104);
    c_.Combo_MatrixStart = List(p, QStringLiteral("Combo_MatrixStart"), 120, 74, 80);
    Caption(p, QStringLiteral("LabelLanguage"), 196, "Language", 12, 100, 104);
    c_.Combo_Language = List(p, QStringLiteral("Combo_Language"), 120, 100, 130);

    QGroupBox* password = Group(p, ArrayName("SystemSetupFrame", 0).toLatin1().constData(), 193, "System Password", 8,
                                128, 296, 400);
    QGroupBox* account = Group(password, "UserAccountFrame", 202, "User Account", 6, 18, 284, 334);
    c_.UserAccountFrame = account;
    buildAccountFrame(account);
    Caption(password, QStringLiteral("LabelAutokeylock"), 206, "Auto Key Lock", 10, 366, 116);
    c_.Combo_Autokeylock = List(password, QStringLiteral("Combo_Autokeylock"), 130, 366, 100);

    QGroupBox* hdd = Group(p, ArrayName("SystemSetupFrame", 3).toLatin1().constData(), 198, "Hdd Setup", 312, 14,
                           297, 70);
    Caption(hdd, QStringLiteral("LabelWriteMode"), 218, "Write Mode", 6, 18, 90);
    c_.HddWriteMode = Options(hdd, "HddWriteMode", {"Once", "Overwrite"}, 100, 18, 90);
    // Options takes captions but no text number, so the two translatable captions get theirs here,
    // one button at a time.
    SetTag(c_.HddWriteMode->Button(0), 337);
    SetTag(c_.HddWriteMode->Button(1), 338);
    Caption(hdd, QStringLiteral("LabelForcedDeletion"), 298, "Forced deletion (days ago)", 6, 42, 160);
    c_.Combo_Forced_Deletion = List(hdd, QStringLiteral("Combo_Forced_Deletion"), 170, 42, 70);

    QGroupBox* buzzer = Group(p, ArrayName("SystemSetupFrame", 2).toLatin1().constData(), 195, "Buzzer", 312, 88,
                              297, 124);
    // Row is the address of the c_ member that receives the new option row, which lets one loop
    // create all the buzzer rows and fill different members.
    struct BuzzerRow {
        const char* Name;
        int Text;
        const char* English;
        OptionRow** Row;
    };
    const BuzzerRow buzzers[] = {
        {"BuzzerSensor", 170, "Sensor", &c_.BuzzerSensor},
        {"BuzzerMotion", 171, "Motion", &c_.BuzzerMotion},
        {"BuzzerVideoLoss", 216, "Video Loss", &c_.BuzzerVideoLoss},
        {"BuzzerRecordFail", 305, "Record Fail", &c_.BuzzerRecordFail},
        {"BuzzerRecordWarning", 306, "Record Warning", &c_.BuzzerRecordWarning},
    };
    for (int i = 0; i < 5; ++i) {
        const BuzzerRow& b = buzzers[i];
        // The rows stand 20 apart, at y = 18, 38, 58, 78 and 98, inside a frame 124 high.
        const int y = 18 + 20 * i;
        Caption(buzzer, QStringLiteral("Label") + QString::fromLatin1(b.Name), b.Text, b.English, 6, y, 120);
        *b.Row = OffOn(buzzer, b.Name, 130, y);
    }

    // "&&" shows one ampersand.
    QGroupBox* aux = Group(p, ArrayName("SystemSetupFrame", 4).toLatin1().constData(), 199, "Aux port && RS485", 312,
                           216, 297, 150);
    Caption(aux, QStringLiteral("LabelAuxPort"), 191, "Port", 6, 14, 40);
    Caption(aux, QStringLiteral("LabelAuxIO"), 223, "I/O", 50, 14, 40);
    Caption(aux, QStringLiteral("LabelAuxActive"), 224, "Active", 100, 14, 70);
    Caption(aux, QStringLiteral("LabelAuxFunction"), 225, "Function", 176, 14, 110);
    for (int i = 0; i < 4; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // The four port rows stand at y = 34, 56, 78 and 100, which leaves y = 124 free for the
        // RS485 row below them.
        const int y = 34 + 22 * i;
        auto* label = Place(new QLabel(QStringLiteral("  %1       OUT").arg(i + 1), aux), 6, y, 90);
        label->setObjectName(ArrayName("AuxPortLabel", i));
        c_.AuxPortLabel[k] = label;
        c_.Combo_AuxPortActiveOut[k] = List(aux, ArrayName("Combo_AuxPortActiveOut", i), 100, y, 70);
        c_.Combo_AuxPortFunctionOut[k] = List(aux, ArrayName("Combo_AuxPortFunctionOut", i), 176, y, 115);
    }
    Caption(aux, QStringLiteral("LabelRS485Term"), 500, "RS485 Termination", 6, 124, 130);
    c_.OptRS485Term = OffOn(aux, "OptRS485Term", 140, 124);

    QGroupBox* time = Group(p, ArrayName("SystemSetupFrame", 5).toLatin1().constData(), 194, "Time/Date", 312, 370,
                            297, 160);
    QGroupBox* format = Group(time, ArrayName("SystemSetupFrame", 6).toLatin1().constData(), 209, "Format", 6, 14,
                              285, 62);
    Caption(format, QStringLiteral("LabelTimeFormat"), 210, "Time Format", 6, 16, 100);
    c_.TimeFormat = Options(format, "TimeFormat", {"24", "12"}, 110, 16, 50);
    Caption(format, QStringLiteral("LabelDateFormat"), 211, "Date Format", 6, 38, 100);
    c_.Combo_DateFormat = List(format, QStringLiteral("Combo_DateFormat"), 110, 38, 110);
    // This group has no text number and an empty caption; it only holds the time zone and NTP
    // controls together inside the time frame.
    QGroupBox* ntp = Group(time, "SetNTPOn", 0, "", 6, 78, 285, 78);
    Caption(ntp, QStringLiteral("LabelTimezone"), 304, "Timezone", 6, 8, 100);
    c_.Combo_Timezone = List(ntp, QStringLiteral("Combo_Timezone"), 110, 8, 168);
    Caption(ntp, QStringLiteral("LabelUsingNTP"), 302, "Using NTP", 6, 31, 100);
    c_.OptNTP = OffOn(ntp, "OptNTP", 110, 31);
    Caption(ntp, QStringLiteral("LabelNTPServer"), 303, "NTP server address", 6, 54, 122);
    c_.txtNTPServerAddress = Box(ntp, "txtNTPServerAddress", 15, 130, 54, 148);
}

// Connects the controls to the system record. The handlers keep references to its fields, so the
// record has to stay at the same address for as long as the controls can call them.
void MainForm::wireSystemPage() {
    SystemSettings& sys = s_.Records.System;
    // Makes a click handler that stores the clicked button's index. The capture binds to the
    // record field itself and not to the parameter, so it stays valid after this lambda has
    // returned.
    auto byte = [](std::uint8_t& field) { return [&field](int i) { field = static_cast<std::uint8_t>(i); }; };
    // The list pointer is captured by value and the field by reference; the selected index is read
    // at the time of the click, not now.
    auto listInto = [](FormCombo* list, std::uint8_t& field) {
        list->Click = [list, &field] { field = static_cast<std::uint8_t>(list->ListIndex()); };
    };
    listInto(c_.Combo_MatrixStart, sys.MatrixStart);
    listInto(c_.Combo_Autokeylock, sys.AutoKeyLock);
    listInto(c_.Combo_Forced_Deletion, sys.ForcedDeletion);
    listInto(c_.Combo_DateFormat, sys.TimeDate.DateFormat);
    listInto(c_.Combo_Timezone, sys.TimeDate.TimeZone);
    for (std::size_t i = 0; i < kAuxOutputs; ++i) {
        listInto(c_.Combo_AuxPortActiveOut[i], sys.AuxOut[i].Active);
        listInto(c_.Combo_AuxPortFunctionOut[i], sys.AuxOut[i].Function);
    }
    // The language has its own handler because the record stores the language's letter and not the
    // index in the list.
    c_.Combo_Language->Click = [this] { Combo_Language_Click(); };
    c_.HddWriteMode->Click = byte(sys.HddWriteMode);
    c_.BuzzerSensor->Click = byte(sys.BuzzerSensor);
    c_.BuzzerMotion->Click = byte(sys.BuzzerMotion);
    c_.BuzzerVideoLoss->Click = byte(sys.BuzzerVideoLoss);
    c_.BuzzerRecordFail->Click = byte(sys.BuzzerRecordFail);
    c_.BuzzerRecordWarning->Click = byte(sys.BuzzerRecordWarning);
    c_.OptRS485Term->Click = byte(sys.Rs485Termination);
    c_.TimeFormat->Click = byte(sys.TimeDate.TimeFormat);
    // Besides storing 0 or 1, a click opens the server address box for ON and greys it out for
    // OFF.
    c_.OptNTP->Click = [this, &sys](int i) {
        sys.TimeDate.NtpOn = static_cast<std::uint8_t>(i);
        c_.txtNTPServerAddress->setEnabled(i != 0);
    };
    // Each handler needs its own copy of box, since the loop variable is gone by the time the box
    // gets the focus.
    for (TextBox* box : {c_.txtDVRName, c_.txtDVRID, c_.txtNTPServerAddress})
        box->GotFocus = [box] { ModCtrlFunction::SelectAllText(box); };
    c_.txtDVRName->KeyPress = ModCtrlFunction::CheckTextKey;
    c_.txtNTPServerAddress->KeyPress = ModCtrlFunction::CheckTextKey;
    c_.txtDVRID->KeyPress = ModCtrlFunction::CheckNumberKey;
    // Lists and option rows write to the record on each click, but text boxes are dealt with when
    // they lose the focus. Code that reads the record while a box is being edited has to move the
    // focus first.
    c_.txtDVRName->LostFocus = [this, &sys] { ModCtrlFunction::CheckFixedText(c_.txtDVRName, sys.DvrName); };
    c_.txtNTPServerAddress->LostFocus = [this, &sys] {
        ModCtrlFunction::CheckFixedText(c_.txtNTPServerAddress, sys.TimeDate.NtpServer);
    };
    c_.txtDVRID->LostFocus = [this] { txtDVRID_LostFocus(); };
    wireAccountFrame();
}

// Stores the typed ID if it is a whole number from 0 to 255. An empty box gets the stored ID back,
// and a refused text leaves the record as it was.
void MainForm::txtDVRID_LostFocus() {
    SystemSettings& sys = s_.Records.System;
    const QString text = c_.txtDVRID->text();
    if (text.isEmpty()) {
        c_.txtDVRID->SetText(QString::number(sys.DvrId));
        return;
    }
    bool digits = true;
    // toInt alone would also take a sign or surrounding blanks: "-1" converts without error and is
    // not above 255, so only this digit test keeps it from being stored as 255.
    for (QChar ch : text)
        digits = digits && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
    bool ok = false;
    const int id = text.toInt(&ok);
    // "255" and "007" pass, the latter as 7, while "256" is refused before the cast could turn it
    // into 0.
    if (!digits || !ok || id > 255) {
        ModCtrlFunction::Refuse(c_.txtDVRID, kRangeText);
        return;
    }
    sys.DvrId = static_cast<std::uint8_t>(id);
}

// Finds the language by its shown name and writes its letter to both record fields, so the two
// stay equal. A name that matches no row changes neither.
void MainForm::Combo_Language_Click() {
    const QString shown = c_.Combo_Language->currentText();
    for (const LanguageRow& row : LanguageTable())
        if (shown == QString::fromLatin1(row.Name)) {
            s_.Records.System.DvrLanguage = static_cast<std::uint8_t>(row.Letter);
            s_.Records.System.DvrLanguageCopy = static_cast<std::uint8_t>(row.Letter);
            return;
        }
}

// Fills the page from the system record, the reverse of what the handlers of wireSystemPage do. It
// has to run again whenever the record is replaced, or the controls go on showing old values.
void MainForm::ShowSystemSetup() {
    SystemSettings& sys = s_.Records.System;
    // The account display starts again at index 0; this is set before the two account methods
    // below are called.
    CurrentUserIndex = 0;
    c_.txtDVRName->SetText(ModCtrlFunction::FixedTextShown(sys.DvrName));
    c_.txtDVRID->SetText(QString::number(sys.DvrId));
    c_.Combo_MatrixStart->SetListIndex(sys.MatrixStart);
    ShowUserAccountList();
    ShowCurrentUserAccount();
    c_.Combo_Autokeylock->SetListIndex(sys.AutoKeyLock);
    c_.TimeFormat->SetValue(sys.TimeDate.TimeFormat);
    c_.Combo_DateFormat->SetListIndex(sys.TimeDate.DateFormat);
    c_.OptNTP->SetValue(sys.TimeDate.NtpOn);
    c_.txtNTPServerAddress->SetText(ModCtrlFunction::FixedTextShown(sys.TimeDate.NtpServer));
    c_.Combo_Timezone->SetListIndex(sys.TimeDate.TimeZone);
    c_.BuzzerSensor->SetValue(sys.BuzzerSensor);
    c_.BuzzerMotion->SetValue(sys.BuzzerMotion);
    c_.BuzzerVideoLoss->SetValue(sys.BuzzerVideoLoss);
    c_.BuzzerRecordFail->SetValue(sys.BuzzerRecordFail);
    c_.BuzzerRecordWarning->SetValue(sys.BuzzerRecordWarning);
    const auto& table = LanguageTable();
    // The row number in the table serves as the list index, so Combo_Language has to hold its
    // items in table order. A letter that matches no row leaves the selection alone.
    for (std::size_t row = 0; row < table.size(); ++row)
        if (static_cast<std::uint8_t>(table[row].Letter) == sys.DvrLanguage) {
            c_.Combo_Language->SetListIndex(static_cast<int>(row));
            break;
        }
    c_.HddWriteMode->SetValue(sys.HddWriteMode);
    c_.Combo_Forced_Deletion->SetListIndex(sys.ForcedDeletion);
    for (std::size_t i = 0; i < kAuxOutputs; ++i) {
        c_.Combo_AuxPortActiveOut[i]->SetListIndex(sys.AuxOut[i].Active);
        c_.Combo_AuxPortFunctionOut[i]->SetListIndex(sys.AuxOut[i].Function);
    }
    c_.OptRS485Term->SetValue(sys.Rs485Termination);
    // Sent last, when the controls already hold the new values; 6 is this page's index in pages_.
    emit pageShown(6);
}

} // namespace falbrek
