// The network page: network type with its three frames, DDNS, ports and
// addresses, PPPoE, the JPEG rates, the dual-codec stream and the bandwidth.
#include <QFrame>

#include "platform/text.h"

#include "setuptool/byte_helpers.h"
#include "setuptool/input_filters.h"
#include "setuptool/main_form.h"
#include "setuptool/page_layout.h"
#include "setuptool/setup_state.h"

namespace falbrek {

namespace {

using namespace layout;

// The type frames share one place below the network type list.
constexpr int kTypeFrameLeft = 120;
// In twips, which Twips() and MoveTwips() convert, unlike the pixel positions used on the rest of
// the page.
constexpr int kTypeFrameTop = 2520;

QString AddressText(const Bytes<4>& a) {
    return QStringLiteral("%1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
}

using ModCtrlFunction::FixedTextShown;

// Every box selects its text on entry; key filter and commit as given.
void WireBox(TextBox* box, std::function<void(int&)> keys, std::function<void()> commit) {
    // The handlers keep the bare pointer; they belong to the box itself, so the pointer is valid
    // whenever they run.
    box->GotFocus = [box] { ModCtrlFunction::SelectAllText(box); };
    box->KeyPress = std::move(keys);
    box->LostFocus = std::move(commit);
}

// A refused key is reported back by setting the caller's code to 0.
void AddressKey(int& key) {
    if (!ModPublicVariable::IsAddressKey(key))
        key = 0;
}

// All three frames get the same place and size, so they cover each other and only one may be
// visible; arrangeNetworkFrames sees to that. The height holds the tallest, the static one, whose
// last row ends at 104 + 21 = 125.
QFrame* TypeFrame(QWidget* page, const char* name) {
    auto* f = new QFrame(page);
    f->setObjectName(QString::fromLatin1(name));
    f->setFrameShape(QFrame::NoFrame);
    f->setGeometry(Twips(kTypeFrameLeft), Twips(kTypeFrameTop), 320, 140);
    return f;
}

// "Port" with its box and the range hint.
TextBox* PortRow(QWidget* parent, const char* box, const char* label, int y) {
    Caption(parent, QString::fromLatin1(label), 191, "Port", 4, y, 120);
    // Four characters at most, which matches the upper limit 9999 in the hint.
    TextBox* t = Box(parent, box, 4, 128, y, 60);
    Fixed(parent, "(0~9999)", 194, y, 70);
    return t;
}

} // namespace

// Creates the controls and keeps in c_ those needed later; it sets no values and no handlers. It
// has to run before wireNetworkPage and ShowNetworkSetup, which use these pointers unchecked.
// Positions inside a group or frame count from that parent's corner.
void MainForm::buildNetworkPage() {
    QWidget* p = pages_[5];

    QGroupBox* ddns = Group(p, "Frame_DynamicDNS", 230, "DDNS Setup", 8, 18, 320, 76);
    Caption(ddns, QStringLiteral("LabelDNSServer1"), 188, "DDNS Server Address1", 6, 20, 126);
    c_.txtDNSServer1 = Box(ddns, "txtDNSServer1", 15, 134, 20, 178);
    c_.txtDNSPort1 = PortRow(ddns, "txtDNSPort1", "LabelDNSPort1", 46);

    Caption(p, QStringLiteral("LabelNetworkType"), 180, "Network Type", 12, 104, 120);
    c_.Combo_NetworkType = List(p, QStringLiteral("Combo_NetworkType"), 136, 104, 120);
    // Kept in c_, unlike most captions, because it is hidden together with its address box under
    // DHCP.
    c_.NetworkSetupLabel1 = Caption(p, ArrayName("NetworkSetupLabel", 1), 189, "DNS IP", 12, 132, 120);
    c_.txtDNSAddress = Box(p, "txtDNSAddress", 15, 136, 132, 120);

    QFrame* fixed = TypeFrame(p, "StaticIP");
    Caption(fixed, QStringLiteral("LabelDDNSLink"), 231, "DDNS Link", 4, 0, 120);
    c_.DDNSLink = Options(fixed, "DDNSLink", {"OFF", "ON"}, 128, 0, 60);
    c_.txtNetworkPort = PortRow(fixed, "txtNetworkPort", "LabelNetworkPort", 26);
    Caption(fixed, QStringLiteral("LabelIPAddress"), 182, "IP Address", 4, 52, 120);
    c_.txtIPAddress = Box(fixed, "txtIPAddress", 15, 128, 52, 120);
    Caption(fixed, QStringLiteral("LabelSubnetMask"), 183, "Subnet Mask", 4, 78, 120);
    c_.txtSubnetMask = Box(fixed, "txtSubnetMask", 15, 128, 78, 120);
    Caption(fixed, QStringLiteral("LabelGateway"), 184, "Gateway", 4, 104, 120);
    c_.txtGateway = Box(fixed, "txtGateway", 15, 128, 104, 120);
    c_.StaticIP = fixed;

    // Each network type has its own port box and its own record field, so changing the type does
    // not carry a port over.
    QFrame* dhcp = TypeFrame(p, "DHCP");
    c_.txtDHCPPort = PortRow(dhcp, "txtDHCPPort", "LabelDHCPPort", 0);
    c_.DHCP = dhcp;

    QFrame* pppoe = TypeFrame(p, "PPPoE");
    c_.txtPPPOEPort = PortRow(pppoe, "txtPPPOEPort", "LabelPPPOEPort", 0);
    Caption(pppoe, QStringLiteral("LabelID"), 167, "ID", 4, 26, 120);
    c_.txtID = Box(pppoe, "txtID", 31, 128, 26, 184);
    Caption(pppoe, QStringLiteral("LabelPassword"), 168, "Password", 4, 52, 120);
    c_.txtPassword = Box(pppoe, "txtPassword", 12, 128, 52, 120);
    // Only the display is masked; text() still returns the typed characters, which the commit
    // handler needs.
    c_.txtPassword->setEchoMode(QLineEdit::Password);
    c_.PPPoE = pppoe;

    QGroupBox* jpeg = Group(p, "FrmJpegFPS", 311, "Jpeg Frame rate", 340, 18, 317, 52);
    c_.Combo_Jpeg_FPS_CH = List(jpeg, QStringLiteral("Combo_Jpeg_FPS_CH"), 6, 22, 80);
    Caption(jpeg, QStringLiteral("LabelJpegFPS"), 312, "Frame rate(FPS)", 96, 22, 110);
    c_.Combo_Jpeg_FPS = List(jpeg, QStringLiteral("Combo_Jpeg_FPS"), 210, 22, 60);

    // Text number 0 sets no tag on the group, so its title is not tied to a language text.
    QGroupBox* dual = Group(p, "DualCodecSetup", 0, "Dual Codec Setup", 340, 76, 317, 206);
    Caption(dual, QStringLiteral("LabelDualResolution"), 130, "Resolution", 6, 20, 100);
    // Built by hand instead of with Options(), which places buttons side by side; these stand
    // below each other at y 20, 40 and 60.
    c_.DualResolution = new OptionRow("DualResolution", 3, dual);
    // The order matters: the button's index is what the record stores, so 1 means 360 x 240.
    static constexpr const char* kNtscCaptions[] = {"720 x 240", "360 x 240", "720 x 480"};
    for (int i = 0; i < 3; ++i) {
        c_.DualResolution->Button(i)->setText(QString::fromLatin1(kNtscCaptions[i]));
        Place(c_.DualResolution->Button(i), 110, 20 + 20 * i, 150);
    }
    Caption(dual, QStringLiteral("LabelDualChannel"), 110, "Channel", 6, 86, 100);
    c_.Combo_DualRecordChannel = List(dual, QStringLiteral("Combo_DualRecordChannel"), 110, 86, 100);
    Caption(dual, QStringLiteral("LabelDualQuality"), 131, "Quality", 6, 112, 100);
    c_.Combo_DualQuality = List(dual, QStringLiteral("Combo_DualQuality"), 110, 112, 100);
    Caption(dual, QStringLiteral("LabelDualFPS"), 133, "Frame Rate(FPS)", 6, 138, 100);
    c_.Combo_DualFPS = List(dual, QStringLiteral("Combo_DualFPS"), 110, 138, 60);
    Caption(dual, QStringLiteral("LabelCurrentDual"), 136, "(Current", 110, 162, 52);
    // This label and DualMax start empty. With the captions around them the row reads "(Current x
    // / Max y)".
    c_.DualCurrent = Place(new QLabel(dual), 164, 162, 30);
    c_.DualCurrent->setObjectName(QStringLiteral("DualCurrent"));
    Fixed(dual, "/", 196, 162, 8);
    Caption(dual, QStringLiteral("LabelMaxDual"), 137, "Max", 206, 162, 28);
    c_.DualMax = Place(new QLabel(dual), 236, 162, 30);
    c_.DualMax->setObjectName(QStringLiteral("DualMax"));
    Fixed(dual, ")", 268, 162, 8);
    // Kept in the records and selected by the show, never offered.
    QLabel* audio = Caption(dual, QStringLiteral("LabelDualAudioRecord"), 135, "Audio Record", 6, 184, 100);
    c_.Opt_DualAudioRecord = Options(dual, "Opt_DualAudioRecord", {"Off", "On"}, 110, 184, 64);
    // Each widget is hidden explicitly, because Qt shows a parent's children along with it unless
    // they were hidden themselves.
    audio->setVisible(false);
    c_.Opt_DualAudioRecord->Button(0)->setVisible(false);
    c_.Opt_DualAudioRecord->Button(1)->setVisible(false);

    Caption(p, QStringLiteral("LabelBandwidth"), 341, "Bandwidth Limitation", 346, 292, 140);
    c_.Combo_Bandwidth = List(p, QStringLiteral("Combo_Bandwidth"), 490, 292, 120);
}

// Connects the controls to the network record, so a change is stored at once without a separate
// save step. The handlers capture net by reference; it refers to the record inside s_ and not to a
// local object, so it stays valid after this function returns.
void MainForm::wireNetworkPage() {
    NetworkSettings& net = s_.Records.Network;
    c_.Combo_NetworkType->Click = [this, &net] {
        const int type = c_.Combo_NetworkType->ListIndex();
        net.NetworkType = static_cast<std::uint8_t>(type);
        // Both fields have to hold the same type, so they are written together.
        net.NetworkTypeCopy = static_cast<std::uint8_t>(type);
        arrangeNetworkFrames(type);
    };
    c_.DDNSLink->Click = [&net](int i) { net.DdnsLink = static_cast<std::uint8_t>(i); };
    c_.Combo_Jpeg_FPS_CH->Click = [this, &net] {
        net.JpegChannel = static_cast<std::uint8_t>(c_.Combo_Jpeg_FPS_CH->ListIndex());
        // Shows the rate stored for the newly chosen channel, so the rate list follows the channel
        // list.
        RunStep([&] { c_.Combo_Jpeg_FPS->SetListIndex(At(net.JpegFps, net.JpegChannel)); });
    };
    c_.Combo_Jpeg_FPS->Click = [this, &net] {
        const auto rate = static_cast<std::uint8_t>(c_.Combo_Jpeg_FPS->ListIndex());
        // If the chosen entry cannot be stored, the copying below is skipped too.
        if (!RunStep([&] { At(net.JpegFps, net.JpegChannel) = rate; }))
            return;
        const int n = s_.Target.HighestChannel;
        // The entry after the last channel stands for all of them. With HighestChannel 15 that is
        // entry 16, and its rate is written to entries 0 to 16, each in a step of its own.
        if (net.JpegChannel == n + 1)
            for (int e = 0; e <= n + 1; ++e)
                RunStep([&] { At(net.JpegFps, e) = rate; });
    };
    c_.DualResolution->Click = [this, &net](int i) {
        net.DualResolution = static_cast<std::uint8_t>(i);
        // The list is refilled before the selection, because the index set below has to refer to
        // the new entries. Rates are stored per channel entry and resolution, so another
        // resolution brings up another stored rate.
        refillDualFpsList();
        const int entry = c_.Combo_DualRecordChannel->ListIndex();
        RunStep([&] { c_.Combo_DualFPS->SetListIndex(At(At(net.Dual, entry).DualFps, net.DualResolution)); });
    };
    c_.Combo_DualRecordChannel->Click = [this, &net] {
        refillDualFpsList();
        const int entry = c_.Combo_DualRecordChannel->ListIndex();
        net.DualRecordChannel = static_cast<std::uint8_t>(entry);
        // Quality is kept once per channel entry, while the rate also depends on the resolution:
        // entry 2 at resolution 1 uses DualFps[1] of Dual[2].
        RunStep([&] { c_.Combo_DualQuality->SetListIndex(At(net.Dual, entry).DualQuality); });
        RunStep([&] { c_.Combo_DualFPS->SetListIndex(At(At(net.Dual, entry).DualFps, net.DualResolution)); });
    };
    c_.Combo_DualQuality->Click = [this, &net] {
        const int entry = c_.Combo_DualRecordChannel->ListIndex();
        // Changes the selected entry only; unlike the JPEG rate, nothing is copied to the other
        // channels here.
        RunStep([&] { At(net.Dual, entry).DualQuality = static_cast<std::uint8_t>(c_.Combo_DualQuality->ListIndex()); });
    };
    c_.Opt_DualAudioRecord->Click = [&net](int i) { net.DualAudioRecord = static_cast<std::uint8_t>(i); };
    c_.Combo_Bandwidth->Click = [this, &net] {
        net.Bandwidth = static_cast<std::uint8_t>(c_.Combo_Bandwidth->ListIndex());
    };

    using ModCtrlFunction::CheckNumberKey;
    using ModCtrlFunction::CheckTextKey;
    const std::pair<TextBox*, Bytes<4>*> ports[] = {
        {c_.txtDNSPort1, &net.DdnsPort}, {c_.txtNetworkPort, &net.NetworkPort},
        {c_.txtDHCPPort, &net.DhcpPort}, {c_.txtPPPOEPort, &net.PppoePort}};
    // box and field are copied into the handler because the table ends with this function. What
    // they point to, the control and the record field, lives on.
    for (const auto& [box, field] : ports)
        WireBox(box, CheckNumberKey, [box, field] { ModCtrlFunction::CheckPortText(box, *field); });
    // The DNS address box lies outside the type frames but is filtered and committed like the
    // other three.
    const std::pair<TextBox*, Bytes<4>*> addresses[] = {
        {c_.txtIPAddress, &net.IpAddress}, {c_.txtSubnetMask, &net.SubnetMask},
        {c_.txtGateway, &net.Gateway}, {c_.txtDNSAddress, &net.DnsAddress}};
    for (const auto& [box, field] : addresses)
        WireBox(box, AddressKey, [box, field] { ModCtrlFunction::CheckAddressText(box, *field); });
    WireBox(c_.txtID, CheckTextKey, [this, &net] { ModCtrlFunction::CheckFixedText(c_.txtID, net.PppoeId); });
    WireBox(c_.txtPassword, CheckTextKey,
            [this, &net] { ModCtrlFunction::CheckFixedText(c_.txtPassword, net.PppoePassword); });
    // The DDNS server is stored as it stands, also when emptied.
    WireBox(c_.txtDNSServer1, CheckTextKey, [this, &net] {
        // The text is converted to the code page before padding, because the field's size counts
        // bytes and one character may need more than one.
        const std::string padded = ModCtrlFunction::PadFixedString(vx::text::toCodePage(c_.txtDNSServer1->text()),
                                                                   net.DdnsServer1.size());
        SetText(net.DdnsServer1, padded);
    });
}

void MainForm::arrangeNetworkFrames(int type) {
    // Any type other than 0 and 1 takes the PPPoE frame, so exactly one frame is shown even for an
    // unexpected value.
    QWidget* shown = type == 0 ? c_.StaticIP : type == 1 ? c_.DHCP : c_.PPPoE;
    for (QWidget* f : {c_.StaticIP, c_.DHCP, c_.PPPoE})
        f->setVisible(f == shown);
    MoveTwips(shown, kTypeFrameLeft, kTypeFrameTop);
    // DHCP brings its own name server; the field stays stored all the same.
    c_.txtDNSAddress->setVisible(type != 1);
    c_.NetworkSetupLabel1->setVisible(type != 1);
}

// The ALL entry offers only the rates within the budget, except on four
// channels, where every rate fits.
void MainForm::refillDualFpsList() {
    // HighestChannel counts from 0, so 3 means four channels.
    if (s_.Target.HighestChannel == 3)
        FillDualFpsList();
    else
        SetDualFpsList();
}

// Copies the network record into the controls, the opposite direction to the handlers set in
// wireNetworkPage. Ports are stored as four bytes and shown as one decimal number, addresses as
// four separate parts.
void MainForm::ShowNetworkSetup() {
    NetworkSettings& net = s_.Records.Network;
    using ModPublicVariable::BytesToLong;
    c_.Combo_NetworkType->SetListIndex(net.NetworkType);
    c_.txtDNSPort1->SetText(QString::number(BytesToLong(net.DdnsPort)));
    c_.DDNSLink->SetValue(net.DdnsLink);
    c_.txtNetworkPort->SetText(QString::number(BytesToLong(net.NetworkPort)));
    c_.txtIPAddress->SetText(AddressText(net.IpAddress));
    c_.txtSubnetMask->SetText(AddressText(net.SubnetMask));
    c_.txtGateway->SetText(AddressText(net.Gateway));
    c_.txtDHCPPort->SetText(QString::number(BytesToLong(net.DhcpPort)));
    c_.txtPPPOEPort->SetText(QString::number(BytesToLong(net.PppoePort)));
    c_.txtID->SetText(FixedTextShown(net.PppoeId));
    c_.txtPassword->SetText(FixedTextShown(net.PppoePassword));
    c_.txtDNSAddress->SetText(AddressText(net.DnsAddress));
    c_.txtDNSServer1->SetText(FixedTextShown(net.DdnsServer1));

    c_.Combo_Jpeg_FPS_CH->SetListIndex(net.JpegChannel);
    // Needs the channel from the line before: the rate shown is the one stored for that entry.
    RunStep([&] { c_.Combo_Jpeg_FPS->SetListIndex(At(net.JpegFps, net.JpegChannel)); });

    // Resolution and channel are selected before quality and rate, because the two lookups below
    // depend on them.
    c_.DualResolution->SetValue(net.DualResolution);
    c_.Combo_DualRecordChannel->SetListIndex(net.DualRecordChannel);
    c_.Opt_DualAudioRecord->SetValue(net.DualAudioRecord);
    // Read back from the list, so the lookups use the entry it really has selected.
    const int entry = c_.Combo_DualRecordChannel->ListIndex();
    RunStep([&] { c_.Combo_DualQuality->SetListIndex(At(net.Dual, entry).DualQuality); });
    RunStep([&] { c_.Combo_DualFPS->SetListIndex(At(At(net.Dual, entry).DualFps, net.DualResolution)); });
    showDualTotal();

    c_.Combo_Bandwidth->SetListIndex(net.Bandwidth);
    // Sent last, so that a receiver finds the page already filled. 5 is also the page's index in
    // pages_.
    emit pageShown(5);
}

} // namespace falbrek
