#pragma once
// The setup tool's parameter set: seven records, one per setup page, in the
// field order of the parameter image.
//
// Every field is held as the recorder stores it: single bytes as bytes,
// 16-bit masks and 32-bit numbers as runs of 2 or 4 bytes, most significant
// byte first (convert with the byte helpers), IPv4 addresses as four bytes,
// first part first, and texts as fixed-width raw bytes of the recorder's code
// page followed by NULs. Nothing here is reinterpreted, so reserved bytes and
// texts travel unchanged from a read to the next write.
//
// Per-channel arrays have one entry per channel (0..n) or one more for the
// ALL entry (0..n+1); ReDimChannelArrays sizes them for the highest channel
// index n of the target. Everything else has a fixed size.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace falbrek {

template <std::size_t N>
using Bytes = std::array<std::uint8_t, N>;
// A text field of N bytes: the text, then NULs (none when it fills the field).
template <std::size_t N>
using Text = std::array<std::uint8_t, N>;

// Stores bytes into a text field: cut to N, the rest NUL.
template <std::size_t N>
void SetText(Text<N>& field, std::string_view bytes) {
    field.fill(0);
    for (std::size_t i = 0; i < N && i < bytes.size(); ++i)
        field[i] = static_cast<std::uint8_t>(bytes[i]);
}

// The bytes of a text field up to its first NUL.
template <std::size_t N>
std::string TextOf(const Text<N>& field) {
    std::string s;
    for (std::uint8_t b : field) {
        if (b == 0)
            break;
        s.push_back(static_cast<char>(b));
    }
    return s;
}

// ---- Camera ----------------------------------------------------------------

struct CameraChannel {          // 16 bytes
    Text<13> CameraName{};
    Bytes<2> CameraReserved{};
    std::uint8_t Covert = 0;

    bool operator==(const CameraChannel&) const = default;
};

struct PtzChannel {             // 8 bytes
    std::uint8_t PtzModel = 0;
    std::uint8_t PtzId = 0;
    std::uint8_t PanReverse = 0;
    std::uint8_t TiltReverse = 0;
    std::uint8_t ZoomReverse = 0;
    std::uint8_t FocusReverse = 0;
    std::uint8_t BaudRate = 0;
    std::uint8_t PtzReserved = 0;

    bool operator==(const PtzChannel&) const = default;
};

struct PictureChannel {         // 8 bytes
    std::uint8_t Contrast = 0;
    std::uint8_t Brightness = 0;
    std::uint8_t Hue = 0;
    std::uint8_t Sharpness = 0;
    std::uint8_t VerticalAperture = 0;
    std::uint8_t ColorGain = 0;
    Bytes<2> PictureReserved{};

    bool operator==(const PictureChannel&) const = default;
};

struct CameraSettings {
    std::uint8_t SequenceTime = 0;
    std::uint8_t CameraHeaderReserved = 0;
    std::uint8_t Spot = 0;
    std::vector<CameraChannel> Cameras;    // 0..n
    std::vector<PtzChannel> Ptz;           // 0..n
    std::vector<PictureChannel> Pictures;  // 0..n
    Bytes<9> CameraTail{};

    bool operator==(const CameraSettings&) const = default;
};

// ---- Record ----------------------------------------------------------------

constexpr std::size_t kScheduleBytes = 168;  // 7 days x 24 hours, day-major

struct ChannelRecord {          // 177 bytes
    std::uint8_t Quality = 0;
    Bytes<3> Fps{};             // per resolution 0..2
    std::uint8_t EventQuality = 0;
    Bytes<3> EventFps{};
    std::uint8_t RecordMode = 0;
    Bytes<kScheduleBytes> Schedule{};  // byte 24 * day + hour, day 0 = Sunday

    bool operator==(const ChannelRecord&) const = default;
};

struct RecordSettings {
    std::uint8_t Resolution = 0;
    std::uint8_t AudioRecord = 0;
    std::uint8_t RecordChannel = 0;
    std::uint8_t TimeOverlay = 0;
    std::vector<ChannelRecord> Channels;   // 0..n+1
    Bytes<8> RecordTail{};

    bool operator==(const RecordSettings&) const = default;
};

// Record modes (list positions of the record mode list).
enum RecordMode : std::uint8_t {
    kRecordManual = 0,
    kRecordContinuous = 1,
    kRecordMotion = 2,
    kRecordSensor = 3,
    kRecordMotionSensor = 4,
    kRecordContEvent = 5,
    kRecordSchedule = 6,
};

// ---- Event -----------------------------------------------------------------

