/*
 * Pins the values a recorder's settings start with and those they return to on a factory reset.
 * Most tests build a state by setting the target, then sizing the channel arrays, then filling in
 * defaults; that order matters because sizing reads the target and wipes whatever the arrays held.
 * One test walks a table of models under both video standards, and another dirties a filled state
 * and resets it to separate overwritten fields from kept ones. The rest cover the stored factory
 * password, the array limits and the fixed-width text fields.
 */
#include <gtest/gtest.h>

#include <string>

#include "setuptool/byte_helpers.h"
#include "setuptool/model_table.h"
#include "setuptool/setup_state.h"
#include "setuptool/tool_settings.h"

using namespace falbrek;

namespace {

// Builds the expected bytes independently of SetText, so a fault there cannot hide in both sides
// of a comparison. Input past N is cut, shorter input leaves zeros behind it, and input of exactly
// N bytes has no NUL.
template <std::size_t N>
Text<N> text(std::string_view s) {
    Text<N> t{};
    for (std::size_t i = 0; i < s.size() && i < N; ++i)
        t[i] = static_cast<std::uint8_t>(s[i]);
    return t;
}

// Takes the highest channel index, not the count: n = 3 gives four channels. The sizing check is
// an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value, so a
// failed sizing is reported but the defaults still run.
SetupState started(std::int16_t code, std::int16_t n, std::int16_t video) {
    SetupState s;
    s.Target.ModelCode = code;
    s.Target.HighestChannel = n;
    s.CurrentVideoType = video;
    EXPECT_TRUE(SelectModel::ReDimChannelArrays(s));
    SetAllDefaults(s);
    return s;
}

// One row of model-dependent defaults; whatever is the same for all rows is written out in the
// test body. The mask has the low n + 1 bits set, so n = 7 gives 0x00FF.
struct Expected {
    std::int16_t code;
    std::int16_t n;
    Bytes<3> fpsNtsc;
    Bytes<3> fpsPal;
    const char* dvrName;
    std::uint32_t channelMask;
};

// The frame rates depend on the channel count and, above four channels, on the video standard:
// with eight channels the third rate is 9 for NTSC and 7 for PAL, while four channels keep 10
// throughout.
const Expected kModels[] = {
    {12, 3, {10, 10, 10}, {10, 10, 10}, "4CH DVR", 0x000F},
    {13, 3, {10, 10, 10}, {10, 10, 10}, "4CH DVR", 0x000F},
    {14, 7, {10, 10, 9}, {10, 10, 7}, "8CH DVR", 0x00FF},
    {15, 15, {9, 10, 6}, {7, 10, 5}, "16CH DVR", 0xFFFF},
    {16, 3, {10, 10, 10}, {10, 10, 10}, "4CH DVR", 0x000F},
    {17, 7, {10, 10, 9}, {10, 10, 7}, "8CH DVR", 0x00FF},
    {18, 15, {9, 10, 6}, {7, 10, 5}, "16CH DVR", 0xFFFF},
    {19, 3, {10, 10, 10}, {10, 10, 10}, "4CH DVR", 0x000F},
    {20, 7, {10, 10, 9}, {10, 10, 7}, "8CH DVR", 0x00FF},
    {21, 15, {9, 10, 6}, {7, 10, 5}, "16CH DVR", 0xFFFF},
};

} // namespace

