/*
 * Fills the settings records with factory values, one function for each section of the setup.
 * SetAllDefaults runs them in one go, while RestoreFactoryDefaults also lets the caller redraw a
 * page after each section and then adjusts the first record channel. The functions loop over the
 * arrays as they are sized and do not resize them, so the records must already fit the recorder.
 * Frame rates depend on the model code and video type in the state, which therefore have to be set
 * beforehand.
 */
#include "setuptool/setup_state.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "setuptool/byte_helpers.h"
#include "setuptool/model_table.h"
#include "setuptool/tool_settings.h"

namespace falbrek {

namespace {

// Entries 0..n of the channel arrays, as they are sized.
std::size_t channels(const SettingsRecords& r) { return r.Camera.Cameras.size(); }

void setAddress(Bytes<4>& field, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    field = {a, b, c, d};
}

// Clears bits 0 to n, both included, and keeps the bits above. With n = 3 a mask of 0x00FF becomes
// 0x00F0; with n = -1 the loop does not run and the mask is unchanged.
void clearLowBits(Bytes<2>& maskField, int n) {
    std::int32_t mask = ModComFunction::BytesToInt(maskField);
    for (int bit = 0; bit <= n; ++bit)
        mask = ModRegistry::SetBit(static_cast<std::int16_t>(bit), false, mask);
    ModComFunction::IntToBytes(mask, maskField);
}

// The result depends on the current model and video type, so a default taken before either changes
// may no longer fit.
std::uint8_t maxFps(const SetupState& s, int resolution) {
    return static_cast<std::uint8_t>(
        ModModel::GetMaxFpsIndex(s.Target.ModelCode, s.CurrentVideoType, static_cast<std::int16_t>(resolution)));
}

} // namespace

namespace ModPublicVariable {

void SetCameraDefault(SetupState& s) {
    CameraSettings& cam = s.Records.Camera;
    cam.SequenceTime = 0;
    cam.Spot = 0;
    for (std::size_t k = 0; k < cam.Cameras.size(); ++k) {
        char name[8];
        // Names count from 1: entry 0 becomes CH-01 and entry 15 CH-16. These take 6 bytes with
        // the terminator, and snprintf cuts anything longer than the buffer.
        std::snprintf(name, sizeof name, "CH-%02u", static_cast<unsigned>(k + 1));
        SetText(cam.Cameras[k].CameraName, name);
        cam.Cameras[k].Covert = 0;
    }
    for (std::size_t k = 0; k < cam.Ptz.size(); ++k) {
        PtzChannel& p = cam.Ptz[k];
        p.PtzModel = 0;
        // Each camera gets its own id, starting at 1, so that no two share one by default.
        p.PtzId = static_cast<std::uint8_t>(k + 1);
        p.PanReverse = p.TiltReverse = p.ZoomReverse = p.FocusReverse = 0;
        p.BaudRate = 2;  // 9600
    }
    for (PictureChannel& p : cam.Pictures) {
        p.Contrast = 8;
        p.Brightness = 8;
        p.Hue = 8;
        p.Sharpness = 1;
        p.VerticalAperture = 1;
        p.ColorGain = 9;
    }
}

void SetRecordDefault(SetupState& s) {
    RecordSettings& rec = s.Records.Record;
    rec.Resolution = 1;
    rec.AudioRecord = 0;
    rec.RecordChannel = 0;
    rec.TimeOverlay = 0;
    const std::size_t c = channels(s.Records);
    // The ALL entry follows the cameras in this array. With 4 cameras, c is 4: entries 0 to 3 are
    // channels and entry 4 is ALL, which gets the same quality, mode and rates.
    for (std::size_t e = 0; e < rec.Channels.size(); ++e) {
        ChannelRecord& ch = rec.Channels[e];
        ch.Quality = 2;
        ch.EventQuality = 3;
        ch.RecordMode = kRecordManual;
        // Each of the three resolutions has its own rate slot, so a later change of Resolution
        // finds a rate that was looked up for it.
        for (int r = 0; r < 3; ++r)
            ch.Fps[static_cast<std::size_t>(r)] = maxFps(s, r);
        if (e < c)  // the ALL entry's schedule is left alone
            ch.Schedule.fill(0);
    }
    // The record page's channel list then stands on entry 1.
    rec.RecordChannel = 1;
}

void SetEventDefault(SetupState& s) {
    EventSettings& ev = s.Records.Event;
    const int n = s.Records.HighestChannel();
    for (auto& v : ev.MotionSensitivity)
        v = 4;
    for (auto& zone : ev.MotionZone)
        zone.fill(0xFF);
    // Links each sensor to the channel with the same index, so sensor 0 belongs to channel 0.
    for (std::size_t k = 0; k < ev.SensorChannelLink.size(); ++k)
        ev.SensorChannelLink[k] = static_cast<std::uint8_t>(k);
    // Pop-ups are switched off for the recorder's own channels; mask bits above n keep what they
    // hold.
    clearLowBits(ev.MotionEventPopup, n);
    clearLowBits(ev.SensorEventPopup, n);

    ev.MotionTrace = 0;
    ev.MotionEventPopdown = 0;
    ev.MatrixEventPopup = 0;
    ev.SelectedSensor = 0;
    for (auto& v : ev.SensorInputType)
        v = 0;
    ev.SensorEventPopdown = 0;
    ev.SelectedAlarmSensor = 0;
    for (auto& v : ev.SensorAlarmOutput)
        v = 0;
    ev.SelectedAlarmMotion = 0;
    for (auto& v : ev.MotionAlarmOutput)
        v = 0;
    ev.RelayTime = 0;
    ev.RecordFailAlarm = 0;
    ev.RecordWarningAlarm = 0;
    ev.PostAlarmRecord = 0;
    ev.FtpTriggerChannel = 0;
    for (auto& v : ev.FtpTriggerSensor)
        v = 0;
    for (auto& v : ev.FtpTriggerMotion)
        v = 0;

    FtpSettings& ftp = ev.Ftp;
    // The customary login name for public FTP servers. The target path "./" means the directory
    // the login starts in.
    SetText(ftp.FtpId, "anonymous");
    SetText(ftp.FtpPassword, "");
    SetText(ftp.TargetPath, "./");
    ftp.FtpImage = 0;
    ftp.FtpDataType = 0;

    MailSettings& mail = ev.Mail;
    mail.EmailSend = 0;
    mail.Prohibition = 0;
    mail.ProhibitionStart = 1;
    mail.ProhibitionEnd = 1;
    for (auto& a : mail.ReceiverAddress)
        SetText(a, "");
    mail.Authentication = 0;
    mail.Ssl = 1;
    mail.Mime = 1;
    SetText(mail.SenderAddress, "");
    SetText(mail.AuthenticationPassword, "");
    SetText(mail.AuthenticationId, "");
    mail.MailContents.fill(1);

    SetText(ev.FtpServerAddress, "0.0.0.0");
    SetText(ev.SmtpServerAddress, "0.0.0.0");
    // The standard SMTP port. It is stored as a number in bytes, unlike the server addresses
    // above, which are text.
    LongToBytes(25, ev.SmtpPort);
}

void SetPlayBackDefault(SetupState& s) {
    PlaybackSettings& pb = s.Records.Playback;
    // Entries count from 0, so the number of cameras is itself the index of ALL: with 4 cameras it
    // is 4.
    pb.PlaybackChannel = static_cast<std::uint8_t>(channels(s.Records));  // the ALL entry, n + 1
    pb.StartPoint = 0;
    pb.PlaybackAudio = 1;
}

void SetDisplayDefault(SetupState& s) {
    DisplaySettings& d = s.Records.Display;
    d.DisplayCameraName = 1;
    d.DisplayTimeDate = 1;
    d.DisplayHdd = 1;
    d.DisplayBorders = 1;
    d.Vga = 0;
    d.RecIcon = 0;
    d.MotionIcon = 1;
}

void SetNetworkDefault(SetupState& s) {
    NetworkSettings& net = s.Records.Network;
    net.NetworkType = 0;
    net.NetworkTypeCopy = 0;
    net.JpegChannel = 0;
    // Entries above n + 1 are not used and keep what they hold.
    const std::size_t used = std::min(channels(s.Records) + 1, net.JpegFps.size());
    // With 4 cameras this fills entries 0 to 4, ALL included; the minimum keeps the loop inside a
    // shorter array. There is one rate per entry here, taken for resolution 1.
    for (std::size_t e = 0; e < used; ++e)
        net.JpegFps[e] = maxFps(s, 1);
    LongToBytes(7100, net.DdnsPort);
    LongToBytes(7100, net.DdnsPort2);
    net.DdnsLink = 0;
    LongToBytes(80, net.NetworkPort);
    setAddress(net.IpAddress, 192, 168, 1, 200);
    setAddress(net.SubnetMask, 255, 255, 255, 0);
    setAddress(net.Gateway, 192, 168, 1, 1);
    LongToBytes(80, net.DhcpPort);
    LongToBytes(80, net.PppoePort);
    SetText(net.PppoeId, "dvr");
    SetText(net.PppoePassword, FactoryPassword());
    net.DualResolution = 1;
    net.DualAudioRecord = 0;
    net.DualRecordChannel = 0;
    for (DualCodecChannel& d : net.Dual) {
        d.DualQuality = 2;
        for (int r = 0; r < 3; ++r)
            d.DualFps[static_cast<std::size_t>(r)] = maxFps(s, r);
    }
    setAddress(net.DnsAddress, 0, 0, 0, 0);
    SetText(net.DdnsServer1, FactoryDdnsServer1());
    SetText(net.DdnsServer2, FactoryDdnsServer2());
    net.Bandwidth = 0;
}

void SetSystemDefault(SetupState& s) {
    SystemSettings& sys = s.Records.System;
    const int n = s.Records.HighestChannel();
    SetText(sys.DvrName, n == 3 ? "4CH DVR" : n == 7 ? "8CH DVR" : "16CH DVR");

    static constexpr const char* kNames[] = {"ADMIN", "USER_1", "USER_2", "USER_3", "USER_4", "USER_5"};
    const std::string factoryPassword = FactoryPassword();
    // All of the recorder's channels: 2^C - 1.
    const std::uint32_t allChannels = n >= 0 ? (std::uint32_t{1} << (n + 1)) - 1 : 0;
    for (std::size_t u = 0; u < sys.Users.size(); ++u) {
        UserAccount& a = sys.Users[u];
        // Accounts beyond the six names keep the name they have but still get the password and
        // rights below.
        if (u < std::size(kNames))
            SetText(a.Name, kNames[u]);
        // Just the first account gets the factory password; the others get an empty text. Both
        // branches are views, so the password is not copied, and the local string has to outlive
        // the call.
        SetText(a.Password, u == 0 ? std::string_view(factoryPassword) : std::string_view());
        // With n = 3 the mask is 2^4 - 1 = 15, bits 0 to 3; with n = 15 it is 65535. A negative n
        // gives 0, no channel.
        LongToBytes(allChannels, a.ChannelMask);
        a.PtzControl = 1;
        a.Playback = 1;
        a.Network = 1;
        a.Backup = 1;
        a.RecordSetupRight = u == 0 ? 1 : 0;
        a.NetworkAccess = 0;
    }
    s.DefaultAccountNames.assign(std::begin(kNames), std::end(kNames));
    // Must match the number of names in kNames.
    sys.UserCount = 6;
    sys.AutoKeyLock = 0;

    TimeDateSettings& t = sys.TimeDate;
    t.TimeFormat = 0;
    t.DateFormat = 0;
    t.NtpOn = 0;
    t.TimeZone = 0;
    SetText(t.NtpServer, FactoryNtpServer());

    sys.BuzzerSensor = sys.BuzzerMotion = sys.BuzzerVideoLoss = 0;
    sys.BuzzerRecordFail = sys.BuzzerRecordWarning = 0;
    sys.DvrLanguage = 'E';
    sys.DvrLanguageCopy = 'E';
    LongToBytes(0, sys.HddReserved);
    sys.HddWriteMode = 1;
    sys.HddReserved2.fill(0);
    sys.ForcedDeletion = 0;
    for (AuxOutput& o : sys.AuxOut)
        o = AuxOutput{};
    sys.Rs485Termination = 1;
    sys.DvrId = 1;
    sys.MatrixStart = 0;
}

} // namespace ModPublicVariable

void SetAllDefaults(SetupState& s) {
    using namespace ModPublicVariable;
    SetCameraDefault(s);
    SetRecordDefault(s);
    SetEventDefault(s);
    SetPlayBackDefault(s);
    SetDisplayDefault(s);
    SetNetworkDefault(s);
    SetSystemDefault(s);
}

// The table order is the section number handed to showPage, so it must follow the page order; the
// event page, for example, is 2. Each page is shown after its own section is reset and before the
// next one is.
void RestoreFactoryDefaults(SetupState& s, const std::function<void(int section)>& showPage) {
    using namespace ModPublicVariable;
    void (*const defaults[])(SetupState&) = {SetCameraDefault,  SetRecordDefault,  SetEventDefault,
                                             SetPlayBackDefault, SetDisplayDefault, SetNetworkDefault,
                                             SetSystemDefault};
    for (int section = 0; section < 7; ++section) {
        defaults[section](s);
        if (showPage)
            showPage(section);
    }
    // The record page then selects the first channel and CONTINUOUS.
    RecordSettings& rec = s.Records.Record;
    // This has to follow the loop, because SetRecordDefault leaves the selection on 1 and the mode
    // on manual. The other channels stay manual, and no showPage call follows.
    rec.RecordChannel = 0;
    if (!rec.Channels.empty())
        rec.Channels[0].RecordMode = kRecordContinuous;
}

} // namespace falbrek