constexpr std::size_t kMotionZoneBytes = 50;  // 18 rows x 22 cells, LSB first
constexpr int kMotionZoneRows = 18;
constexpr int kMotionZoneColumns = 22;

struct FtpSettings {            // 102 bytes
    Text<32> FtpId{};
    Text<13> FtpPassword{};
    Bytes<3> FtpReserved{};
    Text<21> TargetPath{};
    std::uint8_t FtpImage = 0;
    std::uint8_t FtpDataType = 0;
    Bytes<31> FtpTail{};

    bool operator==(const FtpSettings&) const = default;
};

struct MailSettings {           // 251 bytes
    std::uint8_t EmailSend = 0;
    std::uint8_t Prohibition = 0;
    std::uint8_t ProhibitionStart = 0;
    std::uint8_t ProhibitionEnd = 0;
    std::array<Text<32>, 4> ReceiverAddress{};
    std::uint8_t Authentication = 0;
    std::uint8_t Ssl = 0;
    std::uint8_t Mime = 0;
    std::uint8_t MailReserved1 = 0;
    Text<32> SenderAddress{};
    Text<13> AuthenticationPassword{};
    Bytes<3> MailReserved2{};
    Text<32> AuthenticationId{};
    Bytes<5> MailContents{};    // Motion, Sensor, Video Loss, Record Status, System Access
    Bytes<30> MailTail{};

    bool operator==(const MailSettings&) const = default;
};

using MotionZoneBits = Bytes<kMotionZoneBytes>;

struct EventSettings {
    std::vector<std::uint8_t> MotionSensitivity;  // 0..n
    std::vector<MotionZoneBits> MotionZone;       // 0..n
    std::uint8_t MotionTrace = 0;
    Bytes<2> MotionEventPopup{};                  // 16-bit mask, high byte first
    std::uint8_t MotionEventPopdown = 0;
    std::uint8_t MatrixEventPopup = 0;
    Bytes<31> EventReserved1{};
    std::uint8_t SelectedSensor = 0;
    std::vector<std::uint8_t> SensorInputType;    // 0..n
    std::uint8_t EventReserved2 = 0;
    std::vector<std::uint8_t> SensorChannelLink;  // 0..n
    Bytes<2> SensorEventPopup{};
    std::uint8_t SensorEventPopdown = 0;
    Bytes<31> EventReserved3{};
    std::uint8_t SelectedAlarmSensor = 0;
    std::vector<std::uint8_t> SensorAlarmOutput;  // 0..n+1
    std::uint8_t SelectedAlarmMotion = 0;
    std::vector<std::uint8_t> MotionAlarmOutput;  // 0..n+1
    std::uint8_t RelayTime = 0;
    std::uint8_t RecordFailAlarm = 0;
    std::uint8_t RecordWarningAlarm = 0;
    Bytes<31> EventReserved4{};
    std::uint8_t PostAlarmRecord = 0;
    Bytes<3> EventReserved5{};
    FtpSettings Ftp;
    std::uint8_t FtpTriggerChannel = 0;
    std::vector<std::uint8_t> FtpTriggerSensor;   // 0..n+1
    std::vector<std::uint8_t> FtpTriggerMotion;   // 0..n+1
    Bytes<31> EventReserved6{};
    MailSettings Mail;
    Bytes<4> EventReserved7{};
    Text<32> FtpServerAddress{};
    Text<32> SmtpServerAddress{};
    Bytes<4> SmtpPort{};
    Bytes<74> EventTail{};

    bool operator==(const EventSettings&) const = default;
};

// ---- Playback, display -----------------------------------------------------

struct PlaybackSettings {       // 8 bytes
    std::uint8_t PlaybackChannel = 0;
    std::uint8_t StartPoint = 0;
    std::uint8_t PlaybackAudio = 0;
    Bytes<5> PlaybackReserved{};

    bool operator==(const PlaybackSettings&) const = default;
};

struct DisplaySettings {        // 7 bytes
    std::uint8_t DisplayCameraName = 0;
    std::uint8_t DisplayTimeDate = 0;
    std::uint8_t DisplayHdd = 0;
    std::uint8_t DisplayBorders = 0;
    std::uint8_t Vga = 0;
    std::uint8_t RecIcon = 0;
    std::uint8_t MotionIcon = 0;

    bool operator==(const DisplaySettings&) const = default;
};

// ---- Network ---------------------------------------------------------------

constexpr std::size_t kJpegFpsEntries = 17;

struct DualCodecChannel {       // 4 bytes
    std::uint8_t DualQuality = 0;
    Bytes<3> DualFps{};

    bool operator==(const DualCodecChannel&) const = default;
};