// SCOPED_TRACE names the model and standard in each failure, since the same assertions run for
// every combination.
TEST(SetupFactoryDefaults, EveryModelAndVideoStandard) {
    for (const Expected& m : kModels) {
        for (std::int16_t video = 0; video < 2; ++video) {
            SCOPED_TRACE(testing::Message() << "model " << m.code << " video " << video);
            const SetupState s = started(m.code, m.n, video);
            const SettingsRecords& r = s.Records;
            // c is the channel count. Arrays with an extra ALL entry have c + 1 elements, with ALL
            // at index c: for n = 3 that is five elements, ALL at 4.
            const std::size_t c = static_cast<std::size_t>(m.n) + 1;
            const Bytes<3>& fps = video == 0 ? m.fpsNtsc : m.fpsPal;

            // Camera
            ASSERT_EQ(r.Camera.Cameras.size(), c);
            for (std::size_t k = 0; k < c; ++k) {
                char name[8];
                std::snprintf(name, sizeof name, "CH-%02u", static_cast<unsigned>(k + 1));
                EXPECT_EQ(r.Camera.Cameras[k].CameraName, text<13>(name));
                EXPECT_EQ(r.Camera.Ptz[k].PtzId, k + 1);
                EXPECT_EQ(r.Camera.Ptz[k].BaudRate, 2);
                const PictureChannel& p = r.Camera.Pictures[k];
                EXPECT_EQ((Bytes<6>{p.Contrast, p.Brightness, p.Hue, p.Sharpness, p.VerticalAperture, p.ColorGain}),
                          (Bytes<6>{8, 8, 8, 1, 1, 9}));
            }

            // Record: every entry 0..n+1, schedules of the channels only
            EXPECT_EQ(r.Record.Resolution, 1);
            EXPECT_EQ(r.Record.RecordChannel, 1);
            // An ASSERT, so that a wrong size ends the test before the loop passes over missing or
            // surplus entries.
            ASSERT_EQ(r.Record.Channels.size(), c + 1);
            for (const ChannelRecord& e : r.Record.Channels) {
                EXPECT_EQ(e.Quality, 2);
                EXPECT_EQ(e.Fps, fps);
                EXPECT_EQ(e.EventQuality, 3);
                EXPECT_EQ(e.EventFps, (Bytes<3>{0, 0, 0}));
                EXPECT_EQ(e.RecordMode, 0);
                EXPECT_EQ(e.Schedule, Bytes<kScheduleBytes>{});
            }

            // Event
            for (std::size_t k = 0; k < c; ++k) {
                EXPECT_EQ(r.Event.MotionSensitivity[k], 4);
                // Each sensor is linked to the channel of the same index. The stored link is
                // zero-based, unlike the PTZ id above, which starts at 1.
                EXPECT_EQ(r.Event.SensorChannelLink[k], k);
                for (std::uint8_t b : r.Event.MotionZone[k])
                    ASSERT_EQ(b, 0xFF);
            }
            EXPECT_EQ(r.Event.MotionEventPopup, (Bytes<2>{0, 0}));
            EXPECT_EQ(r.Event.SensorEventPopup, (Bytes<2>{0, 0}));
            EXPECT_EQ(r.Event.SensorAlarmOutput.size(), c + 1);
            EXPECT_EQ(r.Event.Ftp.FtpId, text<32>("anonymous"));
            EXPECT_EQ(r.Event.Ftp.TargetPath, text<21>("./"));
            EXPECT_EQ(r.Event.Mail.ProhibitionStart, 1);
            EXPECT_EQ(r.Event.Mail.ProhibitionEnd, 1);
            EXPECT_EQ(r.Event.Mail.Ssl, 1);
            EXPECT_EQ(r.Event.Mail.Mime, 1);
            EXPECT_EQ(r.Event.Mail.MailContents, (Bytes<5>{1, 1, 1, 1, 1}));
            EXPECT_EQ(r.Event.FtpServerAddress, text<32>("0.0.0.0"));
            EXPECT_EQ(r.Event.SmtpServerAddress, text<32>("0.0.0.0"));
            // Four-byte numbers hold the most significant byte first, so 0x19 in the last byte is
            // port 25. The DDNS ports below read the same way: 0x1B, 0xBC is 27 * 256 + 188 =
            // 7100.
            EXPECT_EQ(r.Event.SmtpPort, (Bytes<4>{0, 0, 0, 0x19}));

            // Playback and display
            EXPECT_EQ(r.Playback.PlaybackChannel, c);
            EXPECT_EQ(r.Playback.PlaybackAudio, 1);
            const DisplaySettings& d = r.Display;
            EXPECT_EQ((Bytes<7>{d.DisplayCameraName, d.DisplayTimeDate, d.DisplayHdd, d.DisplayBorders, d.Vga,
                                d.RecIcon, d.MotionIcon}),
                      (Bytes<7>{1, 1, 1, 1, 0, 0, 1}));

            // Network: JpegFps entries above n + 1 stay 0
            for (std::size_t e = 0; e < kJpegFpsEntries; ++e)
                EXPECT_EQ(r.Network.JpegFps[e], e <= c ? 10 : 0) << "entry " << e;
            EXPECT_EQ(r.Network.DdnsPort, (Bytes<4>{0, 0, 0x1B, 0xBC}));
            EXPECT_EQ(r.Network.DdnsPort2, (Bytes<4>{0, 0, 0x1B, 0xBC}));
            EXPECT_EQ(r.Network.NetworkPort, (Bytes<4>{0, 0, 0, 80}));
            EXPECT_EQ(r.Network.DhcpPort, (Bytes<4>{0, 0, 0, 80}));
            EXPECT_EQ(r.Network.PppoePort, (Bytes<4>{0, 0, 0, 80}));
            EXPECT_EQ(r.Network.IpAddress, (Bytes<4>{0xC0, 0xA8, 0x01, 0xC8}));
            EXPECT_EQ(r.Network.SubnetMask, (Bytes<4>{255, 255, 255, 0}));
            EXPECT_EQ(r.Network.Gateway, (Bytes<4>{192, 168, 1, 1}));
            EXPECT_EQ(r.Network.PppoeId, text<32>("dvr"));
            EXPECT_EQ(r.Network.PppoePassword, text<13>("840362"));
            EXPECT_EQ(r.Network.DualResolution, 1);
            ASSERT_EQ(r.Network.Dual.size(), c + 1);
            for (const DualCodecChannel& e : r.Network.Dual) {
                EXPECT_EQ(e.DualQuality, 2);
                EXPECT_EQ(e.DualFps, fps);
            }
            // Only a non-empty server name is required here; the text itself is not pinned.
            EXPECT_NE(r.Network.DdnsServer1[0], 0);
            EXPECT_NE(r.Network.DdnsServer2[0], 0);

            // System
            EXPECT_EQ(r.System.DvrName, text<13>(m.dvrName));
            const char* names[] = {"ADMIN", "USER_1", "USER_2", "USER_3", "USER_4", "USER_5"};
            // All slots get the channel mask and the four common rights, even those from 6 on that
            // have no name. Only slot 0 gets a password and the record setup right.
            for (std::size_t u = 0; u < kUserSlots; ++u) {
                const UserAccount& a = r.System.Users[u];
                EXPECT_EQ(a.Name, text<10>(u < 6 ? names[u] : "")) << u;
                EXPECT_EQ(a.Password, text<9>(u == 0 ? "840362" : "")) << u;
                EXPECT_EQ(ModPublicVariable::BytesToLong(a.ChannelMask), m.channelMask) << u;
                EXPECT_EQ((Bytes<5>{a.PtzControl, a.Playback, a.Network, a.Backup, a.RecordSetupRight}),
                          (Bytes<5>{1, 1, 1, 1, static_cast<std::uint8_t>(u == 0 ? 1 : 0)}));
            }
            // The names are also kept outside the records, in the state itself, and must match the
            // six named slots.
            EXPECT_EQ(s.DefaultAccountNames, (std::vector<std::string>(std::begin(names), std::end(names))));
            EXPECT_EQ(r.System.UserCount, 6);
            EXPECT_EQ(r.System.DvrLanguage, 69);
            EXPECT_EQ(r.System.DvrLanguageCopy, 69);
            EXPECT_EQ(r.System.HddWriteMode, 1);
            EXPECT_EQ(r.System.Rs485Termination, 1);
            EXPECT_EQ(r.System.DvrId, 1);
            EXPECT_NE(r.System.TimeDate.NtpServer[0], 0);
        }
    }
}

