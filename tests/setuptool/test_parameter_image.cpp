/*
 * Checks how the settings records are packed into the parameter image and read back. A SetupState
 * holds both forms: MakeParameterImage fills Image from Records, and UnpackParameterImage fills
 * Records from Image for a given layout number. The offset tables pin single bytes to fixed
 * places, because a round trip alone would miss a mistake made the same way in both directions.
 * Offsets and sizes depend on the channel count, so a state that receives an image is first sized
 * for the same highest channel. The last tests cover how a layout is told by its size and what an
 * unknown layout number does.
 */
#include <gtest/gtest.h>

#include <functional>

#include "setuptool/model_table.h"
#include "tests/setuptool/setup_fixtures.h"

using namespace falbrek;
using setupfix::randomize;
using setupfix::sized;
using setupfix::started;

namespace {

// Ties one byte of the records to its place in the image. The accessor returns a reference, so the
// same entry can set the byte in one state and read it from another.
struct FieldAt {
    const char* name;
    std::function<std::uint8_t&(SettingsRecords&)> field;
    std::size_t offset;  // in the image
};

// Builds the accessor from a member path such as Camera.Spot. The result binds to a std::uint8_t
// reference, so an entry must name a single byte; of a longer field, one element is given.
#define F(expr) [](SettingsRecords& r) -> std::uint8_t& { return r.expr; }

// 16 channels: one byte of every kind of field and the ends of each run.
const FieldAt kFields16[] = {
    {"SequenceTime", F(Camera.SequenceTime), 0},
    {"CameraHeaderReserved", F(Camera.CameraHeaderReserved), 1},
    {"Spot", F(Camera.Spot), 2},
    {"CameraName", F(Camera.Cameras[0].CameraName[0]), 3},
    {"Covert15", F(Camera.Cameras[15].Covert), 258},
    {"PtzModel", F(Camera.Ptz[0].PtzModel), 259},
    {"PtzReserved15", F(Camera.Ptz[15].PtzReserved), 386},
    {"Contrast", F(Camera.Pictures[0].Contrast), 387},
    {"PictureReserved15", F(Camera.Pictures[15].PictureReserved[1]), 514},
    {"CameraTail", F(Camera.CameraTail[8]), 523},
    {"Resolution", F(Record.Resolution), 1024},
    {"TimeOverlay", F(Record.TimeOverlay), 1027},
    {"Quality", F(Record.Channels[0].Quality), 1028},
    {"Fps2", F(Record.Channels[0].Fps[2]), 1031},
    {"EventQuality", F(Record.Channels[0].EventQuality), 1032},
    {"EventFps0", F(Record.Channels[0].EventFps[0]), 1033},
    {"RecordMode", F(Record.Channels[0].RecordMode), 1036},
    {"Schedule0", F(Record.Channels[0].Schedule[0]), 1037},
    {"ScheduleAll", F(Record.Channels[16].Schedule[167]), 4036},
    {"RecordTail", F(Record.RecordTail[7]), 4044},
    {"MotionSensitivity", F(Event.MotionSensitivity[0]), 4608},
    {"MotionZone", F(Event.MotionZone[0][0]), 4624},
    {"MotionTrace", F(Event.MotionTrace), 4608 + 816},
    {"MotionEventPopup", F(Event.MotionEventPopup[0]), 4608 + 817},
    {"MatrixEventPopup", F(Event.MatrixEventPopup), 4608 + 820},
    {"SelectedSensor", F(Event.SelectedSensor), 4608 + 852},
    {"SensorInputType", F(Event.SensorInputType[0]), 4608 + 853},
    {"EventReserved2", F(Event.EventReserved2), 4608 + 869},
    {"SensorChannelLink", F(Event.SensorChannelLink[0]), 4608 + 870},
    {"SensorEventPopup", F(Event.SensorEventPopup[1]), 4608 + 887},
    {"SensorEventPopdown", F(Event.SensorEventPopdown), 4608 + 888},
    {"SelectedAlarmSensor", F(Event.SelectedAlarmSensor), 4608 + 920},
    {"SensorAlarmOutputAll", F(Event.SensorAlarmOutput[16]), 4608 + 937},
    {"SelectedAlarmMotion", F(Event.SelectedAlarmMotion), 4608 + 938},
    {"RelayTime", F(Event.RelayTime), 4608 + 956},
    {"RecordWarningAlarm", F(Event.RecordWarningAlarm), 4608 + 958},
    {"PostAlarmRecord", F(Event.PostAlarmRecord), 4608 + 990},
    {"FtpId", F(Event.Ftp.FtpId[0]), 4608 + 994},
    {"FtpPassword", F(Event.Ftp.FtpPassword[0]), 4608 + 1026},
    {"TargetPath", F(Event.Ftp.TargetPath[0]), 4608 + 1042},
    {"FtpDataType", F(Event.Ftp.FtpDataType), 4608 + 1064},
    {"FtpTail", F(Event.Ftp.FtpTail[30]), 4608 + 1095},
    {"FtpTriggerChannel", F(Event.FtpTriggerChannel), 4608 + 1096},
    {"FtpTriggerMotion", F(Event.FtpTriggerMotion[0]), 4608 + 1114},
    {"EmailSend", F(Event.Mail.EmailSend), 4608 + 1162},
    {"ReceiverAddress4", F(Event.Mail.ReceiverAddress[3][0]), 4608 + 1262},
    {"Authentication", F(Event.Mail.Authentication), 4608 + 1294},
    {"MailReserved1", F(Event.Mail.MailReserved1), 4608 + 1297},
    {"AuthenticationPassword", F(Event.Mail.AuthenticationPassword[0]), 4608 + 1330},
    {"AuthenticationId", F(Event.Mail.AuthenticationId[0]), 4608 + 1346},
    {"MailContents", F(Event.Mail.MailContents[4]), 4608 + 1382},
    {"MailTail", F(Event.Mail.MailTail[29]), 4608 + 1412},
    {"EventReserved7", F(Event.EventReserved7[0]), 4608 + 1413},
    {"FtpServerAddress", F(Event.FtpServerAddress[0]), 4608 + 1417},
    {"SmtpServerAddress", F(Event.SmtpServerAddress[0]), 4608 + 1449},
    {"SmtpPort", F(Event.SmtpPort[3]), 4608 + 1484},
    {"EventTail", F(Event.EventTail[73]), 4608 + 1558},
    {"PlaybackChannel", F(Playback.PlaybackChannel), 6400},
    {"PlaybackReserved", F(Playback.PlaybackReserved[4]), 6407},
    {"DisplayCameraName", F(Display.DisplayCameraName), 6528},
    {"MotionIcon", F(Display.MotionIcon), 6534},
    {"NetworkTypeCopy", F(Network.NetworkTypeCopy), 6657},
    {"JpegFps16", F(Network.JpegFps[16]), 6656 + 19},
    {"DdnsPort2", F(Network.DdnsPort2[0]), 6656 + 24},
    {"DdnsLink", F(Network.DdnsLink), 6656 + 28},
    {"NetworkPort", F(Network.NetworkPort[0]), 6656 + 32},
    {"Gateway", F(Network.Gateway[3]), 6656 + 47},
    {"PppoePort", F(Network.PppoePort[0]), 6656 + 52},
    {"PppoeId", F(Network.PppoeId[0]), 6656 + 56},
    {"PppoePassword", F(Network.PppoePassword[0]), 6656 + 88},
    {"PppoeReserved", F(Network.PppoeReserved[2]), 6656 + 103},
    {"DualRecordChannel", F(Network.DualRecordChannel), 6656 + 106},
    {"DualQuality", F(Network.Dual[0].DualQuality), 6656 + 107},
    {"DualFpsAll", F(Network.Dual[16].DualFps[2]), 6656 + 174},
    {"DnsAddress", F(Network.DnsAddress[0]), 6656 + 175},
    {"DdnsServer1", F(Network.DdnsServer1[0]), 6656 + 179},
    {"DdnsServer2", F(Network.DdnsServer2[0]), 6656 + 211},
    {"Bandwidth", F(Network.Bandwidth), 6656 + 243},
    {"NetworkTail", F(Network.NetworkTail[6]), 6656 + 250},
    {"DvrName", F(System.DvrName[0]), 6912},
    {"UserName", F(System.Users[0].Name[0]), 6912 + 24},
    {"UserPassword", F(System.Users[0].Password[0]), 6912 + 34},
    {"UserReserved1", F(System.Users[0].UserReserved1), 6912 + 43},
    {"ChannelMask", F(System.Users[0].ChannelMask[0]), 6912 + 44},
    {"NetworkAccess", F(System.Users[0].NetworkAccess), 6912 + 53},
    {"UserReserved2Last", F(System.Users[19].UserReserved2[7]), 6912 + 783},
    {"UserCount", F(System.UserCount), 6912 + 784},
    {"TimeFormat", F(System.TimeDate.TimeFormat), 6912 + 786},
    {"NtpOn", F(System.TimeDate.NtpOn), 6912 + 794},
    {"NtpServer", F(System.TimeDate.NtpServer[0]), 6912 + 798},
    {"BuzzerSensor", F(System.BuzzerSensor), 6912 + 830},
    {"BuzzerReserved", F(System.BuzzerReserved), 6912 + 835},
    {"DvrLanguageCopy", F(System.DvrLanguageCopy), 6912 + 837},
    {"HddReserved", F(System.HddReserved[0]), 6912 + 840},
    {"HddWriteMode", F(System.HddWriteMode), 6912 + 844},
    {"ForcedDeletion", F(System.ForcedDeletion), 6912 + 847},
    {"AuxFunction3", F(System.AuxOut[3].Function), 6912 + 855},
    {"Rs485Termination", F(System.Rs485Termination), 6912 + 856},
    {"DvrId", F(System.DvrId), 6912 + 864},
    {"SystemReserved3", F(System.SystemReserved3), 6912 + 865},
    {"MatrixStart", F(System.MatrixStart), 6912 + 866},
    {"SystemTail", F(System.SystemTail[4]), 6912 + 871},
};

// With four channels, whatever follows a per-channel array moves forward. MotionZone[1] is at 4608
// + 4 + 50 = 4662, after four sensitivity bytes and one zone of 50. SmtpPort is at 57 * 4 + 569 =
// 797 in its section, against 57 * 16 + 569 = 1481 with sixteen channels.
const FieldAt kFields4[] = {
    {"MotionZone1", F(Event.MotionZone[1][0]), 4662},
    {"MotionTrace", F(Event.MotionTrace), 4608 + 204},
    {"SmtpPort", F(Event.SmtpPort[0]), 4608 + 57 * 4 + 569},
    {"DnsAddress", F(Network.DnsAddress[0]), 6656 + 4 * 4 + 111},
};

#undef F

// Sets one field at a time, packs, and looks for the byte at its offset, then unpacks into a fresh
// state. n is the highest channel number, so 15 means sixteen channels.
void checkFieldOffsets(std::int16_t n, const FieldAt* fields, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const FieldAt& f = fields[i];
        SCOPED_TRACE(f.name);
        // A new state for each field, so that no byte from the previous one is left to be counted.
        SetupState s = sized(15, n);
        f.field(s.Records) = 0xA5;
        ModDownLoad::MakeParameterImage(s);
        EXPECT_EQ(s.Image[f.offset], 0xA5);
        // Exactly one byte of the image may be set. This catches a field that is written twice or
        // spills into a neighbour, and it relies on sized() giving records that pack to zeros.
        int nonZero = 0;
        for (std::uint8_t b : s.Image)
            nonZero += b != 0;
        EXPECT_EQ(nonZero, 1);

        // And back: only that field takes the byte.
        SetupState back = sized(15, n);
        back.Image = s.Image;
        ModUpLoad::UnpackParameterImage(back, kLayoutCurrent);
        EXPECT_EQ(f.field(back.Records), 0xA5);
        // Compares all the records, so a byte that also landed in a second field is found.
        EXPECT_EQ(back.Records, s.Records);
    }
}

} // namespace

