// The sections of the settings text report. Labels are the captions the
// controls show now, found by their text number; values go through the
// same items and option captions the pages show.
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <memory>

#include "platform/text.h"
#include "setuptool/byte_helpers.h"
#include "setuptool/event_dialogs.h"
#include "setuptool/form_controls.h"
#include "setuptool/form_language.h"
#include "setuptool/language.h"
#include "setuptool/main_form.h"
#include "setuptool/model_table.h"
#include "setuptool/motion_zone.h"
#include "setuptool/settings_file.h"
#include "setuptool/setup_state.h"
#include "setuptool/text_report.h"

namespace falbrek {

namespace {

// Fills up with blanks but never cuts: "PTZ ID" at width 10 gets four blanks, while a text as long
// as the width or longer comes back unchanged and pushes the columns after it to the right.
QString padded(const QString& text, int width) {
    return text.size() >= width ? text : text + QString(width - text.size(), QLatin1Char(' '));
}

// The caption of the first control under root that carries text number
// tag; english for a control without one. A dialog may carry the number of
// its frame as its title: the frame's caption is the one meant.
QString captionOf(const QWidget* root, int tag, const char* english) {
    // A number of 0 or less means the caption has no text number, so the English text is used
    // without a search.
    if (tag > 0) {
        const QString wanted = QString::number(tag);
        // findChildren goes through the nested widgets at every depth but leaves out root itself.
        // When several controls carry the same number, the first one found decides the caption.
        for (const QWidget* w : root->findChildren<QWidget*>())
            if (TagOf(w) == wanted)
                return CaptionOf(w);
        // Root is tried only after its children. For a window the title is taken, for an embedded
        // widget its caption.
        if (TagOf(root) == wanted)
            return root->isWindow() ? root->windowTitle() : CaptionOf(root);
    }
    return QString::fromLatin1(english);
}

// Turns a stored index into the text of the list entry. A value outside the list throws
// ReportFault, which WriteTextReport turns into a failed report, so no invented or blank text is
// written.
QString item(const ItemList& list, int v) {
    if (v < 0 || v >= static_cast<int>(list.size()))
        throw ReportFault("no item");
    return QString::fromStdString(list[static_cast<std::size_t>(v)]);
}

// Gives the caption of the button that stands for the stored value. An absent row and an absent
// button both end the report through ReportFault.
QString option(const OptionRow* row, int v) {
    const QRadioButton* b = row ? row->Button(v) : nullptr;
    if (!b)
        throw ReportFault("no option");
    return b->text();
}

// The same for a dialog: its radio buttons are looked up by the object name that ArrayName forms
// from name and v, so renaming a button in the dialog makes the report fail here.
QString option(const QWidget* dialog, const char* name, int v) {
    const auto* b = dialog->findChild<QRadioButton*>(ArrayName(name, v));
    if (!b)
        throw ReportFault("no option");
    return b->text();
}

// Converts a fixed-size text field to a QString, without needing a NUL at the end of a full field.
template <std::size_t N>
QString text(const Text<N>& field) {
    std::string bytes;
    // Zero bytes are left out wherever they stand and do not end the text: the bytes A, 0, B
    // become "AB".
    for (std::uint8_t b : field)
        if (b != 0)
            bytes.push_back(static_cast<char>(b));
    return vx::text::fromCodePage(bytes);
}

QString number(int v) { return QString::number(v); }
// Channels count from 0 in the records and from 1 in the report, so channel 0 prints as "CH 1".
QString chLabel(int c) { return QStringLiteral("CH ") + QString::number(c + 1); }
QString address(const Bytes<4>& b) { return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]); }
QString port(const Bytes<4>& b) { return QString::number(ModPublicVariable::BytesToLong(b)); }
// Stands in for every password in the report. The length is fixed, so it does not show how long
// the password is or whether one is set.
const QString kMask = QStringLiteral("********");

// Reads an entry by a signed index with both ends checked. It throws ReportFault because
// WriteTextReport catches just that type; a std::out_of_range from the container's own at() would
// pass it by.
template <typename V>
int at(const V& values, int index) {
    if (index < 0 || index >= static_cast<int>(values.size()))
        throw ReportFault("no entry");
    return values[static_cast<std::size_t>(index)];
}

