// The record page, the frame-rate budget of the record and dual-codec rows,
// and ApplyAllChannel, which carries the ALL entries into every channel.
#include <QLabel>

#include "setuptool/form_controls.h"
#include "setuptool/language.h"
#include "setuptool/main_form.h"
#include "setuptool/model_table.h"
#include "setuptool/schedule_setup.h"
#include "setuptool/setup_state.h"

namespace falbrek {

namespace {

constexpr int kOverBudgetText = 287;

// The frames per second of a stored index; an index the row does not hold
// counts as nothing.
int RateOf(const SetupState& s, int index) {
    // The video type picks the row, so the same stored index can stand for another rate after the
    // type changes.
    const FrameRateRow& row = FrameRateRowOf(s.CurrentVideoType);
    return index >= 0 && index < kFrameRateCount ? row[static_cast<std::size_t>(index)] : 0;
}

// The rates 0..lastIndex as list texts, in row order, so that a list position is also the index
// stored in the records. lastIndex is included and cut off at the end of the row; a negative one
// gives an empty list.
std::vector<std::string> RateItems(const SetupState& s, int lastIndex) {
    const FrameRateRow& row = FrameRateRowOf(s.CurrentVideoType);
    std::vector<std::string> items;
    for (int k = 0; k <= lastIndex && k < kFrameRateCount; ++k)
        items.push_back(std::to_string(row[static_cast<std::size_t>(k)]));
    return items;
}

// A channel list holds channels 0..n and the ALL entry behind them. With HighestChannel 15 the ALL
// entry is at index 16, and the record arrays keep it in the same place.
bool OnAll(const FormCombo* list, int n) { return list->ListIndex() == n + 1; }

// One budget row: which list, which labels, which byte of an entry.
struct FpsRow {
    // The check reads the new rate index from List and the entry it belongs to from ChannelList.
    FormCombo* List;
    FormCombo* ChannelList;
    QLabel* Current;
    // Also the source of the budget: the check reads the number back from this label, so the label
    // must be filled first. A text that is no number counts as a budget of 0.
    QLabel* Max;
    // Gives a reference, so the same function serves for reading and for storing. It looks up the
    // resolution at each call.
    std::function<std::uint8_t&(int entry)> Rate;  // throws StepFailed outside the arrays
};

} // namespace

// The list position is the index into rec.Channels: a channel, the ALL entry, or -1 when nothing
// is selected.
int MainForm::shownRecordEntry() const { return c_.Combo_RecordChannel->ListIndex(); }

// Each handler writes straight into the records, with no apply step between. Some keep a reference
// to s_.Records.Record, so that object has to stay in place as long as the controls can fire; new
// settings must be assigned into it.
void MainForm::wireRecordPage() {
    RecordSettings& rec = s_.Records.Record;
    c_.Resolution->Click = [this](int i) { Resolution_Click(i); };
    c_.Opt_AudioRecord->Click = [&rec](int i) { rec.AudioRecord = static_cast<std::uint8_t>(i); };
    c_.OptTimeOverlay->Click = [&rec](int i) { rec.TimeOverlay = static_cast<std::uint8_t>(i); };
    c_.Combo_RecordChannel->Click = [this] { Combo_RecordChannel_Click(); };
    c_.Combo_Quality->Click = [this, &rec] {
        // The entry is looked up when the click comes, not when the handler is wired. An index
        // outside the array ends the step and stores nothing.
        RunStep([&] { At(rec.Channels, shownRecordEntry()).Quality = static_cast<std::uint8_t>(c_.Combo_Quality->ListIndex()); });
    };
    c_.Combo_Quality_Event->Click = [this, &rec] {
        RunStep([&] {
            At(rec.Channels, shownRecordEntry()).EventQuality = static_cast<std::uint8_t>(c_.Combo_Quality_Event->ListIndex());
        });
    };
    // The check runs on a choice and again when the list loses the focus, so a total still over
    // the budget is reported again on leaving.
    c_.Combo_FPS->Click = [this] { CheckRecordFps(); };
    c_.Combo_FPS->LostFocus = [this] { CheckRecordFps(); };
    c_.Combo_FPS_Event->Click = [this] { CheckEventFps(); };
    c_.Combo_FPS_Event->LostFocus = [this] { CheckEventFps(); };
    c_.Combo_RecordMode->Click = [this] { Combo_RecordMode_Click(); };
    c_.Combo_DualFPS->Click = [this] { CheckDualFps(); };
    c_.Combo_DualFPS->LostFocus = [this] { CheckDualFps(); };
}

namespace {

// The check of one row: stores the list's choice, shows the total, and on a
// single channel warns once when the total is over the budget shown.
// A list without a selection stores nothing.
bool CheckRow(SetupState& s, QWidget* parent, const FpsRow& row) {
    const int n = s.Target.HighestChannel;
    const int chosen = row.List->ListIndex();
    const int entry = row.ChannelList->ListIndex();
    const int budget = row.Max->text().toInt();
    // On ALL, one rate stands for all n + 1 channels, so the total is a product and not a sum over
    // the stored channels. They get the rate only in ApplyAllChannel.
    if (entry == n + 1) {
        int rate = 0;
        RunStep([&] {
            std::uint8_t& b = row.Rate(n + 1);
            if (chosen >= 0)
                b = static_cast<std::uint8_t>(chosen);
            // Read back from the byte, so that without a selection the stored rate is the one
            // shown. If the step fails, the rate stays 0.
            rate = RateOf(s, b);
        });
        const int product = rate * (n + 1);
        // The product is capped and brings no message. With n = 15 and a rate of 30 it is 480;
        // under a budget of 240 the label shows 240.
        row.Current->setText(product > budget ? row.Max->text() : QString::number(product));
        return true;
    }
    // Stored before the sum below, so that the total already includes the new choice.
    if (chosen >= 0)
        RunStep([&] { row.Rate(entry) = static_cast<std::uint8_t>(chosen); });
    // Each channel is its own step: one whose index is outside the arrays adds nothing, and the
    // others still count.
    int total = 0;
    for (int c = 0; c <= n; ++c)
        RunStep([&] { total += RateOf(s, row.Rate(c)); });
    row.Current->setText(QString::number(total));
    // The choice stays stored when the total is over the budget; false only reports it. A total
    // equal to the budget passes.
    if (total > budget) {
        ShowMessage(parent, s.CurrentLanguage, kOverBudgetText);
        return false;
    }
    return true;
}

// Current of a row as the show procedure sets it: no message.
void ShowRowTotal(SetupState& s, const FpsRow& row, int entry) {
    const int n = s.Target.HighestChannel;
    // Works from the stored bytes alone and takes the entry from the caller, so it does not depend
    // on what the rate list has selected. The ALL case is capped as in CheckRow.
    if (entry == n + 1) {
        int rate = 0;
        RunStep([&] { rate = RateOf(s, row.Rate(n + 1)); });
        const int product = rate * (n + 1);
        row.Current->setText(product > row.Max->text().toInt() ? row.Max->text() : QString::number(product));
        return;
    }
    int total = 0;
    for (int c = 0; c <= n; ++c)
        RunStep([&] { total += RateOf(s, row.Rate(c)); });
    row.Current->setText(QString::number(total));
}

} // namespace

// Each entry keeps one rate index per resolution; the row checks and stores the one for the
// current resolution. The total therefore adds up the rates all channels have at that resolution.
bool MainForm::CheckRecordFps() {
    RecordSettings& rec = s_.Records.Record;
    return CheckRow(s_, this,
                    {c_.Combo_FPS, c_.Combo_RecordChannel, c_.Current, c_.Max,
                     [&rec](int e) -> std::uint8_t& { return At(At(rec.Channels, e).Fps, rec.Resolution); }});
}

// The event rates have a total of their own. They are held against the same budget figure but
// never added to the normal rates.
bool MainForm::CheckEventFps() {
    RecordSettings& rec = s_.Records.Record;
    return CheckRow(s_, this,
                    {c_.Combo_FPS_Event, c_.Combo_RecordChannel, c_.CurrentEvent, c_.MaxEvent,
                     [&rec](int e) -> std::uint8_t& { return At(At(rec.Channels, e).EventFps, rec.Resolution); }});
}

// As the record row, but with the dual-codec entries and their own resolution, so its budget can
// differ from the record row's.
bool MainForm::CheckDualFps() {
    NetworkSettings& net = s_.Records.Network;
    return CheckRow(s_, this,
                    {c_.Combo_DualFPS, c_.Combo_DualRecordChannel, c_.DualCurrent, c_.DualMax,
                     [&net](int e) -> std::uint8_t& { return At(At(net.Dual, e).DualFps, net.DualResolution); }});
}

// The dual total as the network page shows it: no message.
void MainForm::showDualTotal() {
    // The entry comes from the stored DualRecordChannel and not from the channel list.
    NetworkSettings& net = s_.Records.Network;
    ShowRowTotal(s_, {c_.Combo_DualFPS, c_.Combo_DualRecordChannel, c_.DualCurrent, c_.DualMax,
                      [&net](int e) -> std::uint8_t& { return At(At(net.Dual, e).DualFps, net.DualResolution); }},
                 net.DualRecordChannel);
}

// Fills the rate lists and the budget labels to suit the selected entry and resolution. It must
// run before a stored rate is selected, because the index has to exist in the new list, and before
// a check, which reads the budget label.
void MainForm::SetRecordFpsLists() {
    const int n = s_.Target.HighestChannel;
    const std::int16_t model = s_.Target.ModelCode;
    const std::int16_t res = s_.Records.Record.Resolution;
    if (!OnAll(c_.Combo_RecordChannel, n)) {
        FillRecordFpsLists();
        return;
    }
    // On ALL the lists end at the highest index the model allows for this video type and
    // resolution, as the choice is meant for every channel at once.
    const ItemList limited = RateItems(s_, ModModel::GetMaxFpsIndex(model, s_.CurrentVideoType, res));
    c_.Combo_FPS->Fill(limited);
    c_.Combo_FPS_Event->Fill(limited);
    // The JPEG list follows the video type on every entry, so an opened file
    // of the other standard never leaves the old rates on show.
    NetworkSettings& net = s_.Records.Network;
    c_.Combo_Jpeg_FPS->Fill(RateItems(s_, kFrameRateCount - 1));
    // Refilling replaces the items, so the stored rate of the JPEG channel is selected again.
    RunStep([&] { c_.Combo_Jpeg_FPS->SetListIndex(At(net.JpegFps, net.JpegChannel)); });
    const QString budget = QString::number(ModModel::GetMaxTotalFps(model, s_.CurrentVideoType, res));
    // Both rows show the same limit, and each compares its own total with it.
    c_.Max->setText(budget);
    c_.MaxEvent->setText(budget);
}

// The lists for a single channel hold every rate of the video type. One channel may take a high
// rate as long as the others leave room for it, which CheckRow finds out from the total.
void MainForm::FillRecordFpsLists() {
    const ItemList all = RateItems(s_, kFrameRateCount - 1);
    NetworkSettings& net = s_.Records.Network;
    c_.Combo_FPS->Fill(all);
    c_.Combo_Jpeg_FPS->Fill(all);
    c_.Combo_FPS_Event->Fill(all);
    RunStep([&] { c_.Combo_Jpeg_FPS->SetListIndex(At(net.JpegFps, net.JpegChannel)); });
    const QString budget = QString::number(
        ModModel::GetMaxTotalFps(s_.Target.ModelCode, s_.CurrentVideoType, s_.Records.Record.Resolution));
    c_.Max->setText(budget);
    c_.MaxEvent->setText(budget);
}

// The dual list follows the same rule as the record lists: cut off on ALL, complete on a single
// channel. It selects no rate itself.
void MainForm::SetDualFpsList() {
    const int n = s_.Target.HighestChannel;
    const std::int16_t res = s_.Records.Network.DualResolution;
    if (!OnAll(c_.Combo_DualRecordChannel, n)) {
        FillDualFpsList();
        return;
    }
    c_.Combo_DualFPS->Fill(RateItems(s_, ModModel::GetMaxFpsIndex(s_.Target.ModelCode, s_.CurrentVideoType, res)));
    c_.DualMax->setText(QString::number(ModModel::GetMaxTotalFps(s_.Target.ModelCode, s_.CurrentVideoType, res)));
}

// Only the list is complete here; the budget is still that of the dual resolution.
void MainForm::FillDualFpsList() {
    c_.Combo_DualFPS->Fill(RateItems(s_, kFrameRateCount - 1));
    c_.DualMax->setText(QString::number(
        ModModel::GetMaxTotalFps(s_.Target.ModelCode, s_.CurrentVideoType, s_.Records.Network.DualResolution)));
}

void MainForm::Combo_RecordChannel_Click() {
    RecordSettings& rec = s_.Records.Record;
    // First, because the selections below need the lists that belong to the new entry: going from
    // a channel to ALL can shorten them.
    SetRecordFpsLists();
    const int entry = shownRecordEntry();
    rec.RecordChannel = static_cast<std::uint8_t>(entry);
    // A stored index the list does not hold is skipped and stays stored.
    RunStep([&] { c_.Combo_Quality->SetListIndex(At(rec.Channels, entry).Quality); });
    // One step for each control, so that a stored value its list cannot show does not keep the
    // later controls from being set.
    RunStep([&] { c_.Combo_Quality_Event->SetListIndex(At(rec.Channels, entry).EventQuality); });
    RunStep([&] { c_.Combo_FPS->SetListIndex(At(At(rec.Channels, entry).Fps, rec.Resolution)); });
    RunStep([&] { c_.Combo_FPS_Event->SetListIndex(At(At(rec.Channels, entry).EventFps, rec.Resolution)); });
    RunStep([&] { c_.Combo_RecordMode->SetListIndex(At(rec.Channels, entry).RecordMode); });
}

void MainForm::Resolution_Click(int index) {
    RecordSettings& rec = s_.Records.Record;
    // Stored before anything else, since the lists, the budget and the rate index looked up below
    // all depend on it.
    rec.Resolution = static_cast<std::uint8_t>(index);
    RunStep([&] { SetRecordFpsLists(); });
    const int entry = shownRecordEntry();
    // Only the two rates are kept per resolution; quality and record mode stay as they are. The
    // other resolutions keep their stored rates.
    RunStep([&] { c_.Combo_FPS->SetListIndex(At(At(rec.Channels, entry).Fps, rec.Resolution)); });
    RunStep([&] { c_.Combo_FPS_Event->SetListIndex(At(At(rec.Channels, entry).EventFps, rec.Resolution)); });
}

void MainForm::Combo_RecordMode_Click() {
    RecordSettings& rec = s_.Records.Record;
    const int entry = shownRecordEntry();
    const int mode = c_.Combo_RecordMode->ListIndex();
    // The mode is stored before any dialog opens, so cancelling the schedule keeps the schedule
    // mode and drops only the painted cells.
    if (!RunStep([&] { At(rec.Channels, entry).RecordMode = static_cast<std::uint8_t>(mode); }))
        return;
    if (mode != kRecordSchedule) {
        c_.ContEventRecordSetup->setVisible(mode == kRecordContEvent);
        return;
    }
    // While a file is opened or an upload runs, the mode is stored but no modal dialog may
    // interrupt the work.
    if (s_.UpLoadInProgress || s_.FileOpenInProgress)
        return;
    c_.ContEventRecordSetup->setVisible(false);
    // The dialog writes the entry the channel list shows when OK is pressed.
    ScheduleSetup dialog(s_, [this]() -> Bytes<kScheduleBytes>* {
        // Asked again at each call, so no pointer into the channels is held while the dialog is
        // open. Without a valid entry the dialog starts from its own zero bytes and OK writes
        // nothing.
        const int e = shownRecordEntry();
        auto& channels = s_.Records.Record.Channels;
        return e >= 0 && e < static_cast<int>(channels.size()) ? &channels[static_cast<std::size_t>(e)].Schedule
                                                                 : nullptr;
    }, this);
    // Loads the schedule and lays out the window, so it has to come before the dialog is announced
    // and run.
    dialog.FormLoad();
    // Sent before exec, which returns only when the dialog is closed. The dialog lives on the
    // stack, so a receiver must not keep the pointer.
    emit scheduleOpening(&dialog, entry);
    dialog.exec();
}

void MainForm::ShowRecordSetup() {
    RecordSettings& rec = s_.Records.Record;
    RunStep([&] {
        // A refused value is turned into a failed step, so it is handled like an index outside an
        // array and the rest of the page is still filled.
        if (!c_.Resolution->SetValue(rec.Resolution))
            throw StepFailed();
    });
    c_.Opt_AudioRecord->SetValue(rec.AudioRecord);
    // Set before the entry is read, because shownRecordEntry takes it from this list.
    c_.Combo_RecordChannel->SetListIndex(rec.RecordChannel);
    c_.OptTimeOverlay->SetValue(rec.TimeOverlay);
    const int entry = shownRecordEntry();
    RunStep([&] { c_.Combo_Quality->SetListIndex(At(rec.Channels, entry).Quality); });
    RunStep([&] { c_.Combo_Quality_Event->SetListIndex(At(rec.Channels, entry).EventQuality); });
    RunStep([&] { c_.Combo_FPS->SetListIndex(At(At(rec.Channels, entry).Fps, rec.Resolution)); });
    RunStep([&] { c_.Combo_FPS_Event->SetListIndex(At(At(rec.Channels, entry).EventFps, rec.Resolution)); });
    RunStep([&] { c_.Combo_RecordMode->SetListIndex(At(rec.Channels, entry).RecordMode); });
    // The totals come from the stored bytes, so showing a page that is over the budget brings no
    // warning.
    ShowRowTotal(s_, {c_.Combo_FPS, c_.Combo_RecordChannel, c_.Current, c_.Max,
                      [&rec](int e) -> std::uint8_t& { return At(At(rec.Channels, e).Fps, rec.Resolution); }},
                 entry);
    ShowRowTotal(s_, {c_.Combo_FPS_Event, c_.Combo_RecordChannel, c_.CurrentEvent, c_.MaxEvent,
                      [&rec](int e) -> std::uint8_t& { return At(At(rec.Channels, e).EventFps, rec.Resolution); }},
                 entry);
    emit pageShown(1);
}

// Five independent steps, one for each list with an ALL entry. A step copies only if its list
// stands on ALL; otherwise the channels keep their own values. A return inside a step leaves that
// step alone, and a failure in one does not stop the next.
void MainForm::ApplyAllChannel() {
    const int n = s_.Target.HighestChannel;
    RecordSettings& rec = s_.Records.Record;
    NetworkSettings& net = s_.Records.Network;
    EventSettings& ev = s_.Records.Event;

    RunStep([&] {
        if (!OnAll(c_.Combo_RecordChannel, n))
            return;
        // Brings the selected rates into the ALL entry before it is copied. On ALL these checks
        // show no message.
        CheckRecordFps();
        CheckEventFps();
        // Entry n + 1 is the source and 0..n are the targets: with n = 15, entry 16 goes to
        // entries 0..15.
        ChannelRecord all = At(rec.Channels, n + 1);
        const int r = rec.Resolution;
        for (int c = 0; c <= n; ++c) {
            ChannelRecord& ch = At(rec.Channels, c);
            ch.Quality = all.Quality;
            // Only the rate of the current resolution is carried over. The step is nested so that
            // a resolution outside the array skips the rate but not the quality, mode and
            // schedule.
            RunStep([&] { At(ch.Fps, r) = At(all.Fps, r); });
            ch.EventQuality = all.EventQuality;
            RunStep([&] { At(ch.EventFps, r) = At(all.EventFps, r); });
            ch.RecordMode = all.RecordMode;
            // The whole week is copied, whichever record mode is set.
            ch.Schedule = all.Schedule;
        }
    });
    RunStep([&] {
        if (!OnAll(c_.Combo_DualRecordChannel, n))
            return;
        // Same order as above: the choice is stored in the ALL entry first, then quality and the
        // rate of the dual resolution are copied.
        CheckDualFps();
        DualCodecChannel all = At(net.Dual, n + 1);
        const int r = net.DualResolution;
        for (int c = 0; c <= n; ++c) {
            DualCodecChannel& ch = At(net.Dual, c);
            ch.DualQuality = all.DualQuality;
            RunStep([&] { At(ch.DualFps, r) = At(all.DualFps, r); });
        }
    });
    RunStep([&] {
        if (!OnAll(c_.Combo_Jpeg_FPS_CH, n))
            return;
        // No check comes first here, as in the two alarm steps below: the byte already stored in
        // the ALL entry is what the channels get.
        const std::uint8_t all = At(net.JpegFps, n + 1);
        for (int c = 0; c <= n; ++c)
            At(net.JpegFps, c) = all;
    });
    RunStep([&] {
        if (!OnAll(c_.Combo_AlarmSensor, n))
            return;
        const std::uint8_t all = At(ev.SensorAlarmOutput, n + 1);
        for (int c = 0; c <= n; ++c)
            At(ev.SensorAlarmOutput, c) = all;
    });
    RunStep([&] {
        if (!OnAll(c_.Combo_AlarmMotion, n))
            return;
        const std::uint8_t all = At(ev.MotionAlarmOutput, n + 1);
        for (int c = 0; c <= n; ++c)
            At(ev.MotionAlarmOutput, c) = all;
    });
    // Sent in any case, also when no list stood on ALL and nothing was copied.
    emit allChannelsApplied();
}

} // namespace falbrek