struct NetworkSettings {
    std::uint8_t NetworkType = 0;
    std::uint8_t NetworkTypeCopy = 0;
    std::uint8_t JpegChannel = 0;
    Bytes<kJpegFpsEntries> JpegFps{};  // 0..n channels, n+1 ALL, the rest unused
    Bytes<4> DdnsPort{};
    Bytes<4> DdnsPort2{};
    std::uint8_t DdnsLink = 0;
    Bytes<3> NetworkReserved{};
    Bytes<4> NetworkPort{};
    Bytes<4> IpAddress{};
    Bytes<4> SubnetMask{};
    Bytes<4> Gateway{};
    Bytes<4> DhcpPort{};
    Bytes<4> PppoePort{};
    Text<32> PppoeId{};
    Text<13> PppoePassword{};
    Bytes<3> PppoeReserved{};
    std::uint8_t DualResolution = 0;
    std::uint8_t DualAudioRecord = 0;
    std::uint8_t DualRecordChannel = 0;
    std::vector<DualCodecChannel> Dual;  // 0..n+1
    Bytes<4> DnsAddress{};
    Text<32> DdnsServer1{};
    Text<32> DdnsServer2{};
    std::uint8_t Bandwidth = 0;
    Bytes<7> NetworkTail{};

    bool operator==(const NetworkSettings&) const = default;
};

// ---- System ----------------------------------------------------------------

constexpr std::size_t kUserSlots = 20;
constexpr std::size_t kAuxOutputs = 4;

struct UserAccount {            // 38 bytes
    Text<10> Name{};
    Text<9> Password{};
    std::uint8_t UserReserved1 = 0;
    Bytes<4> ChannelMask{};     // 32-bit, bit c = channel c
    std::uint8_t PtzControl = 0;
    std::uint8_t Playback = 0;
    std::uint8_t Network = 0;
    std::uint8_t Backup = 0;
    std::uint8_t RecordSetupRight = 0;
    std::uint8_t NetworkAccess = 0;
    Bytes<8> UserReserved2{};

    bool operator==(const UserAccount&) const = default;
};

struct TimeDateSettings {       // 44 bytes
    std::uint8_t TimeFormat = 0;
    std::uint8_t DateFormat = 0;
    Bytes<6> TimeReserved1{};
    std::uint8_t NtpOn = 0;
    std::uint8_t TimeZone = 0;
    Bytes<2> TimeReserved2{};
    Text<32> NtpServer{};

    bool operator==(const TimeDateSettings&) const = default;
};

struct AuxOutput {
    std::uint8_t Active = 0;
    std::uint8_t Function = 0;

    bool operator==(const AuxOutput&) const = default;
};

struct SystemSettings {         // 872 bytes
    Text<13> DvrName{};
    Bytes<11> SystemReserved1{};
    std::array<UserAccount, kUserSlots> Users{};
    std::uint8_t UserCount = 0;
    std::uint8_t AutoKeyLock = 0;
    TimeDateSettings TimeDate;
    std::uint8_t BuzzerSensor = 0;
    std::uint8_t BuzzerMotion = 0;
    std::uint8_t BuzzerVideoLoss = 0;
    std::uint8_t BuzzerRecordFail = 0;
    std::uint8_t BuzzerRecordWarning = 0;
    std::uint8_t BuzzerReserved = 0;
    std::uint8_t DvrLanguage = 0;
    std::uint8_t DvrLanguageCopy = 0;
    Bytes<2> SystemReserved2{};
    Bytes<4> HddReserved{};
    std::uint8_t HddWriteMode = 0;
    Bytes<2> HddReserved2{};
    std::uint8_t ForcedDeletion = 0;
    std::array<AuxOutput, kAuxOutputs> AuxOut{};
    std::uint8_t Rs485Termination = 0;
    Bytes<7> AuxReserved{};
    std::uint8_t DvrId = 0;
    std::uint8_t SystemReserved3 = 0;
    std::uint8_t MatrixStart = 0;
    Bytes<5> SystemTail{};

    bool operator==(const SystemSettings&) const = default;
};

// ---- The whole set ---------------------------------------------------------

struct SettingsRecords {
    CameraSettings Camera;
    RecordSettings Record;
    EventSettings Event;
    PlaybackSettings Playback;
    DisplaySettings Display;
    NetworkSettings Network;
    SystemSettings System;

    // n as the arrays are sized now (-1 before they are sized).
    int HighestChannel() const { return static_cast<int>(Camera.Cameras.size()) - 1; }

    bool operator==(const SettingsRecords&) const = default;
};

// The highest channel index the image has room for (16 channels).
constexpr int kMaxHighestChannel = 15;

} // namespace falbrek
