/*
 * Settles the recorder model, channel count, video standard and language in the shared SetupState,
 * then hands control on through one of two callbacks. FormLoad drives it: language first, then the
 * model list, then the command line. A well-formed command line fills the target and presses OK
 * itself; otherwise the window waits for the user. The click handlers write straight into
 * SetupState, so it is already up to date when OK runs. Every way out passes through done_, so at
 * most one callback runs, and only once.
 */
#include "setuptool/select_model.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "platform/locale.h"

#include "setuptool/command_line.h"
#include "setuptool/form_language.h"
#include "setuptool/language.h"
#include "setuptool/mod_registry.h"
#include "setuptool/model_table.h"
#include "setuptool/setup_state.h"
#include "setuptool/window_frame.h"

namespace falbrek {

namespace {

// Leading decimal digits (after an optional sign) as a number, 0 without any.
std::int32_t leadingNumber(const std::string& text) {
    // The bound on v is tested before each digit is added, so the result has at most nine
    // significant digits and fits 32 bits: 99999999 may still grow to 999999999, and further
    // digits are ignored. " -12x" gives -12.
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    std::int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && v < 100000000; ++i)
        v = v * 10 + (text[i] - '0');
    return static_cast<std::int32_t>(negative ? -v : v);
}

} // namespace

// Only builds and wires the controls; the model list, the registry and the command line wait for
// FormLoad. The state is held by reference and must outlive the window.
SelectModelForm::SelectModelForm(SetupState& s, std::function<void()> onOk, std::function<void()> onClose,
                                 QWidget* parent)
    : QDialog(parent), s_(s), onOk_(std::move(onOk)), onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("SelectModel"));
    setWindowTitle(QStringLiteral("Select Model"));
    SetTag(this, 238);
    SetFixedToolWindow(this);
    setFont(DesignFont());

    auto* modelLabel = new QLabel(QStringLiteral("Model"), this);
    modelLabel->setObjectName(QStringLiteral("Label_Model"));
    SetTag(modelLabel, 235);
    modelLabel->setGeometry(16, 16, 80, 20);
    model_ = new QComboBox(this);
    model_->setObjectName(QStringLiteral("Combo_Model"));
    model_->setGeometry(16, 38, 228, 22);

    auto* frame = new QGroupBox(QStringLiteral("Video Type"), this);
    frame->setObjectName(QStringLiteral("Frame_VideoType"));
    SetTag(frame, 236);
    frame->setGeometry(16, 72, 228, 52);
    // The button ids 0 and 1 are also the numbers stored as the video type. idClicked fires for
    // user clicks but not for setChecked, so FormLoad has to call Video_Type_Click itself after
    // checking a button.
    videoType_ = new QButtonGroup(this);
    const char* names[2] = {"NTSC", "PAL"};
    for (int i = 0; i < 2; ++i) {
        video_[i] = new QRadioButton(QString::fromLatin1(names[i]), frame);
        video_[i]->setObjectName(QStringLiteral("Video_Type(%1)").arg(i));
        video_[i]->setGeometry(16 + i * 104, 22, 90, 22);
        videoType_->addButton(video_[i], i);
    }
    connect(videoType_, &QButtonGroup::idClicked, this, [this](int id) { Video_Type_Click(id); });

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("cmd_OK"));
    SetTag(ok, 233);
    ok->setGeometry(40, 138, 85, 26);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("cmd_Close"));
    SetTag(close, 237);
    close->setGeometry(135, 138, 85, 26);
    // QDialog would otherwise make these auto-default buttons and let Enter press the focused one,
    // Close included. Enter is meant to be OK wherever the focus is.
    for (QPushButton* b : {ok, close}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(ok, &QPushButton::clicked, this, [this] { cmd_OK_Click(); });
    connect(close, &QPushButton::clicked, this, [this] { cmd_Close_Click(); });

    setFixedSize(260, 178);
}

// Call it once, after construction: the filter reaches only children that exist by now, and a
// second call would connect the model list twice.
bool SelectModelForm::FormLoad(const std::vector<std::string>& args) {
    // Key preview: Enter reaches the form before any control.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    ModIcon::SetFormIcon(this, kIconFile);
    chooseLanguage();

    model_->clear();
    for (const ModelInfo& m : ModelTable())
        model_->addItem(QString::fromStdString(ModComFunction::GetModelName(m.ModelCode)));
    // Setting the index from code does not emit activated, so the first model is stored by hand.
    // This also gives the channel arrays a size before anything else uses them.
    model_->setCurrentIndex(0);
    Combo_Model_Click(0);
    connect(model_, &QComboBox::activated, this, [this](int i) { Combo_Model_Click(i); });

    // Arguments that were given but do not parse are reported, and the window then starts as if
    // there were none.
    CommandLineResult cmd = ParseCommandLine(args);
    if (cmd.Given && !cmd.Line)
        ShowFixedMessage(nullptr, QString::fromStdString(cmd.Error));

    if (!cmd.Line) {
        std::string video;
        ModRegistry::GetRegString(vx::HKEY_LOCAL_MACHINE, kEnvironmentsKey, kValueVideoType, video);
        // A missing value or "0" selects NTSC; any other text selects PAL.
        const int index = !video.empty() && video != "0" ? 1 : 0;
        video_[index]->setChecked(true);
        Video_Type_Click(index);
        s_.ConnectInfoGiven = false;
        s_.NotifyFlag = 1;
        LoadLanguage();
        CentreOnScreen(this);
        return true;
    }

    // From here the command line overrides what chooseLanguage and the first list entry have set.
    // HighestChannel must be stored before ReDimChannelArrays, which sizes the arrays from the
    // target.
    const CommandLine& line = *cmd.Line;
    s_.Target.HighestChannel = line.HighestChannel;
    SelectModel::ReDimChannelArrays(s_);
    s_.CurrentVideoType = line.VideoType;
    s_.Target.Address = line.Address;
    s_.Target.Port = line.Port;
    SetTargetPassword(s_.Target, line.Password);
    s_.CurrentLanguage = line.LangId;
    s_.NotifyFlag = line.NotifyFlag;
    // Without a model code the target keeps that of the first list entry, while the channel count
    // still comes from the command line.
    if (line.ModelCode)
        s_.Target.ModelCode = *line.ModelCode;
    s_.AutoReadDone = false;
    s_.ConnectInfoGiven = line.ConnectInfoGiven;
    video_[line.VideoType == kVideoNtsc ? 0 : 1]->setChecked(true);
    Video_Type_Click(line.VideoType == kVideoNtsc ? 0 : 1);
    // Has to follow the assignment of CurrentLanguage, as it looks the language up there.
    LoadLanguage();
    // Runs onOk_ before FormLoad returns, so everything the main window needs must be in the state
    // by now. The false result tells the caller not to show this window.
    cmd_OK_Click();
    return false;
}

