// The check before a save or a transfer: the text boxes of the page shown
// are committed as if they had been left, and the first refusal stops the
// command.
#include "platform/text.h"

#include "setuptool/form_controls.h"
#include "setuptool/input_filters.h"
#include "setuptool/main_form.h"
#include "setuptool/setup_state.h"

namespace falbrek {

namespace {

constexpr int kRangeText = 270;

// The rule of the name boxes: an emptied box shows the stored text again.
template <std::size_t N>
void CommitText(TextBox* box, Text<N>& field) {
    ModCtrlFunction::CheckFixedText(box, field);
}

} // namespace

bool MainForm::CheckInputValue() {
    if (!pages_[0]->isHidden())
        return checkCameraPage();
    if (!pages_[1]->isHidden()) {
        const bool rates = CheckRecordFps();
        const bool eventRates = CheckEventFps();
        return rates && eventRates;
    }
    if (!pages_[5]->isHidden())
        return checkNetworkPage();
    if (!pages_[6]->isHidden())
        return checkSystemPage();
    return true;
}

// The camera page's boxes are found by their names, so the check holds
// whichever way the page is laid out; a page without them has nothing to
// commit.
bool MainForm::checkCameraPage() {
    CameraSettings& cam = s_.Records.Camera;
    const int channel = c_.Combo_CameraSetup_Channel->ListIndex();
    if (auto* name = pages_[0]->findChild<TextBox*>(QStringLiteral("txtCameraName")))
        RunStep([&] { CommitText(name, At(cam.Cameras, channel).CameraName); });
    auto* id = pages_[0]->findChild<TextBox*>(QStringLiteral("txtPTZID"));
    if (!id)
        return true;
    bool ok = true;
    RunStep([&] {
        std::uint8_t& field = At(cam.Ptz, channel).PtzId;
        const QString text = id->text();
        if (text.isEmpty()) {
            id->SetText(QString::number(field));
            return;
        }
        bool digits = text.size() <= 3;
        for (QChar ch : text)
            digits = digits && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
        if (!digits || text.toInt() > 255) {
            ModCtrlFunction::Refuse(id, kRangeText);
            ok = false;
            return;
        }
        field = static_cast<std::uint8_t>(text.toInt());
    });
    return ok;
}

bool MainForm::checkNetworkPage() {
    NetworkSettings& net = s_.Records.Network;
    using ModCtrlFunction::CheckAddressText;
    using ModCtrlFunction::CheckPortText;
    SetText(net.DdnsServer1, vx::text::toCodePage(c_.txtDNSServer1->text()));
    if (!CheckPortText(c_.txtDNSPort1, net.DdnsPort) || !CheckAddressText(c_.txtDNSAddress, net.DnsAddress) ||
        !CheckPortText(c_.txtPPPOEPort, net.PppoePort))
        return false;
    CommitText(c_.txtID, net.PppoeId);
    CommitText(c_.txtPassword, net.PppoePassword);
    return CheckPortText(c_.txtDHCPPort, net.DhcpPort) && CheckPortText(c_.txtNetworkPort, net.NetworkPort) &&
           CheckAddressText(c_.txtIPAddress, net.IpAddress) && CheckAddressText(c_.txtSubnetMask, net.SubnetMask) &&
           CheckAddressText(c_.txtGateway, net.Gateway);
}

bool MainForm::checkSystemPage() {
    SystemSettings& sys = s_.Records.System;
    CommitText(c_.txtDVRName, sys.DvrName);
    // Stored only into the accounts the list names, as on leaving the box.
    if (!commitSystemPassword())
        return false;
    CommitText(c_.txtNTPServerAddress, sys.TimeDate.NtpServer);
    return true;
}

} // namespace falbrek