// Collects the report line by line in the formats the sections share. W has to be assigned before
// the first call of setting, which takes the label column's width from it.
struct Lines {
    ReportWidths W;
    QStringList out;
    void title(const QString& x) { out << QStringLiteral("<< ") + x + QStringLiteral(" >>"); }
    void group(const QString& x) { out << QStringLiteral("\t< ") + x + QStringLiteral(" >"); }
    void setting(const QString& label, const QString& value) { out << QLatin1Char('\t') + padded(label, W.Label) + value; }
    // Builds one tab-indented row from pairs of text and column width. Header and data rows line
    // up only if they are given the same widths in the same order.
    void table(std::initializer_list<std::pair<QString, int>> fields) {
        QString line = QStringLiteral("\t");
        for (const auto& [t, w] : fields)
            line += padded(t, w);
        out << line;
    }
    void raw(const QString& line) { out << line; }
    void blank() { out << QString(); }
};

} // namespace

// Builds the whole report in memory: stored values come from the records, captions and option
// texts from the controls. The pages and lists therefore have to exist already. ReportFault can
// leave from nearly any section, and the lines collected so far are then lost.
QStringList MainForm::TextReportLines() {
    const SettingsRecords& r = s_.Records;
    const int n = s_.Target.HighestChannel;
    Lines L;
    L.W = ReportWidthsFor(s_.CurrentLanguage);
    const ReportWidths& W = L.W;
    const QWidget* me = this;
    auto cap = [me](int tag, const char* english) { return captionOf(me, tag, english); };
    // The records hold frame rates as indexes into this row, which depends on the video type;
    // frameRate turns such an index into the number printed.
    const auto& fps = FrameRateRowOf(s_.CurrentVideoType);
    auto frameRate = [&fps](int v) { return number(at(fps, v)); };

    // Header.
    L.raw(QStringLiteral("<< Model : ") + QString::fromStdString(ModComFunction::GetModelName(s_.Target.ModelCode)) +
          QStringLiteral(" >>"));
    L.raw(s_.CurrentVideoType == 0 ? QStringLiteral("<< Video Type : NTSC >>") : QStringLiteral("<< Video Type : PAL >>"));
    L.blank();

    // Camera.
    const CameraSettings& cam = r.Camera;
    L.title(cap(101, "Camera Setup"));
    L.blank();
    L.table({{cap(110, "Channel"), W.Channel}, {cap(111, "Camera Name"), W.Value}, {cap(297, "Covert"), W.Value}});
    // One test covers the loop below, which indexes the cameras without a check: n = 3 needs at
    // least 4 entries.
    if (static_cast<int>(cam.Cameras.size()) <= n)
        throw ReportFault("no channel");
    for (int c = 0; c <= n; ++c)
        L.table({{chLabel(c), W.Channel}, {text(cam.Cameras[static_cast<std::size_t>(c)].CameraName), W.Value},
                 {option(c_.Covert, cam.Cameras[static_cast<std::size_t>(c)].Covert), W.Value}});
    L.blank();
    L.group(cap(112, "PTZ Setup"));
    L.table({{cap(110, "Channel"), W.Channel}, {cap(120, "Model No."), W.Value}, {cap(121, "PTZ ID"), W.Value},
             {cap(122, "Reverse Control"), W.Reverse}, {cap(127, "RS-485 Setting"), W.Value}});
    // Second header line. Three blank cells fill the first columns, so that Pan to Focus stand
    // below Reverse Control and Baud Rate below the RS-485 caption. This lines up only while
    // W.Reverse equals four times W.Channel.
    L.table({{QStringLiteral(" "), W.Channel}, {QStringLiteral(" "), W.Value}, {QStringLiteral(" "), W.Value},
             {cap(123, "Pan"), W.Channel}, {cap(124, "Tilt"), W.Channel}, {cap(125, "Zoom"), W.Channel},
             {cap(126, "Focus"), W.Channel}, {cap(128, "Baud Rate"), W.Value}});
    for (int c = 0; c <= n; ++c) {
        if (c >= static_cast<int>(cam.Ptz.size()))
            throw ReportFault("no channel");
        const PtzChannel& p = cam.Ptz[static_cast<std::size_t>(c)];
        L.table({{chLabel(c), W.Channel}, {item(lists_.m_PTZModelItem, p.PtzModel), W.Value}, {number(p.PtzId), W.Value},
                 {option(c_.PAN, p.PanReverse), W.Channel}, {option(c_.TILT, p.TiltReverse), W.Channel},
                 {option(c_.ZOOM, p.ZoomReverse), W.Channel}, {option(c_.FOCUS, p.FocusReverse), W.Channel},
                 {item(lists_.m_BaudRateItem, p.BaudRate), W.Value}});
    }
    L.blank();
    L.group(cap(113, "Picture Setting"));
    L.table({{QStringLiteral(" "), W.Channel}, {cap(114, "Contrast"), W.Value}, {cap(115, "Brightness"), W.Value},
             {cap(116, "Hue"), W.Value}, {cap(117, "Sharpness"), W.Value}, {cap(345, "Vertical Aperture"), W.Value},
             {cap(346, "Color Gain"), W.Value}});
    for (int c = 0; c <= n; ++c) {
        if (c >= static_cast<int>(cam.Pictures.size()))
            throw ReportFault("no channel");
        const PictureChannel& p = cam.Pictures[static_cast<std::size_t>(c)];
        L.table({{chLabel(c), W.Channel}, {number(p.Contrast), W.Value}, {number(p.Brightness), W.Value},
                 {number(p.Hue), W.Value}, {number(p.Sharpness), W.Value}, {number(p.VerticalAperture), W.Value},
                 {number(p.ColorGain), W.Value}});
    }
    L.blank();
    L.setting(QStringLiteral("SPOT"), item(lists_.m_SpotItem, cam.Spot));
    L.setting(cap(119, "Sequence Time(sec)"), item(lists_.m_SequenceTimeItem, cam.SequenceTime) + QStringLiteral(" SEC"));
    L.blank();
    L.blank();

    // Record.
    const RecordSettings& rec = r.Record;
    // The loop reads channels 0 to n and the layout test reads slot n + 1, so n + 2 entries are
    // needed: 5 for n = 3.
    if (static_cast<int>(rec.Channels.size()) < n + 2)
        throw ReportFault("no channel");
    L.title(cap(102, "Record Setup"));
    L.blank();
    L.setting(cap(130, "Resolution"), option(c_.Resolution, rec.Resolution));
    L.setting(cap(329, "Time Overlay"), option(c_.OptTimeOverlay, rec.TimeOverlay));
    L.setting(cap(135, "Audio Record"), option(c_.Opt_AudioRecord, rec.AudioRecord));
    L.blank();
    // The mode in the slot after the last channel picks the layout of the whole table, not of a
    // single row. With kRecordContEvent, every row gets a second pair of columns for event quality
    // and event rate.
    const bool eventLayout = rec.Channels[static_cast<std::size_t>(n + 1)].RecordMode == kRecordContEvent;
    const QString hChannel = cap(110, "Channel"), hQuality = cap(131, "Quality"), hFps = cap(133, "Frame Rate(FPS)"),
                  hMode = cap(134, "Record Mode");
    // Kept as a lambda because the header is printed again after a schedule grid has interrupted
    // the table.
    auto plainHeader = [&] { L.table({{hChannel, W.Channel}, {hQuality, W.Value}, {hFps, W.Value}, {hMode, W.Value}}); };
    if (eventLayout)
        L.table({{hChannel, W.Channel}, {hQuality, W.Value}, {hFps, W.Value}, {hMode, W.Value}, {hQuality, W.Value},
                 {hFps, W.Value}});
    else
        plainHeader();
    for (int c = 0; c <= n; ++c) {
        const ChannelRecord& ch = rec.Channels[static_cast<std::size_t>(c)];
        const QString quality = item(lists_.m_QualityItem, ch.Quality);
        // Two lookups: the channel keeps one rate index per resolution, and frameRate then turns
        // the index for the current resolution into frames per second.
        const QString rate = frameRate(at(ch.Fps, rec.Resolution));
        const QString mode = item(lists_.m_RecordModeItem, ch.RecordMode);
        if (eventLayout) {
            L.table({{chLabel(c), W.Channel}, {quality, W.Value}, {rate, W.Value}, {mode, W.Value},
                     {item(lists_.m_QualityItem, ch.EventQuality), W.Value},
                     {frameRate(at(ch.EventFps, rec.Resolution)), W.Value}});
            // In the event layout no schedule grid follows, whatever the channel's own mode is.
            continue;
        }
        L.table({{chLabel(c), W.Channel}, {quality, W.Value}, {rate, W.Value}, {mode, W.Value}});
        if (ch.RecordMode != kRecordSchedule)
            continue;
        const QString dashes(62, QLatin1Char('-'));
        L.raw(QStringLiteral("\t\t") + dashes + QStringLiteral("CH - ") + number(c + 1) + dashes);
        QString days = QStringLiteral("\t\t") + padded(QStringLiteral(" "), W.Value);
        for (const char* d : {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"})
            days += padded(QString::fromLatin1(d), W.Value);
        L.raw(days);
        for (int k = 0; k < 24; ++k) {
            // The hour is shown as a range with two digits on each side: k = 9 gives "09 ~ 10 | "
            // and k = 23 gives "23 ~ 24 | ".
            QString line = QStringLiteral("\t\t") +
                           padded(QStringLiteral("%1 ~ %2 | ").arg(k, 2, 10, QLatin1Char('0')).arg(k + 1, 2, 10, QLatin1Char('0')),
                                  W.Value);
            // The schedule is stored day by day, 24 hours each, starting with Sunday, but printed
            // hour by hour. Tuesday is d = 2, so its hour 5 is entry 24 * 2 + 5 = 53.
            for (int d = 0; d < 7; ++d)
                line += padded(item(lists_.m_RecordModeItem, ch.Schedule[static_cast<std::size_t>(24 * d + k)]), W.Value);
            L.raw(line);
        }
        // The grid has split the table, so the next channel's row needs a new header; after the
        // last channel there is no row left to head.
        if (c < n) {
            L.blank();
            plainHeader();
        }
    }
    L.blank();

    // Event.
    const EventSettings& ev = r.Event;
    L.title(cap(103, "Event Setup"));
    L.blank();
    L.group(cap(145, "Motion Detection Setting"));
    // The popup setting is not an array like the sensitivity: the bytes form one integer with a
    // bit for each channel, which IsBitSet tests below.
    const int motionPopup = ModComFunction::BytesToInt(ev.MotionEventPopup);
    // The zone grid has 18 rows for PAL and 15 for NTSC; rows beyond that are not printed.
    const int rows = s_.CurrentVideoType == 1 ? 18 : 15;
    for (int c = 0; c <= n; ++c) {
        L.table({{cap(110, "Channel"), W.Channel}, {cap(153, "Sensitivity"), W.Value}, {cap(300, "Event Popup"), W.Value}});
        L.table({{chLabel(c), W.Channel}, {number(at(ev.MotionSensitivity, c)), W.Value},
                 {option(c_.Opt_EventPopup, ModComFunction::IsBitSet(static_cast<std::int16_t>(c), motionPopup) ? 1 : 0),
                  W.Value}});
        L.blank();
        L.raw(QStringLiteral("\t\t------") + cap(154, "Detection Zone") + QStringLiteral("------"));
        // The stored zone is unpacked into rows and columns by the motion zone code, and a set
        // cell prints as 'o', a clear one as 'x'.
        const ZoneCells cells = ConvertArraytoCtrlFormat(s_, c);
        for (int row = 0; row < rows; ++row) {
            QString line = QStringLiteral("\t\t");
            for (int col = 0; col < kMotionZoneColumns; ++col)
                line += cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] ? QLatin1Char('o')
                                                                                          : QLatin1Char('x');
            L.raw(line);
        }
        L.blank();
    }
    L.setting(cap(299, "Event Popdown"), item(lists_.m_EventPopdownItem, ev.MotionEventPopdown));
    // The matrix popup line appears only for 8 and 16 channels (n = 7 or 15); a 4-channel target
    // gets none.
    if (n == 7 || n == 15)
        L.setting(cap(315, "Matrix Event Popup"), option(c_.Opt_MatrixEventPopup, ev.MatrixEventPopup));
    L.blank();
    L.group(cap(146, "Sensor Setting"));
    L.table({{cap(170, "Sensor"), W.Value}, {cap(155, "Sensor Type"), W.Value}, {cap(160, "Channel Link"), W.Value},
             {cap(300, "Event Popup"), W.Value}});
    const int sensorPopup = ModComFunction::BytesToInt(ev.SensorEventPopup);
    // There are as many sensors as channels, so the same bound n is used for them.
    for (int sIdx = 0; sIdx <= n; ++sIdx)
        L.table({{item(lists_.m_SensorItem, sIdx), W.Value}, {option(c_.SensorType, at(ev.SensorInputType, sIdx)), W.Value},
                 {item(lists_.m_ChannelLinkItem, at(ev.SensorChannelLink, sIdx)), W.Value},
                 {option(c_.Opt_EventPopupSensor, ModComFunction::IsBitSet(static_cast<std::int16_t>(sIdx), sensorPopup) ? 1 : 0),
                  W.Value}});
    L.blank();
    L.setting(cap(299, "Event Popdown"), item(lists_.m_EventPopdownItem, ev.SensorEventPopdown));
    L.blank();
    {
        // This frame is found by its object name and not by a text number, with the English
        // caption as the fallback.
        const auto* frame = findChild<QWidget*>(ArrayName("EventSetupFrame", 2));
        L.group(frame ? CaptionOf(frame) : QStringLiteral("Alarm In/Output"));
    }
    L.setting(cap(170, "Sensor"), cap(147, "Alarm Output"));
    // Only the sensor currently selected on the page is reported, not the whole array. The
    // selection serves as list index and as array index, and ReDimChannelArrays gives the array n
    // + 2 entries, so n + 1 is still a valid choice.
    L.setting(item(lists_.m_SensorItem, ev.SelectedAlarmSensor),
              option(c_.AlarmSensor, at(ev.SensorAlarmOutput, ev.SelectedAlarmSensor)));
    L.blank();
    L.setting(cap(171, "Motion"), cap(147, "Alarm Output"));
    // Motion works the same way, with a selection of its own.
    L.setting(item(lists_.m_ChannelItem, ev.SelectedAlarmMotion),
              option(c_.AlarmMotion, at(ev.MotionAlarmOutput, ev.SelectedAlarmMotion)));
    L.blank();
    L.setting(cap(305, "Record Fail"), option(c_.AlarmRecordFail, ev.RecordFailAlarm));
    L.setting(cap(306, "Record Warning"), option(c_.AlarmRecordWarning, ev.RecordWarningAlarm));
    L.setting(cap(165, "Relay Time(sec)"), item(lists_.m_RelayTimeItem, ev.RelayTime) + QStringLiteral(" SEC"));
    L.setting(cap(148, "Post Alarm Record(sec)"), item(lists_.m_PostAlarmRecordItem, ev.PostAlarmRecord) + QStringLiteral(" SEC"));
    L.blank();
    {
        // The dialogs are loaded hidden for their captions and unloaded after.
        auto ftp = std::make_unique<FTPForm>(s_, this);
        // Has to come before the first caption lookup. The unique_ptr deletes the dialog at the
        // end of the block, also when a lookup throws, and Qt then takes it off this window's list
        // of children, so it is not deleted twice.
        ftp->FormLoad();
        // Searches the dialog alone. Numbers such as 110, 170 and 171 are used on the main pages
        // too, and cap could return a caption from there.
        auto dcap = [&ftp](int tag, const char* english) { return captionOf(ftp.get(), tag, english); };
        L.group(dcap(149, "FTP Setting"));
        L.setting(dcap(166, "FTP Server Address"), text(ev.FtpServerAddress));
        L.setting(dcap(167, "ID"), text(ev.Ftp.FtpId));
        L.setting(dcap(168, "Password"), kMask);
        L.setting(dcap(169, "Target Path"), text(ev.Ftp.TargetPath));
        L.setting(dcap(292, "FTP Length of Image"), item(lists_.m_FTPImageItem, ev.Ftp.FtpImage));
        L.setting(dcap(327, "Data Type"), option(ftp.get(), "FTPDataType", ev.Ftp.FtpDataType));
        L.blank();
        L.group(dcap(150, "FTP Trigger Setting"));
        L.setting(dcap(110, "Channel"), item(lists_.m_ChannelItem, ev.FtpTriggerChannel));
        // The two triggers are those of the selected FTP channel only, read from arrays that also
        // have the extra slot n + 1.
        L.setting(dcap(170, "Sensor"), option(ftp.get(), "FTPTrigger_Sensor", at(ev.FtpTriggerSensor, ev.FtpTriggerChannel)));
        L.setting(dcap(171, "Motion"), option(ftp.get(), "FTPTrigger_Motion", at(ev.FtpTriggerMotion, ev.FtpTriggerChannel)));
    }
    L.blank();
    {
        // Same handling as the FTP dialog: loaded for its captions and option texts, and deleted
        // when the block ends.
        auto mail = std::make_unique<EmailForm>(s_, this);
        mail->FormLoad();
        auto dcap = [&mail](int tag, const char* english) { return captionOf(mail.get(), tag, english); };
        const MailSettings& m = ev.Mail;
        L.group(dcap(291, "E-Mail Address Setting"));
        L.raw(QLatin1Char('\t') + dcap(173, "Receiver Address"));
        // All four receiver lines are printed, numbered from 1, even when an address is empty.
        for (int k = 0; k < 4; ++k)
            L.raw(QStringLiteral("\t\t%1 >> \t").arg(k + 1) + text(m.ReceiverAddress[static_cast<std::size_t>(k)]));
        L.raw(QLatin1Char('\t') + dcap(228, "Sender Address"));
        L.raw(QStringLiteral("\t\t") + text(m.SenderAddress));
        L.blank();
        L.group(dcap(151, "E-Mail Setting"));
        L.setting(dcap(172, "Send(Period)"), item(lists_.m_EmailSendItem, m.EmailSend));
        L.setting(dcap(293, "Prohibition Setting"), option(mail.get(), "Prohibition", m.Prohibition));
        // The two hours are printed whether or not the prohibition is switched on, indented one
        // tab deeper as its details.
        L.raw(QStringLiteral("\t\t") + padded(dcap(294, "Start Hour"), W.Label) + number(m.ProhibitionStart));
        L.raw(QStringLiteral("\t\t") + padded(dcap(295, "End Hour"), W.Label) + number(m.ProhibitionEnd));
        // Joins the caption's text number, its English fallback and the object name of the radio
        // buttons for one mail content.
        struct Content {
            int Tag;
            const char* English;
            const char* Row;
        };
        // The order has to match MailContents, since the loop uses one index for both: entry 2,
        // Video Loss, reads MailContents[2].
        constexpr Content kContents[] = {{171, "Motion", "Motion"},
                                         {170, "Sensor", "Sensor"},
                                         {216, "Video Loss", "VideoLoss"},
                                         {343, "Record Status", "RecordStatus"},
                                         {344, "System Access", "SystemAccess"}};
        for (int i = 0; i < 5; ++i)
            L.setting(dcap(kContents[i].Tag, kContents[i].English),
                      option(mail.get(), kContents[i].Row, m.MailContents[static_cast<std::size_t>(i)]));
        L.setting(dcap(174, "SMTP Server Address"), text(ev.SmtpServerAddress));
        L.setting(dcap(191, "Port"), port(ev.SmtpPort));
        L.setting(dcap(229, "Authentication"), option(mail.get(), "Authentication", m.Authentication));
        L.raw(QStringLiteral("\t\t") + padded(dcap(167, "ID"), W.Label) + text(m.AuthenticationId));
        L.raw(QStringLiteral("\t\t") + padded(dcap(168, "Password"), W.Label) + kMask);
        L.setting(dcap(339, "SSL"), option(mail.get(), "SSL", m.Ssl));
        L.setting(dcap(340, "MIME"), option(mail.get(), "MIME", m.Mime));
    }
    L.blank();
    L.blank();

    // Playback.
    const PlaybackSettings& pb = r.Playback;
    L.title(cap(104, "Playback Setup"));
    L.blank();
    L.setting(cap(110, "Channel"), item(lists_.m_ChannelItem, pb.PlaybackChannel));
    L.setting(cap(175, "Starting Point"), item(lists_.m_StartPointItem, pb.StartPoint));
    // A selection of n + 1 stands after the last channel (4 when n = 3) and has no audio line.
    if (pb.PlaybackChannel != n + 1)
        L.setting(c_.PlaybackAudioLabel ? c_.PlaybackAudioLabel->text() : cap(132, "Audio"),
                  option(c_.PlaybackAudio, pb.PlaybackAudio));
    L.blank();

    // Display.
    const DisplaySettings& dp = r.Display;
    L.title(cap(105, "Display Setup"));
    L.blank();
    L.setting(cap(111, "Camera Name"), option(c_.Display_CameraName, dp.DisplayCameraName));
    L.setting(cap(176, "Time/Date"), option(c_.Display_TimeDate, dp.DisplayTimeDate));
    L.setting(cap(177, "HDD Status"), option(c_.DisplayHDD, dp.DisplayHdd));
    L.setting(cap(178, "Borders"), option(c_.Display_Borders, dp.DisplayBorders));
    L.setting(cap(226, "VGA Setting"), item(lists_.m_VGAItem, dp.Vga));
    L.setting(cap(308, "REC Icon"), option(c_.Display_RecIcon, dp.RecIcon));
    L.setting(cap(330, "Motion Icon"), option(c_.Display_MotionIcon, dp.MotionIcon));
    L.blank();
    L.blank();

    // Network.
    const NetworkSettings& net = r.Network;
    L.title(cap(106, "Network Setup"));
    L.blank();
    L.group(cap(230, "DDNS Setup"));
    L.setting(cap(188, "DDNS Server Address1"), text(net.DdnsServer1));
    L.setting(cap(191, "Port"), port(net.DdnsPort));
    L.blank();
    L.setting(cap(180, "Network Type"), item(lists_.m_NetworkTypeItem, net.NetworkType));
    // Each network type keeps its port in a field of its own, so only the fields of the active
    // type are printed. Whatever is neither 0 nor 1 is reported with the PPPoE fields, but a value
    // that has no list entry has already thrown above.
    if (net.NetworkType == 0) {
        L.setting(cap(231, "DDNS Link"), number(net.DdnsLink));
        L.setting(cap(191, "Port"), port(net.NetworkPort));
        L.setting(cap(182, "IP Address"), address(net.IpAddress));
        L.setting(cap(183, "Subnet Mask"), address(net.SubnetMask));
        L.setting(cap(184, "Gateway"), address(net.Gateway));
    } else if (net.NetworkType == 1) {
        L.setting(cap(191, "Port"), port(net.DhcpPort));
    } else {
        L.setting(cap(191, "Port"), port(net.PppoePort));
        L.setting(cap(167, "ID"), text(net.PppoeId));
        L.setting(cap(168, "Password"), kMask);
    }
    // The DNS address is printed for every type except 1, whose branch prints the DHCP port alone.
    if (net.NetworkType != 1)
        L.setting(cap(189, "DNS IP"), address(net.DnsAddress));
    L.setting(cap(311, "Jpeg Frame rate"), item(lists_.m_ChannelItem, net.JpegChannel));
    // JpegFps holds an index for each entry, so the value for the selected channel goes through
    // frameRate like the recording rates.
    L.raw(QStringLiteral("\t\t") + padded(cap(312, "Frame rate(FPS)"), W.Label) + frameRate(at(net.JpegFps, net.JpegChannel)));
    L.blank();
    L.setting(cap(341, "Bandwidth Limitation"), item(lists_.m_BandwidthItem, net.Bandwidth));
    L.blank();

    // System.
    const SystemSettings& sys = r.System;
    L.title(cap(107, "System Setup"));
    L.blank();
    L.setting(cap(192, "DVR Name"), text(sys.DvrName));
    L.setting(cap(313, "DVR ID"), number(sys.DvrId));
    // 0 is the default setting and prints as "Def."; other values print as the number itself.
    L.setting(cap(314, "Matrix start"), sys.MatrixStart == 0 ? QStringLiteral("Def.") : number(sys.MatrixStart));
    L.blank();
    L.group(cap(202, "User Account"));
    L.table({{QStringLiteral("ID"), W.Value}, {cap(201, "Password"), W.Value},
             {c_.UserAccountChannel ? CaptionOf(c_.UserAccountChannel) : cap(110, "Channel"), 16},
             {cap(203, "PTZ Control"), W.Value}, {cap(204, "Playback"), W.Value}, {cap(220, "Backup"), W.Value},
             {cap(205, "Network"), W.Value}, {cap(102, "Record Setup"), W.Value},
             {[this] {
                  // Looked up by object name, with an English fallback, because no text number is
                  // used for this caption.
                  const auto* l = findChild<QLabel*>(QStringLiteral("LabelNetworkAccess"));
                  return l ? l->text() : QStringLiteral("Network Access");
              }(),
              W.Wide}});
    for (const UserAccount& u : sys.Users) {
        // A name made up entirely of zero bytes marks an unused account, which gets no row. One
        // non-zero byte is enough for the account to be listed.
        if (std::all_of(u.Name.begin(), u.Name.end(), [](std::uint8_t b) { return b == 0; }))
            continue;
        const std::uint32_t mask = ModPublicVariable::BytesToLong(u.ChannelMask);
        QString channels;
        // Bit c belongs to channel c, and the highest channel is written first, so channel 1
        // stands at the right end: n = 3 with mask 3 gives "xxoo".
        for (int c = n; c >= 0; --c)
            channels += (mask >> c) & 1u ? QLatin1Char('o') : QLatin1Char('x');
        L.table({{text(u.Name), W.Value}, {kMask, W.Value}, {channels, 17},
                 {option(c_.UserAccount_ptzControl, u.PtzControl), W.Value},
                 {option(c_.UserAccount_Playback, u.Playback), W.Value}, {option(c_.UserAccount_Backup, u.Backup), W.Value},
                 {option(c_.UserAccount_Network, u.Network), W.Value},
                 {option(c_.UserAccount_RecordSetup, u.RecordSetupRight), W.Value},
                 {item(lists_.m_NetworkAccessItem, u.NetworkAccess), W.Wide}});
    }
    L.blank();
    L.setting(cap(206, "Auto Key Lock"), item(lists_.m_AutoKeyLockItem, sys.AutoKeyLock));
    L.blank();
    L.group(cap(195, "Buzzer"));
    L.setting(cap(170, "Sensor"), option(c_.BuzzerSensor, sys.BuzzerSensor));
    L.setting(cap(171, "Motion"), option(c_.BuzzerMotion, sys.BuzzerMotion));
    L.setting(cap(216, "Video Loss"), option(c_.BuzzerVideoLoss, sys.BuzzerVideoLoss));
    L.setting(cap(305, "Record Fail"), option(c_.BuzzerRecordFail, sys.BuzzerRecordFail));
    L.setting(cap(306, "Record Warning"), option(c_.BuzzerRecordWarning, sys.BuzzerRecordWarning));
    L.blank();
    // A letter that matches no language row simply leaves the line out; unlike item, this does not
    // end the report.
    for (const LanguageRow& row : LanguageTable())
        if (static_cast<std::uint8_t>(row.Letter) == sys.DvrLanguage) {
            L.setting(cap(196, "Language"), QString::fromLatin1(row.Name));
            break;
        }
    L.blank();
    L.group(cap(198, "Hdd Setup"));
    L.setting(cap(218, "Write Mode"), option(c_.HddWriteMode, sys.HddWriteMode));
    // The stored value is itself the number of days, with 0 for OFF. The label has a fixed width
    // of 30 here in place of W.Label.
    L.raw(QLatin1Char('\t') + padded(cap(298, "Forced deletion (days ago)"), 30) +
          (sys.ForcedDeletion == 0 ? QStringLiteral("OFF") : number(sys.ForcedDeletion)));
    L.blank();
    L.group(cap(199, "Aux port && RS485"));
    L.table({{cap(191, "Port"), W.Channel}, {cap(223, "I/O"), W.Channel}, {cap(224, "Active"), W.Value},
             {cap(225, "Function"), W.Value}});
    // Model codes 13 to 15 get three output lines and other codes four: 14 gives 3, and 12 or 16
    // gives 4.
    const int auxLines = (s_.Target.ModelCode >= 13 && s_.Target.ModelCode <= 15) ? 3 : 4;
    for (int p = 0; p < auxLines; ++p) {
        const AuxOutput& aux = sys.AuxOut[static_cast<std::size_t>(p)];
        L.table({{number(p + 1), W.Channel}, {QStringLiteral("OUT"), W.Channel},
                 {item(lists_.m_AuxActiveItem, aux.Active), W.Value}, {item(lists_.m_AuxFunctionItem, aux.Function), W.Value}});
    }
    L.blank();
    // The English caption has 17 characters and so gets no padding at width 15; the tab is what
    // keeps it apart from the value.
    L.raw(QLatin1Char('\t') + padded(cap(500, "RS485 Termination"), 15) + QLatin1Char('\t') +
          option(c_.OptRS485Term, sys.Rs485Termination));
    L.blank();
    L.group(cap(194, "Time/Date"));
    const TimeDateSettings& td = sys.TimeDate;
    L.setting(cap(210, "Time Format"), option(c_.TimeFormat, td.TimeFormat));
    L.setting(cap(211, "Date Format"), item(lists_.m_DateFormatItem, td.DateFormat));
    L.setting(cap(304, "Timezone"), item(lists_.m_TimezoneItem, td.TimeZone));
    L.setting(cap(302, "Using NTP"), option(c_.OptNTP, td.NtpOn));
    // The server address is left out while NTP is off, even if one is stored.
    if (td.NtpOn == 1)
        L.setting(cap(303, "NTP server address"), text(td.NtpServer));
    return L.out;
}

// Writes the report to path and returns false both when a setting cannot be shown and when
// WriteReportFile reports failure.
bool MainForm::WriteTextReport(const std::string& path) {
    QStringList lines;
    try {
        // All lines are built before the file is touched, so a ReportFault leaves an existing
        // report at path as it was.
        lines = TextReportLines();
    } catch (const ReportFault&) {
        return false;
    }
    return WriteReportFile(path, lines, s_.CurrentLanguage);
}

// Saves the text report from the menu: brings the records up to date, asks for a file name, writes
// and then reports the result.
void MainForm::Menu_Save_txt_Click() {
    // This and the input check come before anything is read for the report; if the check fails,
    // the command ends without asking for a name.
    ApplyAllChannel();
    if (!CheckInputValue())
        return;
    // Taking the focus from a text box that is still being edited runs its LostFocus handler,
    // which for the DVR ID moves the typed value into the record. Without this the report could
    // show the earlier value.
    buttons_[0]->setFocus();
    const std::optional<std::string> chosen = AskTextFileName(this, MessageText(s_.CurrentLanguage, kTextSaveTitle));
    // A cancelled dialog and an empty name both end the command without a message.
    if (!chosen || chosen->empty())
        return;
    // The suffix step is applied to the chosen name first. A setting that cannot be shown and a
    // failed write lead to the same message.
    if (!WriteTextReport(WithTextSuffix(*chosen))) {
        ShowFixedMessage(this, QString::fromLatin1(kReportFailedText));
        return;
    }
    ShowMessage(this, s_.CurrentLanguage, kTextSaved, kTextSavedTitle);
}

} // namespace falbrek
