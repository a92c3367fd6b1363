/*
 * Packs the settings records into the fixed sections of a parameter image and unpacks them again
 * through one shared field list per section. Writer and Reader offer the same u8 and bytes calls,
 * so the field templates run in either direction, and the order of the calls in them is the byte
 * order of the format. The older layouts have read-only lists that skip dropped bytes and fill in
 * fixed values for some fields they lack. Section sizes are computed from the records' channel
 * count, so that count has to be right before an image is packed, unpacked or matched to a layout.
 */
#include "setuptool/parameter_image.h"

#include "setuptool/section_sizes.h"
#include "setuptool/setup_state.h"

namespace falbrek {

namespace {

// Field cursors over one section. Every access is checked against the end of
// the section, which itself lies inside the image, so a record that is larger
// than its slot can never write or read past it.
class Writer {
public:
    // The cursor starts at the section's fixed offset and may go size bytes from there. The image
    // is held by reference and has to outlive the cursor.
    Writer(ParameterImage& image, ImageSection section, std::int32_t size)
        : m_image(image), m_pos(kSectionOffsets[section]), m_end(endOf(section, size)) {}

    void u8(const std::uint8_t& v) {
        // A byte past the end is dropped without an error while the position still moves on, so a
        // field can be cut in the middle.
        if (m_pos < m_end)
            m_image[m_pos] = v;
        ++m_pos;
    }
    template <std::size_t N>
    void bytes(const Bytes<N>& b) {
        for (std::uint8_t v : b)
            u8(v);
    }

private:
    // A negative size counts as zero, since casting it straight to size_t would give a huge
    // length. The end is also cut at the image: a size of 2000 at offset 6912 would end at 8912
    // and is held to 8192.
    static std::size_t endOf(ImageSection section, std::int32_t size) {
        const std::size_t end = kSectionOffsets[section] + static_cast<std::size_t>(size > 0 ? size : 0);
        return end < kImageSize ? end : kImageSize;
    }
    ParameterImage& m_image;
    std::size_t m_pos;
    std::size_t m_end;
};

// The counterpart of Writer for unpacking. It takes the image as const and the fields as non-const
// references, so a field template used with it needs a mutable record.
class Reader {
public:
    Reader(const ParameterImage& image, ImageSection section, std::int32_t size)
        : m_image(image), m_pos(kSectionOffsets[section]) {
        // The initializer list has already set m_pos, so the end is counted from it by the same
        // rules as in Writer.
        const std::size_t end = m_pos + static_cast<std::size_t>(size > 0 ? size : 0);
        m_end = end < kImageSize ? end : kImageSize;
    }