// A stored registry value wins, and one without a table row becomes language 0 without being
// rewritten. With no stored value the system language is used, and it is saved only if the table
// has a row for it.
void SelectModelForm::chooseLanguage() {
    std::string value;
    ModRegistry::GetRegString(vx::HKEY_LOCAL_MACHINE, kEnvironmentsKey, kValueLanguage, value);
    if (!value.empty()) {
        const int row = FindLanguageRow(leadingNumber(value));
        s_.CurrentLanguage = row >= 0 ? LanguageTable()[static_cast<std::size_t>(row)].LangId : 0;
        return;
    }
    s_.CurrentLanguage = vx::GetSystemDefaultLangID();
    if (FindLanguageRow(s_.CurrentLanguage) >= 0)
        ModRegistry::SetRegString(vx::HKEY_LOCAL_MACHINE, kEnvironmentsKey, kValueLanguage,
                                  std::to_string(s_.CurrentLanguage));
}

// A position without a model leaves the target as it was. Otherwise the new channel count is
// stored first, because the resize depends on it.
void SelectModelForm::Combo_Model_Click(int listIndex) {
    const ModelInfo* m = ModelAtListPosition(listIndex);
    if (!m)
        return;
    s_.Target.ModelCode = m->ModelCode;
    s_.Target.HighestChannel = m->HighestChannel;
    SelectModel::ReDimChannelArrays(s_);
}

void SelectModelForm::Video_Type_Click(int index) {
    s_.CurrentVideoType = static_cast<std::int16_t>(index);
}

// A language without a row changes nothing, not even LanguageLoaded. A known language whose file
// is missing is reported and clears the flag, but stays the current language.
void SelectModelForm::LoadLanguage() {
    const int row = FindLanguageRow(s_.CurrentLanguage);
    if (row < 0)
        return;
    if (LanguageFileExists(row)) {
        s_.LanguageLoaded = true;
        ModPublicVariable::SetFormLanguage(s_.CurrentLanguage, this);
    } else {
        ShowFixedMessage(nullptr, LoadErrorText(row));
        s_.LanguageLoaded = false;
    }
}

void SelectModelForm::cmd_OK_Click() {
    if (done_)
        return;
    // Set before hiding and calling out, so a second Enter or a close event arriving meanwhile
    // finds the work done and returns.
    done_ = true;
    // The choice is remembered for the next start, also when it came from the command line.
    ModRegistry::SetRegString(vx::HKEY_LOCAL_MACHINE, kEnvironmentsKey, kValueVideoType,
                              std::to_string(s_.CurrentVideoType));
    hide();
    if (onOk_)
        onOk_();
}

// Shares done_ with OK, so closing after OK does not end the program. The video type is not saved
// here.
void SelectModelForm::cmd_Close_Click() {
    if (done_)
        return;
    done_ = true;
    hide();
    if (onClose_)
        onClose_();
}

bool SelectModelForm::isEnter(QEvent* event) const {
    if (event->type() != QEvent::KeyPress)
        return false;
    // The cast is valid because only key presses get this far. Key_Return is the main key,
    // Key_Enter the one on the keypad.
    const int key = static_cast<QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Sees the events of the child controls. Returning true swallows Enter, so a focused Close button
// or model list does not act on it as well.
bool SelectModelForm::eventFilter(QObject* watched, QEvent* event) {
    if (isEnter(event)) {
        cmd_OK_Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Handles keys delivered to the form itself, which the filter on the children does not see.
void SelectModelForm::keyPressEvent(QKeyEvent* event) {
    if (isEnter(event)) {
        cmd_OK_Click();
        return;
    }
    // Escape does not close the window.
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

void SelectModelForm::closeEvent(QCloseEvent* event) {
    // The close box ends the program, as Close does.
    event->accept();
    if (!done_)
        cmd_Close_Click();
}

// QDialog's own reject is not called, so a rejected dialog also ends through onClose_, or does
// nothing once OK has run.
void SelectModelForm::reject() { cmd_Close_Click(); }

} // namespace falbrek