// The tables go with their channel counts: 15 for sixteen channels and 3 for four.
TEST(SetupParameterImage, EveryFieldAtItsOffset) {
    checkFieldOffsets(15, kFields16, std::size(kFields16));
    checkFieldOffsets(3, kFields4, std::size(kFields4));
}

// Every record byte set: the sections are filled exactly, the gaps stay 0.
TEST(SetupParameterImage, SectionsFillTheirSizesAndNothingElse) {
    // Highest channel numbers, for four, eight and sixteen channels.
    for (std::int16_t n : {std::int16_t{3}, std::int16_t{7}, std::int16_t{15}}) {
        SCOPED_TRACE(n);
        SetupState s = sized(15, n);
        // Unpacking an image full of 0xFF sets the record bytes without naming each field. The
        // gaps hold 0xFF too at this point, so finding them 0 later proves that packing clears
        // them.
        s.Image.fill(0xFF);
        ModUpLoad::UnpackParameterImage(s, kLayoutCurrent);
        ModDownLoad::MakeParameterImage(s);
        const auto sizes = SectionSizesOf(s.Records, kLayoutCurrent);
        // Packing also records the section sizes in the state, and they must agree with the sizes
        // worked out from the records.
        EXPECT_EQ(s.SectionSizes, sizes);
        // Marks the bytes that belong to a section, so each byte of the image can be checked, gaps
        // included.
        std::array<bool, kImageSize> inSection{};
        for (int k = 0; k < kSectionCount; ++k)
            for (std::int32_t i = 0; i < sizes[static_cast<std::size_t>(k)]; ++i)
                inSection[kSectionOffsets[static_cast<std::size_t>(k)] + static_cast<std::size_t>(i)] = true;
        // ASSERT stops at the first wrong byte; EXPECT could report thousands.
        for (std::size_t i = 0; i < kImageSize; ++i)
            ASSERT_EQ(s.Image[i], inSection[i] ? 0xFF : 0x00) << "offset " << i;
        if (n == 15) {
            // Last bytes of each section.
            const std::size_t ends[] = {523, 4044, 6166, 6407, 6534, 6906, 7783};
            for (int k = 0; k < kSectionCount; ++k)
                EXPECT_EQ(kSectionOffsets[static_cast<std::size_t>(k)] +
                              static_cast<std::size_t>(sizes[static_cast<std::size_t>(k)]) - 1,
                          ends[k]);
        }
    }
}