    void u8(std::uint8_t& v) {
        // Past the end the field keeps the value it had, so a short section leaves earlier values
        // in the record, not zeros.
        if (m_pos < m_end)
            v = m_image[m_pos];
        ++m_pos;
    }
    template <std::size_t N>
    void bytes(Bytes<N>& b) {
        for (std::uint8_t& v : b)
            u8(v);
    }
    // The first count bytes of a field; the rest keep their values.
    template <std::size_t N>
    void prefix(Bytes<N>& b, std::size_t count) {
        // The position moves by the smaller of count and N. A caller that takes less than the
        // stored field has to skip the rest, as the old accounts do: 7 password bytes, then 1
        // skipped.
        for (std::size_t i = 0; i < count && i < N; ++i)
            u8(b[i]);
    }
    // Bytes an older form carries and the current records drop.
    void skip(std::size_t n) { m_pos += n; }

private:
    const ParameterImage& m_image;
    std::size_t m_pos;
    std::size_t m_end = 0;
};

// Takes any range of bytes, while bytes() accepts only a Bytes<N>, whose length is part of its
// type. The number of elements in the container decides how far the cursor moves.
template <class IO, class Vec>
void eachByte(IO& io, Vec& v) {
    for (auto& b : v)
        io.u8(b);
}

// ---- Current layout: one field list for packing and unpacking --------------

template <class IO, class C>
void cameraChannelFields(IO& io, C& k) {
    // The older camera form goes through this list too, so a change here also moves the bytes read
    // for layouts 0 to 2.
    io.bytes(k.CameraName);
    io.bytes(k.CameraReserved);
    io.u8(k.Covert);
}

// Eight single bytes per entry, shared with the older camera form like the channel fields above.
template <class IO, class P>
void ptzFields(IO& io, P& p) {
    io.u8(p.PtzModel);
    io.u8(p.PtzId);
    io.u8(p.PanReverse);
    io.u8(p.TiltReverse);
    io.u8(p.ZoomReverse);
    io.u8(p.FocusReverse);
    io.u8(p.BaudRate);
    io.u8(p.PtzReserved);
}

// R is deduced as const for packing and as mutable for unpacking. Entries are stored group by
// group, first all cameras, then all PTZ entries, then all pictures, so the length of one group
// sets where the next begins. Reordering the calls would still round-trip, yet existing images
// would be read at the wrong places.
template <class IO, class R>
void cameraSection(IO& io, R& c) {
    io.u8(c.SequenceTime);
    io.u8(c.CameraHeaderReserved);
    io.u8(c.Spot);
    for (auto& k : c.Cameras)
        cameraChannelFields(io, k);
    for (auto& p : c.Ptz)
        ptzFields(io, p);
    for (auto& p : c.Pictures) {
        io.u8(p.Contrast);
        io.u8(p.Brightness);
        io.u8(p.Hue);
        io.u8(p.Sharpness);
        io.u8(p.VerticalAperture);
        io.u8(p.ColorGain);
        io.bytes(p.PictureReserved);
    }
    io.bytes(c.CameraTail);
}

// Here all values of one channel stand side by side, unlike in the camera section. This one list
// serves every layout.
template <class IO, class R>
void recordSection(IO& io, R& r) {
    io.u8(r.Resolution);
    io.u8(r.AudioRecord);
    io.u8(r.RecordChannel);
    io.u8(r.TimeOverlay);
    for (auto& e : r.Channels) {
        io.u8(e.Quality);
        io.bytes(e.Fps);
        io.u8(e.EventQuality);
        io.bytes(e.EventFps);
        io.u8(e.RecordMode);
        io.bytes(e.Schedule);
    }
    io.bytes(r.RecordTail);
}

// Used by the current event form alone; oldEventSection spells out its own FTP fields because its
// tail is shorter.
template <class IO, class F>
void ftpFields(IO& io, F& f) {
    io.bytes(f.FtpId);
    io.bytes(f.FtpPassword);
    io.bytes(f.FtpReserved);
    io.bytes(f.TargetPath);
    io.u8(f.FtpImage);
    io.u8(f.FtpDataType);
    io.bytes(f.FtpTail);
}

template <class IO, class M>
void mailFields(IO& io, M& m) {
    io.u8(m.EmailSend);
    io.u8(m.Prohibition);
    io.u8(m.ProhibitionStart);
    io.u8(m.ProhibitionEnd);
    for (auto& a : m.ReceiverAddress)
        io.bytes(a);
    io.u8(m.Authentication);
    io.u8(m.Ssl);
    io.u8(m.Mime);
    io.u8(m.MailReserved1);
    io.bytes(m.SenderAddress);
    io.bytes(m.AuthenticationPassword);
    io.bytes(m.MailReserved2);
    io.bytes(m.AuthenticationId);
    io.bytes(m.MailContents);
    io.bytes(m.MailTail);
}

// The FTP and mail groups sit in the middle of the section, and the server addresses and the SMTP
// port come only after the mail group, apart from the settings they belong to.
template <class IO, class E>
void eventSection(IO& io, E& e) {
    eachByte(io, e.MotionSensitivity);
    for (auto& zone : e.MotionZone)
        io.bytes(zone);
    io.u8(e.MotionTrace);
    io.bytes(e.MotionEventPopup);
    io.u8(e.MotionEventPopdown);
    io.u8(e.MatrixEventPopup);
    io.bytes(e.EventReserved1);
    io.u8(e.SelectedSensor);
    eachByte(io, e.SensorInputType);
    io.u8(e.EventReserved2);
    eachByte(io, e.SensorChannelLink);
    io.bytes(e.SensorEventPopup);
    io.u8(e.SensorEventPopdown);
    io.bytes(e.EventReserved3);
    io.u8(e.SelectedAlarmSensor);
    eachByte(io, e.SensorAlarmOutput);
    io.u8(e.SelectedAlarmMotion);
    eachByte(io, e.MotionAlarmOutput);
    io.u8(e.RelayTime);
    io.u8(e.RecordFailAlarm);
    io.u8(e.RecordWarningAlarm);
    io.bytes(e.EventReserved4);
    io.u8(e.PostAlarmRecord);
    io.bytes(e.EventReserved5);
    ftpFields(io, e.Ftp);
    io.u8(e.FtpTriggerChannel);
    eachByte(io, e.FtpTriggerSensor);
    eachByte(io, e.FtpTriggerMotion);
    io.bytes(e.EventReserved6);
    mailFields(io, e.Mail);
    io.bytes(e.EventReserved7);
    io.bytes(e.FtpServerAddress);
    io.bytes(e.SmtpServerAddress);
    io.bytes(e.SmtpPort);
    io.bytes(e.EventTail);
}

template <class IO, class P>
void playbackSection(IO& io, P& p) {
    io.u8(p.PlaybackChannel);
    io.u8(p.StartPoint);
    io.u8(p.PlaybackAudio);
    io.bytes(p.PlaybackReserved);
}

// Seven single bytes with no reserved run, the same whatever the channel count.
template <class IO, class D>
void displaySection(IO& io, D& d) {
    io.u8(d.DisplayCameraName);
    io.u8(d.DisplayTimeDate);
    io.u8(d.DisplayHdd);
    io.u8(d.DisplayBorders);
    io.u8(d.Vga);
    io.u8(d.RecIcon);
    io.u8(d.MotionIcon);
}

template <class IO, class N>
void networkSection(IO& io, N& n) {
    io.u8(n.NetworkType);
    io.u8(n.NetworkTypeCopy);
    io.u8(n.JpegChannel);
    io.bytes(n.JpegFps);
    io.bytes(n.DdnsPort);
    io.bytes(n.DdnsPort2);
    io.u8(n.DdnsLink);
    io.bytes(n.NetworkReserved);
    io.bytes(n.NetworkPort);
    io.bytes(n.IpAddress);
    io.bytes(n.SubnetMask);
    io.bytes(n.Gateway);
    io.bytes(n.DhcpPort);
    io.bytes(n.PppoePort);
    io.bytes(n.PppoeId);
    io.bytes(n.PppoePassword);
    io.bytes(n.PppoeReserved);
    io.u8(n.DualResolution);
    io.u8(n.DualAudioRecord);
    io.u8(n.DualRecordChannel);
    // The DNS and DDNS fields come after these entries, so their offsets depend on how many
    // entries there are.
    for (auto& d : n.Dual) {
        io.u8(d.DualQuality);
        io.bytes(d.DualFps);
    }
    io.bytes(n.DnsAddress);
    io.bytes(n.DdnsServer1);
    io.bytes(n.DdnsServer2);
    io.u8(n.Bandwidth);
    io.bytes(n.NetworkTail);
}

// Six one-byte rights, the same in both account forms, although the bytes before and after them
// differ.
template <class IO, class U>
void userRights(IO& io, U& u) {
    io.u8(u.PtzControl);
    io.u8(u.Playback);
    io.u8(u.Network);
    io.u8(u.Backup);
    io.u8(u.RecordSetupRight);
    io.u8(u.NetworkAccess);
}

// The groups after the accounts, which the older system form also carries.
template <class IO, class S>
void systemTailGroups(IO& io, S& s) {
    // Both system forms run this list, so a field added here would shift the older form as well.
    io.u8(s.UserCount);
    io.u8(s.AutoKeyLock);
    auto& t = s.TimeDate;
    io.u8(t.TimeFormat);
    io.u8(t.DateFormat);
    io.bytes(t.TimeReserved1);
    io.u8(t.NtpOn);
    io.u8(t.TimeZone);
    io.bytes(t.TimeReserved2);
    io.bytes(t.NtpServer);
    io.u8(s.BuzzerSensor);
    io.u8(s.BuzzerMotion);
    io.u8(s.BuzzerVideoLoss);
    io.u8(s.BuzzerRecordFail);
    io.u8(s.BuzzerRecordWarning);
    io.u8(s.BuzzerReserved);
    io.u8(s.DvrLanguage);
    io.u8(s.DvrLanguageCopy);
}

// Separate from systemTailGroups because reserved bytes lie between the two: the current form
// stores them, the older one skips 2.
template <class IO, class S>
void diskAuxGroups(IO& io, S& s) {
    io.bytes(s.HddReserved);
    io.u8(s.HddWriteMode);
    io.bytes(s.HddReserved2);
    io.u8(s.ForcedDeletion);
    for (auto& o : s.AuxOut) {
        io.u8(o.Active);
        io.u8(o.Function);
    }
    io.u8(s.Rs485Termination);
    io.bytes(s.AuxReserved);
    io.u8(s.DvrId);
    io.u8(s.SystemReserved3);
    io.u8(s.MatrixStart);
}

template <class IO, class S>
void systemSection(IO& io, S& s) {
    io.bytes(s.DvrName);
    io.bytes(s.SystemReserved1);
    for (auto& u : s.Users) {
        io.bytes(u.Name);
        io.bytes(u.Password);
        io.u8(u.UserReserved1);
        io.bytes(u.ChannelMask);
        userRights(io, u);
        io.bytes(u.UserReserved2);
    }
    systemTailGroups(io, s);
    io.bytes(s.SystemReserved2);
    diskAuxGroups(io, s);
    io.bytes(s.SystemTail);
}

// ---- Older forms (read only) -----------------------------------------------

// Layouts 0..2: picture entries of 4 bytes; the header's reserved byte and
// the tail are not taken.
void oldCameraSection(Reader& io, CameraSettings& c) {
    io.u8(c.SequenceTime);
    io.skip(1);
    io.u8(c.Spot);
    for (auto& k : c.Cameras)
        cameraChannelFields(io, k);
    for (auto& p : c.Ptz)
        ptzFields(io, p);
    for (auto& p : c.Pictures) {
        io.u8(p.Contrast);
        io.u8(p.Brightness);
        io.u8(p.Hue);
        io.u8(p.Sharpness);
        // The 4-byte entry has no room for these two, so they get fixed values and do not keep
        // what the record last held.
        p.VerticalAperture = 1;
        p.ColorGain = 9;
    }
    // Together with the 3 header bytes, these 9 make up the constant 12 in
    // Struct2::GetCameraSetupSize.
    io.skip(9);
}

// Layouts 0 and 1: shorter reserved runs, a 72-byte FTP part and a 216-byte
// mail part without the contents flags.
void oldEventSection(Reader& io, EventSettings& e) {
    eachByte(io, e.MotionSensitivity);
    for (auto& zone : e.MotionZone)
        io.bytes(zone);
    io.u8(e.MotionTrace);
    io.bytes(e.MotionEventPopup);
    io.u8(e.MotionEventPopdown);
    io.u8(e.MatrixEventPopup);
    // Each skip stands where the current list has a reserved run, with the length that run has in
    // the older form. A wrong count would shift every field after it.
    io.skip(1);
    io.u8(e.SelectedSensor);
    eachByte(io, e.SensorInputType);
    io.skip(1);
    eachByte(io, e.SensorChannelLink);
    io.bytes(e.SensorEventPopup);
    io.u8(e.SensorEventPopdown);
    io.skip(1);
    io.u8(e.SelectedAlarmSensor);
    eachByte(io, e.SensorAlarmOutput);
    io.u8(e.SelectedAlarmMotion);
    eachByte(io, e.MotionAlarmOutput);
    io.u8(e.RelayTime);
    io.u8(e.RecordFailAlarm);
    io.u8(e.RecordWarningAlarm);
    io.skip(1);
    io.u8(e.PostAlarmRecord);
    io.skip(3);

    FtpSettings& f = e.Ftp;  // bytes 0..71 of the 102-byte form
    io.bytes(f.FtpId);
    io.bytes(f.FtpPassword);
    io.bytes(f.FtpReserved);
    io.bytes(f.TargetPath);
    io.u8(f.FtpImage);
    io.u8(f.FtpDataType);
    // The older form stores only the first byte of the tail; the other tail bytes keep what the
    // record held.
    io.prefix(f.FtpTail, 1);

    io.u8(e.FtpTriggerChannel);
    eachByte(io, e.FtpTriggerSensor);
    eachByte(io, e.FtpTriggerMotion);
    io.skip(1);

    MailSettings& m = e.Mail;  // bytes 0..215 of the 251-byte form
    io.u8(m.EmailSend);
    io.u8(m.Prohibition);
    io.u8(m.ProhibitionStart);
    io.u8(m.ProhibitionEnd);
    for (auto& a : m.ReceiverAddress)
        io.bytes(a);
    io.u8(m.Authentication);
    io.u8(m.Ssl);
    io.u8(m.Mime);
    io.skip(1);
    io.bytes(m.SenderAddress);
    io.bytes(m.AuthenticationPassword);
    io.skip(3);
    io.bytes(m.AuthenticationId);
    // The form has no contents flags, so all of them are set to 1 and no earlier choice is kept.
    // The cursor does not move here.
    m.MailContents.fill(1);

    io.prefix(e.EventReserved7, 1);
    io.skip(3);
    io.bytes(e.FtpServerAddress);
    io.bytes(e.SmtpServerAddress);
    io.bytes(e.SmtpPort);
    io.skip(4);
}

// Layout 0: 36-byte accounts with 7-character passwords.
void oldSystemSection(Reader& io, SystemSettings& s) {
    io.bytes(s.DvrName);
    io.skip(11);
    for (auto& u : s.Users) {
        io.bytes(u.Name);
        // Cleared first because just 7 characters are read: without this, the end of a longer
        // password already in the record would stay behind them.
        u.Password.fill(0);
        io.prefix(u.Password, 7);
        io.skip(1);
        io.bytes(u.ChannelMask);
        userRights(io, u);
        // These 8 bytes complete the 36 of an account: 7 and 1 for the password, 6 rights and 8
        // here leave 14 for the name and the channel mask.
        io.skip(8);
    }
    systemTailGroups(io, s);
    io.skip(2);
    diskAuxGroups(io, s);
    io.skip(5);
}

// HighestChannel counts from zero: 15 means 16 channels.
std::int32_t channelCount(const SettingsRecords& r) { return r.HighestChannel() + 1; }

} // namespace

// ---- Packers ----------------------------------------------------------------

namespace ModDownLoad {

// The packers share this pattern: the computed size bounds the writer, and the field list decides
// what is written. Where a list is shorter than the size, the remaining bytes keep what the image
// held before.
void PackCameraSetup(const SettingsRecords& r, ParameterImage& image) {
    Writer io(image, kCameraSection, Struct::GetCameraSetupSize(r));
    cameraSection(io, r.Camera);
}

void PackRecordSetup(const SettingsRecords& r, ParameterImage& image) {
    Writer io(image, kRecordSection, Struct::GetRecordSetupSize(r));
    recordSection(io, r.Record);
}

void PackEventSetup(const SettingsRecords& r, ParameterImage& image) {
    Writer io(image, kEventSection, Struct::GetEventSetupSize(r));
    eventSection(io, r.Event);
}

void PackPlayBackSetup(const SettingsRecords& r, ParameterImage& image) {
    Writer io(image, kPlaybackSection, Struct::GetPlayBackSetupSize(r));
    playbackSection(io, r.Playback);
}

void PackDisplaySetup(const SettingsRecords& r, ParameterImage& image) {
    Writer io(image, kDisplaySection, Struct::GetDisplaySetupSize(r));
    displaySection(io, r.Display);
}

void PackNetworkSetup(const SettingsRecords& r, ParameterImage& image) {
    Writer io(image, kNetworkSection, Struct::GetNetworkSetupSize(r));
    networkSection(io, r.Network);
}

void PackSystemSetup(const SettingsRecords& r, ParameterImage& image) {
    Writer io(image, kSystemSection, Struct::GetSystemSetupSize(r));
    systemSection(io, r.System);
}

void MakeParameterImage(SetupState& s) {
    // Clears the gaps between the sections and leftovers of an earlier packing, which the packers
    // do not overwrite.
    s.Image.fill(0);
    const SettingsRecords& r = s.Records;
    PackCameraSetup(r, s.Image);
    PackRecordSetup(r, s.Image);
    PackEventSetup(r, s.Image);
    PackPlayBackSetup(r, s.Image);
    PackDisplaySetup(r, s.Image);
    PackNetworkSetup(r, s.Image);
    PackSystemSetup(r, s.Image);
    // The sizes have to be stored first, as the transfer cursor is reset from them on the next
    // line.
    s.SectionSizes = SectionSizesOf(r, kLayoutCurrent);
    ResetSectionCursor(s.Transfer, s.SectionSizes);
}

} // namespace ModDownLoad

// ---- Unpackers --------------------------------------------------------------

namespace ModUpLoad {

// Every layout but the current one takes the older form here, even a number outside 0..3; the
// range check in UnpackParameterImage keeps such numbers out.
void UnpackCameraSetup(SettingsRecords& r, const ParameterImage& image, std::int16_t layout) {
    if (layout == kLayoutCurrent) {
        Reader io(image, kCameraSection, Struct::GetCameraSetupSize(r));
        cameraSection(io, r.Camera);
    } else {
        Reader io(image, kCameraSection, Struct2::GetCameraSetupSize(r));
        oldCameraSection(io, r.Camera);
    }
}

// The layout is ignored because this section has the same form in all four layouts, as have
// playback, display and network.
void UnpackRecordSetup(SettingsRecords& r, const ParameterImage& image, std::int16_t) {
    Reader io(image, kRecordSection, Struct::GetRecordSetupSize(r));
    recordSection(io, r.Record);
}

// Layout 2 already uses the current event form; it differs from layout 3 in the camera section
// alone.
void UnpackEventSetup(SettingsRecords& r, const ParameterImage& image, std::int16_t layout) {
    if (layout == 0 || layout == 1) {
        Reader io(image, kEventSection, Struct1::GetEventSetupSize(r));
        oldEventSection(io, r.Event);
    } else {
        Reader io(image, kEventSection, Struct::GetEventSetupSize(r));
        eventSection(io, r.Event);
    }
}

void UnpackPlayBackSetup(SettingsRecords& r, const ParameterImage& image, std::int16_t) {
    Reader io(image, kPlaybackSection, Struct::GetPlayBackSetupSize(r));
    playbackSection(io, r.Playback);
}

void UnpackDisplaySetup(SettingsRecords& r, const ParameterImage& image, std::int16_t) {
    Reader io(image, kDisplaySection, Struct::GetDisplaySetupSize(r));
    displaySection(io, r.Display);
}

void UnpackNetworkSetup(SettingsRecords& r, const ParameterImage& image, std::int16_t) {
    Reader io(image, kNetworkSection, Struct::GetNetworkSetupSize(r));
    networkSection(io, r.Network);
}

// Only layout 0 has the shorter accounts; layouts 1 and 2 use the current system form.
void UnpackSystemSetup(SettingsRecords& r, const ParameterImage& image, std::int16_t layout) {
    if (layout == 0) {
        Reader io(image, kSystemSection, Struct0::GetSystemSetupSize(r));
        oldSystemSection(io, r.System);
    } else {
        Reader io(image, kSystemSection, Struct::GetSystemSetupSize(r));
        systemSection(io, r.System);
    }
}

// Needs s.Image filled beforehand. s.SectionSizes is neither read nor updated here, since each
// unpacker computes its own size from the records.
void UnpackParameterImage(SetupState& s, std::int16_t layout) {
    if (layout < 0 || layout > kLayoutCurrent)
        return;
    SettingsRecords& r = s.Records;
    UnpackCameraSetup(r, s.Image, layout);
    UnpackRecordSetup(r, s.Image, layout);
    UnpackEventSetup(r, s.Image, layout);
    UnpackPlayBackSetup(r, s.Image, layout);
    UnpackDisplaySetup(r, s.Image, layout);
    UnpackNetworkSetup(r, s.Image, layout);
    UnpackSystemSetup(r, s.Image, layout);
}

} // namespace ModUpLoad

// ---- Sizes of the older layouts ----------------------------------------------

namespace Struct2 {
// The 28 bytes per channel include 8 for PTZ and 4 for the picture. For 16 channels the section
// takes 28 * 16 + 12 = 460 bytes.
std::int32_t GetCameraSetupSize(const SettingsRecords& r) { return 28 * channelCount(r) + 12; }
// Starts from the current total and exchanges the camera size, the one section in which layout 2
// differs.
std::int32_t GetImageSize(const SettingsRecords& r) {
    return Struct::GetImageSize(r) - Struct::GetCameraSetupSize(r) + GetCameraSetupSize(r);
}
} // namespace Struct2

namespace Struct1 {
// For 16 channels this is 57 * 16 + 392 = 1304, within the 1792 bytes between offsets 4608 and
// 6400.
std::int32_t GetEventSetupSize(const SettingsRecords& r) { return 57 * channelCount(r) + 392; }
// Builds on the Struct2 total, so the older camera size is already in it and just the event size
// is exchanged.
std::int32_t GetImageSize(const SettingsRecords& r) {
    return Struct2::GetImageSize(r) - Struct::GetEventSetupSize(r) + GetEventSetupSize(r);
}
} // namespace Struct1

namespace Struct0 {
// Independent of the channel count. From offset 6912 the section ends at 7744, inside the image.
std::int32_t GetSystemSetupSize(const SettingsRecords&) { return 832; }
// The last link of the chain: layout 0 has the older camera, event and system sizes together.
std::int32_t GetImageSize(const SettingsRecords& r) {
    return Struct1::GetImageSize(r) - Struct::GetSystemSetupSize(r) + GetSystemSetupSize(r);
}
} // namespace Struct0

std::array<std::int32_t, kSectionCount> SectionSizesOf(const SettingsRecords& r, std::int16_t layout) {
    // The entries have to follow the order of ImageSection, by which the array is indexed.
    std::array<std::int32_t, kSectionCount> sizes{
        Struct::GetCameraSetupSize(r),   Struct::GetRecordSetupSize(r),  Struct::GetEventSetupSize(r),
        Struct::GetPlayBackSetupSize(r), Struct::GetDisplaySetupSize(r), Struct::GetNetworkSetupSize(r),
        Struct::GetSystemSetupSize(r),
    };
    if (layout >= 0 && layout <= 2)
        sizes[kCameraSection] = Struct2::GetCameraSetupSize(r);
    if (layout == 0 || layout == 1)
        sizes[kEventSection] = Struct1::GetEventSetupSize(r);
    if (layout == 0)
        sizes[kSystemSection] = Struct0::GetSystemSetupSize(r);
    return sizes;
}

namespace ModComFunction {

// The size is that of the sections alone, without the 4-byte file header. All four totals come
// from the channel count in r, so the answer holds for that count only, and if two totals were
// equal the earlier test would win.
std::int16_t GetLayoutVersion(const SettingsRecords& r, std::int32_t size) {
    if (size == Struct::GetImageSize(r))
        return 3;
    if (size == Struct0::GetImageSize(r))
        return 0;
    if (size == Struct1::GetImageSize(r))
        return 1;
    if (size == Struct2::GetImageSize(r))
        return 2;
    return kLayoutNone;
}

} // namespace ModComFunction

} // namespace falbrek
