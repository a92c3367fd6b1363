/*
 * Shows the relay outputs of the recorder chosen in a list and toggles them. Choosing a recorder
 * fills the buttons from the relay states held in its item; a click flips one of those states,
 * sends it to the server and stores it back. The item is thus the shared record, and the buttons
 * only mirror it.
 */
#include "shell/dlg_alarm.h"

#include "controls/skin_button.h"
#include "controls/tool_tip_ctrl.h"
#include "link/vx_net_server.h"
#include "platform/text.h"
#include "site/vx_item_dvr.h"

namespace {
// Four outputs a row below the recorder list.
constexpr int kListX = 10, kListY = 8, kListW = 120, kListH = 20;
// With four to a row, output index 5 lands in column 1 of row 1, at x 40 and y 68.
constexpr int kButtonX = 8, kButtonY = 40, kButtonW = 30, kButtonH = 22, kButtonStepX = 32, kButtonStepY = 28;
} // namespace

CDlgAlarm::CDlgAlarm(QWidget* parent) : SkinPanel(135, parent) {
    m_list = new RecorderList(this);
    m_list->setGeometry(kListX, kListY, kListW, kListH);
    // Qt emits activated when the user picks an entry, not when code changes the selection, so
    // such code has to call OnRecorderSelected itself.
    QObject::connect(m_list, &QComboBox::activated, this, [this](int) { OnRecorderSelected(); });
    for (int i = 0; i < kOutputCount; ++i) {
        auto* b = new SkinButton(this);
        b->setObjectName(QString::number(kFirstButton + i));
        b->setGeometry(kButtonX + kButtonStepX * (i % 4), kButtonY + kButtonStepY * (i / 4), kButtonW, kButtonH);
        b->setText(QString::number(i + 1));
        b->SetDrawCaption(true);
        b->SetTextColor(0xFFFFFF);
        b->SetCheckedTextColor(0xFFFFFF);
        b->SetTextOffset(1, 4);
        b->SetPressedTextOffset(1, 4);
        b->setFocusPolicy(Qt::NoFocus);
        QObject::connect(b, &QAbstractButton::clicked, this, [this, i] { OnOutput(i); });
        m_buttons[i] = b;
    }
}

// Takes a zero-based index and returns null outside 0 to 7.
SkinButton* CDlgAlarm::OutputButton(int output) const {
    return output >= 0 && output < kOutputCount ? m_buttons[output] : nullptr;
}

void CDlgAlarm::LoadSkin(const std::string& folder) {
    SkinPanel::LoadSkin(folder);
    for (SkinButton* b : m_buttons)
        b->LoadImageFiles(folder, "alarm.bmp", "alarmon.bmp", "alarmon.bmp", "alarmon.bmp");
}

void CDlgAlarm::OnRecorderSelected() {
    // Cleared before the lookup, so with no recorder or no owner item no button keeps the check of
    // the previous one.
    for (SkinButton* b : m_buttons)
        b->SetCheck(0);
    VXNetServer* server = m_list->SelectedServer();
    VXItemDVR* item = server ? server->GetOwnerItem() : nullptr;
    if (!item)
        return;
    const int outputs = item->GetRelayOutputCount();
    for (int i = 0; i < kOutputCount; ++i) {
        // A recorder with 4 outputs shows the buttons labelled 1 to 4 and hides the rest.
        m_buttons[i]->setVisible(i < outputs);
        m_buttons[i]->SetCheck(item->GetRelayState(i) != 0 ? 1 : 0);
    }
    ToolTip()->AddTool(m_list, vx::text::fromCodePage(server->GetDvrInfo().address));
}

void CDlgAlarm::OnOutput(int output) {
    VXNetServer* server = m_list->SelectedServer();
    VXItemDVR* item = server ? server->GetOwnerItem() : nullptr;
    if (!item || !server->IsConnected() || output < 0 || output >= kOutputCount)
        return;
    // The new state comes from the item's stored state, not from the button; any nonzero state
    // counts as on and flips to 0.
    const int state = item->GetRelayState(output) == 0 ? 1 : 0;
    server->SendAlarmOut(output, state);
    item->SetRelayState(output, state);
    m_buttons[output]->SetCheck(state);
}
