// The account frame of the system page: the account list with its edit
// field, Add and Delete, the password box, the channel boxes, the rights and
// the network access period of the current account.
#include <QPushButton>

#include "platform/text.h"

#include "setuptool/byte_helpers.h"
#include "setuptool/input_filters.h"
#include "setuptool/language.h"
#include "setuptool/main_form.h"
#include "setuptool/name_combo.h"
#include "setuptool/page_layout.h"
#include "setuptool/setup_state.h"
#include "setuptool/user_table.h"

namespace falbrek {

namespace {

using namespace layout;

// The ALL box sits in the same array, right after the channel boxes 0 to 15.
constexpr int kAllBox = 16;
constexpr int kShortPasswordText = 286;
constexpr int kMinPassword = 4;

// Results of Add and Delete and their messages.
int AddText(std::int16_t result) {
    switch (result) {
    case RearrageSystemUser::kAdded: return 320;
    case RearrageSystemUser::kNameUsed: return 321;
    case RearrageSystemUser::kTableFull: return 322;
    default: return 323;
    }
}
// Delete reports success with kAdded too, the same value as Add.
int DeleteText(std::int16_t result) {
    switch (result) {
    case RearrageSystemUser::kAdded: return 324;
    case RearrageSystemUser::kNoSuchAccount: return 325;
    default: return 326;
    }
}

// The list shows names of at most nine characters, as can be typed.
QString ListName(const UserAccount& a) {
    // The cut is for display only; the account keeps its stored name.
    return ModCtrlFunction::FixedTextShown(a.Name).left(NameCombo::kMaxTyped);
}

} // namespace

// Creates and places the controls and keeps their pointers in c_; nothing reacts until
// wireAccountFrame connects them, so this must run first.
void MainForm::buildAccountFrame(QWidget* frame) {
    c_.Combo_User_Account = Place(new NameCombo(QStringLiteral("Combo_User_Account"), frame), 6, 20, 110);
    c_.Btn_User_Add = Place(new QPushButton(QStringLiteral("Add"), frame), 122, 20, 70, 22);
    c_.Btn_User_Add->setObjectName(QStringLiteral("Btn_User_Add"));
    c_.Btn_User_Delete = Place(new QPushButton(QStringLiteral("Delete"), frame), 196, 20, 80, 22);
    c_.Btn_User_Delete->setObjectName(QStringLiteral("Btn_User_Delete"));
    Caption(frame, QStringLiteral("LabelSystemPassword"), 201, "Password", 6, 46, 100);
    c_.txtSystemPassword = Box(frame, "txtSystemPassword", 8, 120, 46, 110);
    c_.txtSystemPassword->setEchoMode(QLineEdit::Password);

    QGroupBox* channels = Group(frame, "UserAccountChannel", 110, "Channel", 6, 72, 272, 104);
    c_.UserAccountChannel = channels;
    for (int i = 0; i < 17; ++i) {
        auto* box = new QCheckBox(i < 16 ? QStringLiteral("CH%1").arg(i + 1) : QStringLiteral("ALL"), channels);
        box->setObjectName(ArrayName("UserAccount_Channel", i));
        // Five boxes to a row: ALL, index 16, falls in column 1 of row 3, at x = 6 + 53 = 59 and y
        // = 18 + 60 = 78.
        Place(box, 6 + 53 * (i % 5), 18 + 20 * (i / 5), 52, 20);
        c_.UserAccount_Channel[static_cast<std::size_t>(i)] = box;
    }

    struct RightRow {
        const char* Name;
        int Text;
        const char* English;
        OptionRow** Row;
    };
    // Each entry holds the address of a pointer in c_, so the loop below can create a row and
    // store it in its place. A new right needs an entry here, a higher loop count and its own
    // Click in wireAccountFrame.
    const RightRow rights[] = {
        {"UserAccount_ptzControl", 203, "PTZ Control", &c_.UserAccount_ptzControl},
        {"UserAccount_Playback", 204, "Playback", &c_.UserAccount_Playback},
        {"UserAccount_Network", 205, "Network", &c_.UserAccount_Network},
        {"UserAccount_Backup", 220, "Backup", &c_.UserAccount_Backup},
        {"UserAccount_RecordSetup", 102, "Record Setup", &c_.UserAccount_RecordSetup},
    };
    for (int i = 0; i < 5; ++i) {
        const RightRow& r = rights[i];
        const int y = 182 + 22 * i;
        Caption(frame, QStringLiteral("Label") + QString::fromLatin1(r.Name), r.Text, r.English, 6, y, 110);
        *r.Row = Options(frame, r.Name, {"OFF", "ON"}, 120, y, 60);
    }
    // This label has no text number: it stays English.
    Caption(frame, QStringLiteral("LabelNetworkAccess"), 0, "Network Access", 6, 296, 110);
    c_.Combo_Network_Access = List(frame, QStringLiteral("Combo_Network_Access"), 120, 296, 110);
}

void MainForm::wireAccountFrame() {
    SystemSettings& sys = s_.Records.System;
    c_.Combo_User_Account->Click = [this] { Combo_User_Account_Click(); };
    connect(c_.Btn_User_Add, &QPushButton::clicked, this, [this] { Btn_User_Add_Click(); });
    connect(c_.Btn_User_Delete, &QPushButton::clicked, this, [this] { Btn_User_Delete_Click(); });
    // A box follows its click from the mouse and the space bar alike; ALL
    // setting the boxes by code runs none of them.
    for (int i = 0; i < 17; ++i)
        connect(c_.UserAccount_Channel[static_cast<std::size_t>(i)], &QCheckBox::clicked, this,
                [this, i] { UserAccount_Channel_Click(i); });
    // Makes the click handler of one right from a pointer to its field. The field pointer is
    // captured by value because the handler outlives this call. CurrentUserIndex is read at the
    // click, not now, so the choice goes to the account current at that moment; option 0 stores
    // OFF and 1 stores ON.
    auto right = [this, &sys](std::uint8_t UserAccount::*field) {
        return [this, &sys, field](int i) {
            RunStep([&] { At(sys.Users, CurrentUserIndex).*field = static_cast<std::uint8_t>(i); });
        };
    };
    c_.UserAccount_ptzControl->Click = right(&UserAccount::PtzControl);
    c_.UserAccount_Playback->Click = right(&UserAccount::Playback);
    c_.UserAccount_Network->Click = right(&UserAccount::Network);
    c_.UserAccount_Backup->Click = right(&UserAccount::Backup);
    c_.UserAccount_RecordSetup->Click = right(&UserAccount::RecordSetupRight);
    c_.Combo_Network_Access->Click = [this, &sys] {
        RunStep([&] {
            At(sys.Users, CurrentUserIndex).NetworkAccess = static_cast<std::uint8_t>(c_.Combo_Network_Access->ListIndex());
        });
    };
    TextBox* password = c_.txtSystemPassword;
    password->GotFocus = [password] { ModCtrlFunction::SelectAllText(password); };
    // Setting the key to 0 drops it, so only letters and digits get in by typing.
    password->KeyPress = [](int& key) {
        if (!ModPublicVariable::IsAlphaNumKey(key))
            key = 0;
    };
    password->LostFocus = [this] { txtSystemPassword_LostFocus(); };
}

// Fills the list from slot 0 upwards, so a list position is also the slot in the table.
// Combo_User_Account_Click and Btn_User_Delete_Click rely on that order. CurrentUserIndex must
// already name a slot in use when this runs.
void MainForm::ShowUserAccountList() {
    SystemSettings& sys = s_.Records.System;
    c_.Combo_User_Account->Clear();
    const int used = RearrageSystemUser::UsedSlots(sys);
    for (int u = 0; u < used; ++u)
        c_.Combo_User_Account->AddItem(ListName(sys.Users[static_cast<std::size_t>(u)]));
    c_.Combo_User_Account->SetListIndex(CurrentUserIndex);
}

// The show sets the current account's controls once more, in the order of
// the frame, without its enabled state.
void MainForm::ShowCurrentUserAccount() {
    SystemSettings& sys = s_.Records.System;
    RunStep([&] {
        const UserAccount& a = At(sys.Users, CurrentUserIndex);
        c_.txtSystemPassword->SetText(ModCtrlFunction::FixedTextShown(a.Password));
        // Sets the sixteen channel boxes and ALL from the stored mask of the same account.
        ShowUserChannels(CurrentUserIndex);
        c_.UserAccount_ptzControl->SetValue(a.PtzControl);
        c_.UserAccount_Playback->SetValue(a.Playback);
        c_.UserAccount_Network->SetValue(a.Network);
        c_.UserAccount_Backup->SetValue(a.Backup);
        c_.UserAccount_RecordSetup->SetValue(a.RecordSetupRight);
        c_.Combo_Network_Access->SetListIndex(a.NetworkAccess);
    });
}

void MainForm::Combo_User_Account_Click() {
    // Must come first: ShowCurrentUserAccount and the handlers of the rights find their account
    // through CurrentUserIndex.
    CurrentUserIndex = c_.Combo_User_Account->ListIndex();
    ShowCurrentUserAccount();
    EnableUserRights(CurrentUserIndex);
}

void MainForm::Btn_User_Add_Click() {
    SystemSettings& sys = s_.Records.System;
    // The new account takes its name from the edit field and its password from the box as they
    // stand, and its channels depend on the highest channel of the target.
    const UserAccount account = RearrageSystemUser::NewAccount(vx::text::toCodePage(c_.Combo_User_Account->Text()),
                                                               vx::text::toCodePage(c_.txtSystemPassword->text()),
                                                               s_.Target.HighestChannel);
    std::int16_t slot = 0;
    const std::int16_t result = RearrageSystemUser::AddUser(sys, account, slot);
    // The list, the current index and the controls change only on success; otherwise the typed
    // text stays and only the message appears. The index is set before the show, which reads it.
    if (result == RearrageSystemUser::kAdded) {
        c_.Combo_User_Account->AddItem(ListName(account));
        CurrentUserIndex = slot;
        ShowCurrentUserAccount();
        EnableUserRights(slot);
    }
    ShowMessage(this, s_.CurrentLanguage, AddText(result));
}

void MainForm::Btn_User_Delete_Click() {
    std::int16_t slot = 0;
    const std::int16_t result = RearrageSystemUser::DeleteUser(
        s_.Records.System, s_.DefaultAccountNames, vx::text::toCodePage(c_.Combo_User_Account->Text()), slot);
    // The slot that DeleteUser hands back is used directly as the list row, so the list must stand
    // in table order. The selection then goes to the first account, since the deleted row can no
    // longer be the current one.
    if (result == RearrageSystemUser::kAdded) {
        c_.Combo_User_Account->removeItem(slot);
        c_.Combo_User_Account->SetListIndex(0);
    }
    ShowMessage(this, s_.CurrentLanguage, DeleteText(result));
}

// Compares only the channels in the full mask: with a full mask of 0x0F, a stored 0x1F counts as
// all set and 0x07 does not. The result starts as false and changes only if the step reaches the
// comparison.
bool MainForm::AllUserChannelsSet(int slot) {
    bool all = false;
    RunStep([&] {
        const std::uint32_t full = RearrageSystemUser::FullMask(s_.Target.HighestChannel);
        all = (ModPublicVariable::BytesToLong(At(s_.Records.System.Users, slot).ChannelMask) & full) == full;
    });
    return all;
}

// Reads the four mask bytes as one number, changes the bit of the channel (counted from 0) and
// writes all four back. Only flag 1 asks for the bit to be set. It works on the current account,
// whereas ShowUserChannels and AllUserChannelsSet take a slot.
void MainForm::SetUserChannel(int flag, int channel) {
    RunStep([&] {
        Bytes<4>& field = At(s_.Records.System.Users, CurrentUserIndex).ChannelMask;
        const auto mask = static_cast<std::int32_t>(ModPublicVariable::BytesToLong(field));
        ModPublicVariable::LongToBytes(
            static_cast<std::uint32_t>(ModRegistry::SetBit(static_cast<std::int16_t>(channel), flag == 1, mask)), field);
    });
}

void MainForm::ShowUserChannels(int slot) {
    RunStep([&] {
        const std::uint32_t mask = ModPublicVariable::BytesToLong(At(s_.Records.System.Users, slot).ChannelMask);
        // Bit 0 is CH1: a mask of 0x0005 marks CH1 and CH3. setChecked does not emit clicked, so
        // showing an account writes nothing back to its mask.
        for (int c = 0; c < 16; ++c)
            c_.UserAccount_Channel[static_cast<std::size_t>(c)]->setChecked(((mask >> c) & 1u) != 0);
        c_.UserAccount_Channel[kAllBox]->setChecked(AllUserChannelsSet(slot));
    });
}

void MainForm::EnableUserRights(int slot) {
    // Slot 0 has its channels, rights and network access locked. The password box is not in this
    // set, so its state is left alone.
    const bool enabled = slot != 0;
    c_.UserAccountChannel->setEnabled(enabled);
    for (QCheckBox* box : c_.UserAccount_Channel)
        box->setEnabled(enabled);
    for (OptionRow* row : {c_.UserAccount_ptzControl, c_.UserAccount_Playback, c_.UserAccount_Network,
                           c_.UserAccount_Backup, c_.UserAccount_RecordSetup})
        for (int i = 0; i < row->Count(); ++i)
            row->Button(i)->setEnabled(enabled);
    c_.Combo_Network_Access->setEnabled(enabled);
}

// After the box toggled its own mark: the mark it has now is the bit.
void MainForm::UserAccount_Channel_Click(int index) {
    if (index == kAllBox) {
        const bool on = c_.UserAccount_Channel[kAllBox]->isChecked();
        // Marking a box by code does not run its click handler, so each bit has to be stored here
        // as well. All sixteen bits are written, including those above the highest channel of the
        // target.
        for (int c = 0; c < 16; ++c) {
            c_.UserAccount_Channel[static_cast<std::size_t>(c)]->setChecked(on);
            SetUserChannel(on ? 1 : 0, c);
        }
        return;
    }
    // The bit is stored before ALL is worked out, because AllUserChannelsSet reads the mask and
    // not the boxes. Clearing CH3 in 0xFFFF leaves 0xFFFB, and ALL loses its mark if the full mask
    // includes that channel.
    SetUserChannel(c_.UserAccount_Channel[static_cast<std::size_t>(index)]->isChecked() ? 1 : 0, index);
    c_.UserAccount_Channel[kAllBox]->setChecked(AllUserChannelsSet(CurrentUserIndex));
}

bool MainForm::commitSystemPassword() {
    TextBox* box = c_.txtSystemPassword;
    // Fewer than four characters are refused before anything is stored, so the account keeps its
    // earlier password.
    if (box->text().size() < kMinPassword) {
        ModCtrlFunction::Refuse(box, kShortPasswordText);
        return false;
    }
    // Only the accounts the list names; a new name being typed takes the
    // password with Add.
    SystemSettings& sys = s_.Records.System;
    // The account is found by the name in the edit field, not by CurrentUserIndex, since the field
    // may have been typed over after the last selection.
    const QString name = c_.Combo_User_Account->Text();
    const std::string password = vx::text::toCodePage(box->text());
    const int used = RearrageSystemUser::UsedSlots(sys);
    for (int u = 0; u < used; ++u) {
        UserAccount& a = sys.Users[static_cast<std::size_t>(u)];
        if (ModCtrlFunction::FixedTextShown(a.Name) == name)
            SetText(a.Password, password);
    }
    // Also true when no account has that name; the password then simply stays in the box until Add
    // reads it.
    return true;
}

// The result is not needed here: commitSystemPassword has already refused a short password itself.
void MainForm::txtSystemPassword_LostFocus() { commitSystemPassword(); }

} // namespace falbrek