// Compares factory values with bytes written out by hand, which shows the byte order and padding
// that a round trip cannot.
TEST(SetupParameterImage, FactoryDefaultsAsBytes) {
    SetupState s = started(12, 3);
    ModDownLoad::MakeParameterImage(s);
    // Returns a copy of n bytes from offset off. It reads s.Image when called, so the image has to
    // be packed before.
    const auto at = [&](std::size_t off, std::size_t n) {
        return std::vector<std::uint8_t>(s.Image.begin() + static_cast<std::ptrdiff_t>(off),
                                         s.Image.begin() + static_cast<std::ptrdiff_t>(off + n));
    };
    // The name field is 13 bytes long, padded with zeros after the text.
    EXPECT_EQ(at(3, 13), (std::vector<std::uint8_t>{'C', 'H', '-', '0', '1', 0, 0, 0, 0, 0, 0, 0, 0}));
    // Numbers are stored with the high byte first: 0x19 is port 25.
    EXPECT_EQ(at(4608 + 57 * 4 + 569, 4), (std::vector<std::uint8_t>{0, 0, 0, 0x19}));
    // 0x1BBC is 7100, again with the high byte first.
    EXPECT_EQ(at(6656 + 20, 4), (std::vector<std::uint8_t>{0, 0, 0x1B, 0xBC}));
    EXPECT_EQ(at(6656 + 36, 4), (std::vector<std::uint8_t>{0xC0, 0xA8, 0x01, 0xC8}));
    // The channel mask has one bit per channel, with the lowest channels in the last byte: four
    // channels give 0x0F.
    EXPECT_EQ(at(6912 + 44, 4), (std::vector<std::uint8_t>{0, 0, 0, 0x0F}));

    SetupState big = started(21, 15);
    ModDownLoad::MakeParameterImage(big);
    // Sixteen channels fill the low 16 bits, which are the last two of the four mask bytes.
    EXPECT_EQ(big.Image[6912 + 44 + 2], 0xFF);
    EXPECT_EQ(big.Image[6912 + 44 + 3], 0xFF);
}