// A reset differs from the first fill in two ways: it leaves fields without a factory value alone,
// and it switches channel 0 to continuous recording, where start-up leaves it manual.
TEST(SetupFactoryDefaults, DefaultValueSettingKeepsReservedAndRecordsChannelZeroContinuously) {
    SetupState s = started(12, 3, 0);
    // A reference, so the checks after the reset see the same records that were dirtied before it.
    SettingsRecords& r = s.Records;
    // Right after start-up every channel records manually.
    EXPECT_EQ(r.Record.Channels[0].RecordMode, 0);
    EXPECT_EQ(r.Record.Channels[1].RecordMode, 0);

    // As if a recorder had sent these: reserved bytes, fields without a
    // factory value, and mask bits above the last channel.
    r.Camera.CameraHeaderReserved = 0x11;
    r.Camera.Cameras[2].CameraReserved = {0x12, 0x13};
    r.Camera.Ptz[1].PtzReserved = 0x14;
    r.Camera.Pictures[3].PictureReserved = {0x15, 0x16};
    r.Camera.CameraTail.fill(0x17);
    r.Record.Channels[2].EventFps = {3, 4, 5};
    r.Record.Channels[4].Schedule.fill(2);  // the ALL entry
    r.Record.RecordTail.fill(0x18);
    // Unlike its neighbours this field has a factory value, so the reset must bring back 0xFF. It
    // shows that the reset really ran over the event settings.
    r.Event.MotionZone[1].fill(0);
    ModComFunction::IntToBytes(0xFFFF, r.Event.MotionEventPopup);
    ModComFunction::IntToBytes(0xA5A5, r.Event.SensorEventPopup);
    r.Event.EventReserved7 = {1, 2, 3, 4};
    r.Event.Mail.MailTail.fill(0x19);
    // Entry 16 lies above n + 1 = 4, the last one filled for a four-channel model, so the reset
    // must not touch it.
    r.Network.JpegFps[16] = 7;
    r.Playback.PlaybackReserved.fill(0x1A);
    r.System.Users[0].UserReserved1 = 0x1B;
    // Slot 9 is past the six named accounts. A fresh state leaves its name empty, but a reset
    // keeps a name that is already there.
    r.System.Users[9].Name = text<10>("GUEST");
    r.System.SystemTail.fill(0x1C);

    RestoreFactoryDefaults(s);

    EXPECT_EQ(r.Record.RecordChannel, 0);
    EXPECT_EQ(r.Record.Channels[0].RecordMode, kRecordContinuous);
    // Starts at 1 and runs through the ALL entry, which must be manual as well.
    for (std::size_t e = 1; e < r.Record.Channels.size(); ++e)
        EXPECT_EQ(r.Record.Channels[e].RecordMode, kRecordManual) << e;

    EXPECT_EQ(r.Camera.CameraHeaderReserved, 0x11);
    EXPECT_EQ(r.Camera.Cameras[2].CameraReserved, (Bytes<2>{0x12, 0x13}));
    EXPECT_EQ(r.Camera.Ptz[1].PtzReserved, 0x14);
    EXPECT_EQ(r.Camera.Pictures[3].PictureReserved, (Bytes<2>{0x15, 0x16}));
    EXPECT_EQ(r.Camera.CameraTail[8], 0x17);
    EXPECT_EQ(r.Record.Channels[2].EventFps, (Bytes<3>{3, 4, 5}));
    EXPECT_EQ(r.Record.Channels[4].Schedule[167], 2);
    EXPECT_EQ(r.Record.Channels[3].Schedule[0], 0);
    EXPECT_EQ(r.Record.RecordTail[0], 0x18);
    for (std::uint8_t b : r.Event.MotionZone[1])
        ASSERT_EQ(b, 0xFF);
    // Only the bits of channels 0..3 are cleared.
    EXPECT_EQ(ModComFunction::BytesToInt(r.Event.MotionEventPopup), 0xFFF0);
    EXPECT_EQ(ModComFunction::BytesToInt(r.Event.SensorEventPopup), 0xA5A0);
    EXPECT_EQ(r.Event.EventReserved7, (Bytes<4>{1, 2, 3, 4}));
    EXPECT_EQ(r.Event.Mail.MailTail[29], 0x19);
    EXPECT_EQ(r.Network.JpegFps[16], 7);
    EXPECT_EQ(r.Playback.PlaybackReserved[4], 0x1A);
    EXPECT_EQ(r.System.Users[0].UserReserved1, 0x1B);
    EXPECT_EQ(r.System.Users[9].Name, text<10>("GUEST"));
    EXPECT_EQ(r.System.SystemTail[0], 0x1C);
}

