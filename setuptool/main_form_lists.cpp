// The controls of the page frames that the main window reaches, and the fill
// of every list (FillComboList).
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>

#include "setuptool/form_controls.h"
#include "setuptool/form_language.h"
#include "setuptool/language.h"
#include "setuptool/main_form.h"
#include "setuptool/setup_state.h"

namespace falbrek {

namespace {

// Puts the controls of a page one after another in rows until the page lays
// them out itself.
class Placer {
public:
    // The page must already have its width, since add wraps against it.
    explicit Placer(QWidget* page, int top = 18) : page_(page), y_(top) {}
    // Places w at the running position, then moves x on by its width plus 6. On a page 400 wide,
    // controls of 120 land at x 8, 134 and 260; a fourth would end at 506, past the limit of 392,
    // and starts a new row at x 8, 24 lower.
    template <typename T>
    T* add(T* w, int width = 120) {
        if (x_ + width > page_->width() - 8) {
            x_ = 8;
            y_ += 24;
        }
        w->setGeometry(x_, y_, width, 21);
        x_ += width + 6;
        return w;
    }
    void newRow() {
        x_ = 8;
        y_ += 24;
    }

private:
    QWidget* page_;
    int x_ = 8;
    int y_ = 18;
};

FormCombo* combo(Placer& at, QWidget* page, const char* name, int width = 120) {
    return at.add(new FormCombo(QString::fromLatin1(name), page), width);
}

// Makes one button per caption, so the caption list also sets the number of choices. The closing
// newRow makes the next control start at the left edge.
OptionRow* options(Placer& at, QWidget* page, const char* name, const std::vector<const char*>& captions,
                   int width = 90) {
    auto* row = new OptionRow(name, static_cast<int>(captions.size()), page);
    for (int i = 0; i < row->Count(); ++i) {
        row->Button(i)->setText(QString::fromLatin1(captions[static_cast<std::size_t>(i)]));
        at.add(row->Button(i), width);
    }
    at.newRow();
    return row;
}

} // namespace

// Creates the controls of pages 0 to 4 and stores their pointers in c_, then builds the network
// and system pages. FillComboList uses these pointers without a null check, so this has to run
// before it.
void MainForm::buildPageControls() {
    {
        QWidget* p = pages_[0];
        Placer at(p);
        c_.Combo_CameraSetup_Channel = combo(at, p, "Combo_CameraSetup_Channel");
        c_.Combo_PTZModelNo = combo(at, p, "Combo_PTZModelNo", 150);
        c_.Combo_BaudRate = combo(at, p, "Combo_BaudRate");
        c_.Combo_Sequencetime = combo(at, p, "Combo_Sequencetime");
        c_.Combo_Spot = combo(at, p, "Combo_Spot");
    }
    {
        QWidget* p = pages_[1];
        // Captions in the left column, controls from x = 112.
        auto place = [](QWidget* w, int x, int y, int width) {
            w->setGeometry(x, y, width, 21);
            return w;
        };
        // Makes a caption owned by its parent, so no pointer is kept. It starts in English and
        // carries its text number as the tag.
        auto label = [&](QWidget* parent, const char* name, int textNumber, const char* english, int x, int y,
                         int width = 100) {
            auto* l = new QLabel(QString::fromLatin1(english), parent);
            l->setObjectName(QString::fromLatin1(name));
            SetTag(l, textNumber);
            place(l, x, y, width);
        };
        // Lays out a readout of the form (Current n / Max m) and hands the two number labels back
        // through current and max. From x 112 the current value sits at 166, the slash at 198, Max
        // at 208, its value at 238 and the bracket at 270.
        auto budget = [&](QWidget* parent, const char* suffix, int x, int y, QLabel*& current, QLabel*& max) {
            const QString s = QString::fromLatin1(suffix);
            // Object names normally append the suffix, as in CurrentEvent and MaxEvent; Dual goes
            // in front instead, giving DualCurrent and DualMax, while the captions' names keep it
            // at the end.
            const bool dual = s == QLatin1String("Dual");
            label(parent, ("LabelCurrent" + s.toStdString()).c_str(), 136, "(Current", x, y, 52);
            current = new QLabel(parent);
            current->setObjectName(dual ? QStringLiteral("DualCurrent") : QStringLiteral("Current") + s);
            place(current, x + 54, y, 30);
            place(new QLabel(QStringLiteral("/"), parent), x + 86, y, 8);
            label(parent, ("LabelMax" + s.toStdString()).c_str(), 137, "Max", x + 96, y, 28);
            max = new QLabel(parent);
            max->setObjectName(dual ? QStringLiteral("DualMax") : QStringLiteral("Max") + s);
            place(max, x + 126, y, 30);
            place(new QLabel(QStringLiteral(")"), parent), x + 158, y, 8);
        };
        constexpr int kx = 112;
        label(p, "Label_Resolution", 130, "Resolution", 10, 22);
        c_.Resolution = new OptionRow("Resolution", 3, p);
        // One column with 20 between the buttons: y 22, 42 and 62. FillComboList gives them their
        // captions.
        for (int i = 0; i < 3; ++i)
            place(c_.Resolution->Button(i), kx, 22 + 20 * i, 150);
        label(p, "Label_AudioRecord", 135, "Audio Record", 10, 88);
        c_.Opt_AudioRecord = new OptionRow("Opt_AudioRecord", 2, p);
        label(p, "Label_TimeOverlay", 329, "Time Overlay", 10, 112);
        c_.OptTimeOverlay = new OptionRow("OptTimeOverlay", 2, p);
        for (int i = 0; i < 2; ++i) {
            const QString text = i == 0 ? QStringLiteral("Off") : QStringLiteral("On");
            // place returns a plain QWidget, which has no setText, so the caption is set through
            // the text property.
            place(c_.Opt_AudioRecord->Button(i), kx + 70 * i, 88, 64)->setProperty("text", text);
            place(c_.OptTimeOverlay->Button(i), kx + 70 * i, 112, 64)->setProperty("text", text);
        }
        label(p, "Label_Channel", 110, "Channel", 10, 142);
        c_.Combo_RecordChannel = new FormCombo(QStringLiteral("Combo_RecordChannel"), p);
        place(c_.Combo_RecordChannel, kx, 142, 120);
        label(p, "Label_Quality", 131, "Quality", 10, 170);
        c_.Combo_Quality = new FormCombo(QStringLiteral("Combo_Quality"), p);
        place(c_.Combo_Quality, kx, 170, 120);
        label(p, "Label_FPS", 133, "Frame Rate(FPS)", 10, 198);
        c_.Combo_FPS = new FormCombo(QStringLiteral("Combo_FPS"), p);
        place(c_.Combo_FPS, kx, 198, 60);
        budget(p, "", kx, 222, c_.Current, c_.Max);
        label(p, "Label_RecordMode", 134, "Record Mode", 10, 250);
        c_.Combo_RecordMode = new FormCombo(QStringLiteral("Combo_RecordMode"), p);
        place(c_.Combo_RecordMode, kx, 250, 140);
        auto* frame = new QFrame(p);
        frame->setObjectName(QStringLiteral("ContEventRecordSetup"));
        frame->setFrameShape(QFrame::StyledPanel);
        // The frame starts at x 4 and its children are placed relative to it, so kx - 4 puts the
        // event controls in the same column as those above, at x 112 of the page.
        frame->setGeometry(4, 280, p->width() - 8, 86);
        label(frame, "Label_QualityEvent", 131, "Quality", 6, 6);
        c_.Combo_Quality_Event = new FormCombo(QStringLiteral("Combo_Quality_Event"), frame);
        place(c_.Combo_Quality_Event, kx - 4, 6, 120);
        label(frame, "Label_FPSEvent", 133, "Frame Rate(FPS)", 6, 32);
        c_.Combo_FPS_Event = new FormCombo(QStringLiteral("Combo_FPS_Event"), frame);
        place(c_.Combo_FPS_Event, kx - 4, 32, 60);
        budget(frame, "Event", kx - 4, 58, c_.CurrentEvent, c_.MaxEvent);
        c_.ContEventRecordSetup = frame;
    }
    {
        QWidget* p = pages_[2];
        Placer at(p);
        c_.Combo_MotionChannel = combo(at, p, "Combo_MotionChannel");
        c_.Combo_AlarmMotion = combo(at, p, "Combo_AlarmMotion");
        c_.Combo_Sensor = combo(at, p, "Combo_Sensor");
        c_.Combo_AlarmSensor = combo(at, p, "Combo_AlarmSensor");
        c_.Combo_ChannelLink = combo(at, p, "Combo_ChannelLink");
        c_.Combo_EventPopdown_Motion = combo(at, p, "Combo_EventPopdown_Motion");
        c_.Combo_EventPopdown_Sensor = combo(at, p, "Combo_EventPopdown_Sensor");
        c_.Combo_RelayTime = combo(at, p, "Combo_RelayTime");
        c_.Combo_PostAlarmRecord = combo(at, p, "Combo_PostAlarmRecord");
        // Without this the OFF button would follow the last combo in its row if there was room.
        at.newRow();
        c_.Opt_MatrixEventPopup = options(at, p, "Opt_MatrixEventPopup", {"OFF", "ON"});
    }
    {
        QWidget* p = pages_[3];
        Placer at(p);
        c_.Combo_Playback_Channel = combo(at, p, "Combo_Playback_Channel");
        c_.Combo_StartPoint = combo(at, p, "Combo_StartPoint");
    }
    {
        QWidget* p = pages_[4];
        Placer at(p);
        c_.Display_CameraName = options(at, p, "Display_CameraName", {"OFF", "ON"});
        c_.Combo_VGA = combo(at, p, "Combo_VGA");
    }
    buildNetworkPage();
    buildSystemPage();
}

// Rebuilds the choice lists from the current settings, keeps them in lists_ and fills the combos
// from them. It can run again: the combos are refilled, while the language menu stays as built.
void MainForm::FillComboList() {
    lists_ = BuildChoiceLists(s_);
    const ChoiceLists& l = lists_;
    // The highest channel counted from 0: 3 for a four-channel recorder, 15 for sixteen.
    const int n = s_.Target.HighestChannel;

    // Camera page, then both rows of resolution captions.
    c_.Combo_CameraSetup_Channel->Fill(l.m_ChannelLabels);
    for (int i = 0; i < 3; ++i) {
        const QString caption = QString::fromStdString(l.ResolutionCaptions[static_cast<std::size_t>(i)]);
        c_.Resolution->Button(i)->setText(caption);
        c_.DualResolution->Button(i)->setText(caption);
    }
    c_.Combo_PTZModelNo->Fill(l.m_PTZModelItem);
    c_.Combo_BaudRate->Fill(l.m_BaudRateItem);
    c_.Combo_Sequencetime->Fill(l.m_SequenceTimeItem);
    c_.Combo_Spot->Fill(l.m_SpotItem);

    // Record page; the dual-codec channel list is the same list.
    ItemList recordChannels = l.m_ChannelLabels;
    // Added to a copy, so the camera page's list stays without ALL. As the last entry it leaves
    // the positions of the real channels unchanged.
    recordChannels.push_back("ALL");
    c_.Combo_RecordChannel->Fill(recordChannels);
    c_.Combo_DualRecordChannel->Fill(recordChannels);
    c_.Combo_Quality->Fill(l.m_QualityItem);
    c_.Combo_Quality_Event->Fill(l.m_QualityItem);
    c_.Combo_DualQuality->Fill(l.m_QualityItem);
    c_.Combo_RecordMode->Fill(l.m_RecordModeItem);

    // Event page. The motion channel list keeps no selection: only File >
    // Open gives it one.
    c_.Combo_MotionChannel->Fill(ItemList(l.m_ChannelItem.begin(), l.m_ChannelItem.end() - 1));
    c_.Combo_AlarmMotion->Fill(l.m_ChannelItem);
    c_.Combo_Sensor->Fill(ItemList(l.m_SensorItem.begin(), l.m_SensorItem.end() - 1));
    c_.Combo_AlarmSensor->Fill(l.m_SensorItem);
    c_.Combo_ChannelLink->Fill(l.m_ChannelLinkItem);
    c_.Combo_EventPopdown_Motion->Fill(l.m_EventPopdownItem);
    c_.Combo_EventPopdown_Sensor->Fill(l.m_EventPopdownItem);
    c_.Combo_RelayTime->Fill(l.m_RelayTimeItem);
    c_.Combo_PostAlarmRecord->Fill(l.m_PostAlarmRecordItem);

    // Playback, network, display.
    c_.Combo_Playback_Channel->Fill(l.m_ChannelItem);
    c_.Combo_StartPoint->Fill(l.m_StartPointItem);
    c_.Combo_NetworkType->Fill(l.m_NetworkTypeItem);
    c_.Combo_Bandwidth->Fill(l.m_BandwidthItem);
    c_.Combo_VGA->Fill(l.m_VGAItem);
    c_.Combo_Jpeg_FPS_CH->Fill(l.m_ChannelItem);

    // System page: matrix start, the account's channel boxes, the small lists.
    c_.Combo_MatrixStart->Fill(l.m_MatrixStartItem);
    // With n = 7, boxes 0 to 7 show and 8 to 15 are hidden. Both cases are set, so a change to a
    // larger model brings boxes back. Box 16 stands outside this count and is shown for any model.
    for (int i = 0; i < 16; ++i)
        c_.UserAccount_Channel[static_cast<std::size_t>(i)]->setVisible(i <= n);
    c_.UserAccount_Channel[16]->setVisible(true);
    c_.Combo_Network_Access->Fill(l.m_NetworkAccessItem);
    c_.Combo_Autokeylock->Fill(l.m_AutoKeyLockItem);
    c_.Combo_DateFormat->Fill(l.m_DateFormatItem);

    c_.Combo_Language->Fill(l.m_LanguageItem);
    // The menu is built once: slot 1 is filled on the first pass, and a later call skips the
    // block, which would otherwise add each language a second time.
    if (!languages_[1]) {
        QMenu* language = menuNamed(QStringLiteral("Menu_Language"));
        // Rows count from 0 in LanguageTable but from 1 in the object names, in languages_ and in
        // Language_Click: row 0 becomes languages_[1], the slot tested above.
        for (int row = 0; row < kLanguageCount; ++row) {
            const LanguageRow& r = LanguageTable()[static_cast<std::size_t>(row)];
            QAction* a = language->addAction(QString::fromLatin1(r.Name));
            a->setObjectName(ArrayName("Language", row + 1));
            a->setCheckable(true);
            a->setChecked(r.LangId == s_.CurrentLanguage);
            // A click checks nothing by itself: ChangeLanguage moves the mark.
            connect(a, &QAction::triggered, this, [this, a, row] {
                // Qt has already toggled a checkable action when it sends triggered, so flipping
                // it again restores the state from before the click. This comes before
                // Language_Click so that a mark set there is not undone.
                a->setChecked(!a->isChecked());
                Language_Click(row + 1);
            });
            languages_[static_cast<std::size_t>(row + 1)] = a;
        }
    }

    // All four aux rows, the hidden fourth one too.
    for (int i = 0; i < 4; ++i) {
        c_.Combo_AuxPortActiveOut[static_cast<std::size_t>(i)]->Fill(l.m_AuxActiveItem);
        c_.Combo_AuxPortFunctionOut[static_cast<std::size_t>(i)]->Fill(l.m_AuxFunctionItem);
    }

    c_.Combo_Forced_Deletion->Fill(l.m_ForcedDeletionItem);
    c_.txtDNSServer1->MaxLength = 31;
    c_.txtNTPServerAddress->MaxLength = 31;
    c_.Combo_Timezone->Fill(l.m_TimezoneItem);

    // On a four-channel recorder the matrix start, the DVR ID and both event popup buttons are
    // greyed out; for other sizes they are left untouched here.
    if (n == 3) {
        c_.Combo_MatrixStart->setEnabled(false);
        c_.txtDVRID->setEnabled(false);
        c_.Opt_MatrixEventPopup->Button(0)->setEnabled(false);
        c_.Opt_MatrixEventPopup->Button(1)->setEnabled(false);
    }
}

} // namespace falbrek