TEST(SetupParameterImage, RecordsSurvivePackAndUnpack) {
    // Factory defaults of every model and standard.
    for (const ModelInfo& m : ModelTable()) {
        // Both video standards are tried, as the factory values are made for a given standard.
        for (std::int16_t video = 0; video < 2; ++video) {
            SetupState s = started(m.ModelCode, m.HighestChannel, video);
            ModDownLoad::MakeParameterImage(s);
            // The receiving state starts from sized() and not from factory values, so equal
            // records can only come from the image.
            SetupState back = sized(m.ModelCode, m.HighestChannel, video);
            back.Image = s.Image;
            ModUpLoad::UnpackParameterImage(back, kLayoutCurrent);
            EXPECT_EQ(back.Records, s.Records) << m.ModelCode << " " << video;
        }
    }
    // Random values in every field, reserved bytes, texts with any byte and
    // the unused JpegFps entries included.
    for (std::int16_t n : {std::int16_t{3}, std::int16_t{7}, std::int16_t{15}}) {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            SetupState s = sized(15, n);
            // Seeds differ for each pair, from 103 for four channels to 315 for sixteen, so each
            // pass has its own values and can be repeated. Afterwards the image and the records of
            // s have to agree, as the check after packing relies on it.
            randomize(s, seed * 100 + static_cast<std::uint32_t>(n));
            // Both are copied first, because packing writes over s.Image.
            const ParameterImage original = s.Image;
            const SettingsRecords records = s.Records;
            ModDownLoad::MakeParameterImage(s);
            // Checks the way from records to image by itself, before the way back is tested.
            EXPECT_EQ(s.Image, original) << n;
            SetupState back = sized(15, n);
            back.Image = s.Image;
            ModUpLoad::UnpackParameterImage(back, kLayoutCurrent);
            EXPECT_EQ(back.Records, records) << n;
        }
    }
}