TEST(SetupFactoryDefaults, FactoryPasswordComesFromTheToolSettings) {
    // Saved before the state is built, because the defaults copy the password into the records.
    // The one setting feeds both the first account and the PPPoE password.
    ASSERT_TRUE(ToolSettings::Save("Defaults", "FactoryPassword", "1234"));
    SetupState s = started(14, 7, 1);
    EXPECT_EQ(s.Records.System.Users[0].Password, text<9>("1234"));
    EXPECT_EQ(s.Records.Network.PppoePassword, text<13>("1234"));

    // Longer than the account field holds: the shipped value stays.
    ASSERT_TRUE(ToolSettings::Save("Defaults", "FactoryPassword", "123456789"));
    EXPECT_EQ(FactoryPassword(), "840362");
    // An empty setting counts as unset and gives the shipped value. As the last save, it also
    // leaves no custom password behind.
    ASSERT_TRUE(ToolSettings::Save("Defaults", "FactoryPassword", ""));
    EXPECT_EQ(FactoryPassword(), "840362");
}

TEST(SetupFactoryDefaults, ChannelArraysAreSizedForTheTarget) {
    SetupState s;
    s.Target.HighestChannel = 7;
    ASSERT_TRUE(SelectModel::ReDimChannelArrays(s));
    SetAllDefaults(s);
    EXPECT_EQ(s.Records.HighestChannel(), 7);
    // Zones exist per channel, 7 + 1 = 8, while the FTP triggers carry the ALL entry too and need
    // 9.
    EXPECT_EQ(s.Records.Event.MotionZone.size(), 8u);
    EXPECT_EQ(s.Records.Event.FtpTriggerMotion.size(), 9u);

    // Sizing again discards the contents.
    ASSERT_TRUE(SelectModel::ReDimChannelArrays(s));
    // The PTZ id was 1 and the zone bytes 0xFF after the fill; zeros prove that sizing has to come
    // before the defaults.
    EXPECT_EQ(s.Records.Camera.Ptz[0].PtzId, 0);
    EXPECT_EQ(s.Records.Event.MotionZone[0][0], 0);

    // The image has room for 16 channels at most.
    for (std::int16_t bad : {std::int16_t{-1}, std::int16_t{16}, std::int16_t{300}}) {
        s.Target.HighestChannel = bad;
        EXPECT_FALSE(SelectModel::ReDimChannelArrays(s)) << bad;
        // A refused size leaves the existing arrays in place: the records still report 7 while the
        // target holds the bad value.
        EXPECT_EQ(s.Records.HighestChannel(), 7);
    }
}

// The second SetText writes a shorter text over a full field, so the zero at index 2, where C
// stood, shows that old characters are cleared. The byte 0xE9 must be stored as it is, not widened
// to a two-byte UTF-8 sequence.
TEST(SetupFactoryDefaults, TextFieldsAreCutAndPadded) {
    Text<13> t{};
    SetText(t, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(TextOf(t), "ABCDEFGHIJKLM");  // exactly 13: no NUL left
    SetText(t, std::string("A\xE9", 2));
    EXPECT_EQ(t[1], 0xE9);
    EXPECT_EQ(t[2], 0);
    SetupTarget target;
    SetTargetPassword(target, "abc");
    EXPECT_EQ(target.Password, (Bytes<8>{'a', 'b', 'c', 0, 0, 0, 0, 0}));
}