// The layout is told by the image size alone, so a size only has meaning together with the channel
// count.
TEST(SetupParameterImage, LayoutBySize) {
    struct Case {
        std::int16_t n;
        std::int32_t size;
        std::int16_t layout;
    };
    // For four channels the sizes step down from 3002 by 16, 255 and 40 to 2986, 2731 and 2691. A
    // size one byte off, zero or negative gives -1, and so does 3002 with eight channels, although
    // it is valid for four.
    const Case cases[] = {
        {3, 3002, 3},  {3, 2986, 2},  {3, 2731, 1},  {3, 2691, 0},  {3, 3001, -1}, {3, 0, -1},
        {7, 4082, 3},  {7, 4050, 2},  {7, 3795, 1},  {7, 3755, 0},  {7, 3002, -1},
        {15, 6242, 3}, {15, 6178, 2}, {15, 5923, 1}, {15, 5883, 0}, {15, 6241, -1}, {15, -4, -1},
    };
    for (const Case& c : cases) {
        SetupState s = sized(15, c.n);
        EXPECT_EQ(ModComFunction::GetLayoutVersion(s.Records, c.size), c.layout) << c.n << " " << c.size;
    }
    SetupState s = sized(12, 3);
    // The size functions of the older layouts must agree with the sizes that were recognised
    // above.
    EXPECT_EQ(Struct2::GetImageSize(s.Records), 2986);
    EXPECT_EQ(Struct1::GetImageSize(s.Records), 2731);
    EXPECT_EQ(Struct0::GetImageSize(s.Records), 2691);
    const auto old0 = SectionSizesOf(s.Records, 0);
    // The seven sections add up to 2691, the size of layout 0 for four channels. The event section
    // has 620 bytes here, against 57 * 4 + 647 = 875 in the current layout.
    EXPECT_EQ(old0, (std::array<std::int32_t, kSectionCount>{124, 897, 620, 8, 7, 203, 832}));
}

// An unknown layout number must leave the records alone and not fall back to one of the known
// layouts.
TEST(SetupParameterImage, UnknownLayoutChangesNothing) {
    SetupState s = started(12, 3);
    const SettingsRecords before = s.Records;
    // Fills the image with a value unlike the factory settings, so that unpacking even part of it
    // would alter the records.
    s.Image.fill(0x5A);
    ModUpLoad::UnpackParameterImage(s, kLayoutNone);
    // 4 is one above the highest layout number that a size can give.
    ModUpLoad::UnpackParameterImage(s, 4);
    EXPECT_EQ(s.Records, before);
}
