/*
 * Builds the main window with its menus, setup pages and status bar, and ties their clicks to the
 * shared SetupState. The constructor creates the controls; FormLoad has to follow it, filling the
 * lists, setting the defaults and showing them in the pages. Menu_Click switches between the
 * pages, while CtrlValueSetting refreshes them all. Menu actions that live outside the class work
 * on the window through the callbacks hooks() hands out. Closing saves the transport that the next
 * FormLoad reads, and both closing and Exit finish through onEnd.
 */
#include "setuptool/main_form.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>

#include "platform/colorref.h"
#include "platform/http.h"
#include "platform/paths.h"
#include "platform/serial.h"
#include "platform/winmsg.h"

#include "setuptool/form_controls.h"
#include "setuptool/form_language.h"
#include "setuptool/date_time_form.h"
#include "setuptool/info_form.h"
#include "setuptool/language.h"
#include "setuptool/mod_registry.h"
#include "setuptool/model_table.h"
#include "setuptool/setup_state.h"
#include "setuptool/tool_settings.h"
#include "setuptool/window_frame.h"

namespace falbrek {

namespace {

constexpr int kWidthTwips = 12720;
constexpr int kHeightTwips = 9600;
constexpr vx::UINT kExitNotice = 0x430;
constexpr const char* kExitNoticeWindow = "Glenmar_H264";
// The chosen page button's back colour (a Windows colour value).
constexpr std::uint32_t kChosenButtonColour = 0xC0E0FF;

QRect twipsRect(int x, int y, int w, int h) { return QRect(Twips(x), Twips(y), Twips(w), Twips(h)); }

// Positions and sizes are in twips. The tag goes to both the page and its button, so the two share
// one text number; the caption is what they show before a language is applied.
struct PageDesign {
    const char* Name;
    int Tag;
    const char* Caption;
    int ButtonY;
    int Width;
    int Height;
};

// The row number is the page index that Menu_Click and the ShowPage hook switch on, so reordering
// rows means changing those cases too.
constexpr std::array<PageDesign, MainForm::kPageCount> kPages{{
    {"CameraSetup", 101, "Camera Setup", 960, 8775, 5775},
    {"RecordSetup", 102, "Record Setup", 1680, 4575, 5655},
    {"EventSetup", 103, "Event Setup", 2400, 9735, 6255},
    {"PlayBackSetup", 104, "Playback Setup", 3120, 4000, 1815},
    {"DisplaySetup", 105, "Display Setup", 3840, 5415, 3375},
    {"NetworkSetup", 106, "Network Setup", 4560, 9975, 5000},
    {"SystemSetup", 107, "System Setup", 5280, 9255, 8055},
}};

struct MenuText {
    const char* Name;
    int Text;
};

// SetMenuCaption finds the entries by these names, which have to match the object names given in
// buildMenus; a name without a match is skipped and its entry keeps the old caption. The Com items
// aren't listed and stay untranslated.
constexpr std::array<MenuText, 16> kMenuTexts{{
    {"Menu_File", 240},      {"Menu_Open", 241},     {"Menu_Save", 242},      {"Menu_Save_txt", 328},
    {"Menu_Exit", 243},      {"Menu_System", 244},   {"Menu_UpLoad", 245},    {"Menu_DownLoad", 246},
    {"Menu_default", 247},   {"Menu_Option", 248},   {"Menu_Network", 249},   {"Menu_Serial", 250},
    {"Menu_Language", 251},  {"Menu_About", 254},    {"Menu_DVRSetup", 331},  {"Menu_DateTimeSetup", 332},
}};

QPixmap statusPicture(const char* name) {
    return QPixmap(QString::fromStdString(vx::paths::programFile(std::string("res/Falbrek_H264/") + name + ".bmp")));
}

} // namespace

MainForm::MainForm(SetupState& s, std::function<void()> onEnd, QWidget* parent)
    : QMainWindow(parent), s_(s), onEnd_(std::move(onEnd)) {
    setObjectName(QStringLiteral("MainForm"));
    SetFixedToolWindow(this);
    setFont(DesignFont());
    buildMenus();
    buildPages();
    buildPageControls();
    wireRecordPage();
    wireNetworkPage();
    wireSystemPage();
    buildStatusBar();
    timerNetwork_ = new QTimer(this);
    timerNetwork_->setObjectName(QStringLiteral("Timer_Network"));
    timerSend_ = new QTimer(this);
    timerSend_->setObjectName(QStringLiteral("Timer_Send"));
    timerReceive_ = new QTimer(this);
    timerReceive_->setObjectName(QStringLiteral("Timer_Receive"));
    // This sets the interval, 3000 ms or three seconds, without starting the timer; the other two
    // get none at this point.
    timerReceive_->setInterval(3000);
    wireCommMenu();
    wireDownLoad();
    wireInet();
}

MainForm::~MainForm() = default;

void MainForm::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuBar"));
    auto menu = [&](QMenu* parentMenu, const char* name, const char* caption) {
        QMenu* m = parentMenu ? parentMenu->addMenu(QString::fromUtf8(caption)) : bar->addMenu(QString::fromUtf8(caption));
        m->setObjectName(QString::fromLatin1(name));
        // Menu and action share the name, so menuNamed and actionNamed both find the entry.
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        return m;
    };
    auto item = [&](QMenu* m, const char* name, const char* caption, std::function<void()> fn = {}) {
        QAction* a = m->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        // An entry without a function stays unconnected here, like Menu_Network.
        if (fn)
            connect(a, &QAction::triggered, this, [fn] { fn(); });
        return a;
    };

    QMenu* file = menu(nullptr, "Menu_File", "File(&F)");
    item(file, "Menu_Open", "Open(&O)", [this] { MenuOpenClick(s_, hooks()); });
    item(file, "Menu_Save", "Save(&S)", [this] { MenuSaveClick(s_, hooks()); });
    item(file, "Menu_Save_txt", "Save as Txt File", [this] { Menu_Save_txt_Click(); });
    file->addSeparator()->setObjectName(QStringLiteral("seperate"));
    item(file, "Menu_Exit", "Exit(&X)", [this] { Menu_Exit_Click(); });

    QMenu* system = menu(nullptr, "Menu_System", "System Parameter(&S)");
    item(system, "Menu_UpLoad", "Read From DVR", [this] { Menu_UpLoad_Click(); });
    item(system, "Menu_DownLoad", "Write To DVR", [this] { Menu_DownLoad_Click(); });
    item(system, "Menu_default", "Default Value Setting", [this] { MenuDefaultClick(s_, hooks()); });

    QMenu* option = menu(nullptr, "Menu_Option", "Communication(&C)");
    item(option, "Menu_Network", "Network")->setCheckable(true);
    QMenu* serial = menu(option, "Menu_Serial", "Serial");
    for (int i = 1; i <= 4; ++i) {
        QAction* a = serial->addAction(QStringLiteral("Com%1").arg(i));
        a->setObjectName(QStringLiteral("Menu_Com%1").arg(i));
        a->setCheckable(true);
    }

    QMenu* language = menu(nullptr, "Menu_Language", "Language(&L)");
    // Slot 0 is a hidden, disabled entry, so the real languages start at index 1 and a table row
    // is the index less one.
    languages_[0] = item(language, "Language(0)", "");
    languages_[0]->setVisible(false);
    languages_[0]->setEnabled(false);
    language->addSeparator()->setObjectName(QStringLiteral("langseperate"));

    QMenu* dvr = menu(nullptr, "Menu_DVRSetup", "DVR Setup(&D)");
    // A doubled ampersand shows as one; a single one would mark a shortcut key.
    item(dvr, "Menu_DateTimeSetup", "Date && Time Setup", [this] { Menu_DateTimeSetup_Click(); });

    QAction* about = bar->addAction(QStringLiteral("Information(&A)"));
    about->setObjectName(QStringLiteral("Menu_About"));
    connect(about, &QAction::triggered, this, [this] { Menu_About_Click(); });
}

void MainForm::buildPages() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("FormArea"));
    setCentralWidget(central);

    auto* column = new QLabel(central);
    column->setObjectName(QStringLiteral("MainMenu"));
    column->setGeometry(twipsRect(120, 120, 2535, 8895));
    column->setFrameShape(QFrame::Panel);
    column->setFrameShadow(QFrame::Sunken);

    // Eight buttons face seven pages: button 7 stays hidden and has no row in kPages, so each read
    // of the table is behind the hiddenDefault test.
    for (int i = 0; i < 8; ++i) {
        const bool hiddenDefault = i == 7;
        auto* b = new QPushButton(
            QString::fromLatin1(hiddenDefault ? "Default Value Setting" : kPages[static_cast<std::size_t>(i)].Caption),
            central);
        b->setObjectName(QStringLiteral("Menu(%1)").arg(i));
        b->setGeometry(twipsRect(360, hiddenDefault ? 5280 : kPages[static_cast<std::size_t>(i)].ButtonY, 2055, 615));
        b->setAutoFillBackground(true);
        if (!hiddenDefault)
            SetTag(b, kPages[static_cast<std::size_t>(i)].Tag);
        b->setVisible(!hiddenDefault);
        connect(b, &QPushButton::clicked, this, [this, i] { Menu_Click(i); });
        buttons_[static_cast<std::size_t>(i)] = b;
    }

    auto* label7 = new QLabel(QStringLiteral("H.264"), central);
    label7->setObjectName(QStringLiteral("Label7"));
    label7->setGeometry(twipsRect(360, 6000, 2055, 615));
    label7->setAlignment(Qt::AlignCenter);
    QFont big = DesignFont();
    big.setPointSize(24);
    label7->setFont(big);
    QPalette pal = label7->palette();
    pal.setColor(QPalette::WindowText, pal.color(QPalette::Dark));
    label7->setPalette(pal);

    auto* cmdPort = new QPushButton(QStringLiteral("Port"), central);
    cmdPort->setObjectName(QStringLiteral("cmdPort"));
    cmdPort->setVisible(false);

    auto* frame = new QFrame(central);
    frame->setFrameShape(QFrame::NoFrame);
    frame_ = frame;
    frame_->setObjectName(QStringLiteral("Frame"));
    frame_->setGeometry(twipsRect(2520, 0, 9975, 9015));
    // The frame only marks the area the pages are centred in. The pages are its siblings, not its
    // children, and lowering it keeps it behind them.
    frame_->lower();

    for (int i = 0; i < kPageCount; ++i) {
        const PageDesign& d = kPages[static_cast<std::size_t>(i)];
        auto* p = new QGroupBox(QString::fromLatin1(d.Caption), central);
        p->setObjectName(QString::fromLatin1(d.Name));
        SetTag(p, d.Tag);
        // Only the size is set; placePage moves the page when Menu_Click shows it.
        p->resize(Twips(d.Width), Twips(d.Height));
        p->setVisible(false);
        pages_[static_cast<std::size_t>(i)] = p;
    }
}

void MainForm::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QString::fromLatin1(kStatusBarName));
    bar->setSizeGripEnabled(false);
    statusPicture_ = new QLabel(bar);
    statusPicture_->setObjectName(QStringLiteral("status"));
    statusPicture_->setMinimumWidth(40);
    comport_ = new QLabel(bar);
    comport_->setObjectName(QStringLiteral("Comport"));
    comport_->setMinimumWidth(90);
    setupPanel_ = new QLabel(bar);
    setupPanel_->setObjectName(QStringLiteral("Setup"));
    SetTag(setupPanel_, 249);
    // The serial port is closed until a port is opened.
    statusPicture_->setPixmap(statusPicture("OFF"));
    bar->addWidget(statusPicture_);
    bar->addWidget(comport_);
    bar->addWidget(setupPanel_, 1);
}

QMenu* MainForm::menuNamed(const QString& name) const { return findChild<QMenu*>(name); }

// Returns the first match or null. Callers that use the result untested rely on names buildMenus
// has set.
QAction* MainForm::actionNamed(const QString& name) const {
    for (QAction* a : findChildren<QAction*>())
        if (a->objectName() == name)
            return a;
    return nullptr;
}

QWidget* MainForm::page(int index) const {
    return index >= 0 && index < kPageCount ? pages_[static_cast<std::size_t>(index)] : nullptr;
}

// The callbacks capture this window, so the returned set must not be used after the window is
// gone. Each call builds a new set; the message texts read CurrentLanguage when called, not when
// built.
MainFormHooks MainForm::hooks() {
    MainFormHooks h;
    h.FocusFirstPageButton = [this] { buttons_[0]->setFocus(); };
    h.AskFileName = [this](bool save, int titleText) {
        return AskSettingsFileName(this, save, MessageText(s_.CurrentLanguage, titleText));
    };
    h.ShowMessage = [this](int text, int titleText) { ShowMessage(this, s_.CurrentLanguage, text, titleText); };
    h.ShowError = [this](const std::string& text) { ShowFixedMessage(this, QString::fromStdString(text)); };
    h.SetCaption = [this](const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); };
    h.CtrlValueSetting = [this] { CtrlValueSetting(); };
    h.FillComboList = [this] { FillComboList(); };
    h.ApplyAllChannel = [this] { ApplyAllChannel(); };
    h.CheckInputValue = [this] { return CheckInputValue(); };
    h.SelectFirstChannels = [this] {
        for (FormCombo* list : {c_.Combo_RecordChannel, c_.Combo_DualRecordChannel, c_.Combo_CameraSetup_Channel,
                                c_.Combo_MotionChannel})
            list->SetListIndex(0);
    };
    // The section numbers follow kPages. Cases 0 and 2 select the first channel before the page is
    // refreshed, and a number outside 0 to 6 does nothing.
    h.ShowPage = [this](int section) {
        switch (section) {
        case 0:
            c_.Combo_CameraSetup_Channel->SetListIndex(0);
            ShowCameraSetup();
            break;
        case 1: ShowRecordSetup(); break;
        case 2:
            // The event defaults end on the first motion channel.
            c_.Combo_MotionChannel->SetListIndex(0);
            ShowEventSetup();
            break;
        case 3: ShowPlayBackSetup(); break;
        case 4: ShowDisplaySetup(); break;
        case 5: ShowNetworkSetup(); break;
        case 6: ShowSystemSetup(); break;
        default: break;
        }
    };
    return h;
}

void MainForm::FormLoad() {
    CurrentUserIndex = 0;
    ModIcon::SetFormIcon(this, kIconFile);

    // Models with three aux outputs.
    const bool fourthAux = AuxOutputsShown(s_.Target.ModelCode) != 3;
    c_.AuxPortLabel[3]->setVisible(fourthAux);
    c_.Combo_AuxPortActiveOut[3]->setVisible(fourthAux);
    c_.Combo_AuxPortFunctionOut[3]->setVisible(fourthAux);

    setWindowTitle(QString::fromStdString(MainWindowCaption(s_)));

    QMenu* language = menuNamed(QStringLiteral("Menu_Language"));
    if (s_.LanguageLoaded) {
        ModPublicVariable::SetFormLanguage(s_.CurrentLanguage, this);
        SetMenuCaption();
    } else {
        // The captions set in the constructor remain, and with no texts loaded the menu is shut
        // off as a whole.
        language->setEnabled(false);
        language->menuAction()->setEnabled(false);
    }

    setFixedSize(Twips(kWidthTwips), Twips(kHeightTwips));
    // The lists come first, since an index can be selected only once entries exist. Menu_Click
    // ends in ApplyAllChannel and so runs before SetAllDefaults; the defaults are set after it and
    // then shown by CtrlValueSetting.
    FillComboList();
    Menu_Click(0);
    SetAllDefaults(s_);
    // The camera defaults end on the first channel.
    c_.Combo_CameraSetup_Channel->SetListIndex(0);
    CtrlValueSetting();

    const std::string transport = ToolSettings::Get("Communication", "Value", "");
    // A first start without a saved value counts as 1, the serial line, as does a saved 1. A saved
    // 0 selects the network and ticks its entry, and other text gives type 0 without a tick.
    if (transport == "1" || transport.empty()) {
        s_.CommunicationType = 1;
        RestoreCommSetting();
    } else if (transport == "0") {
        s_.CommunicationType = 0;
        actionNamed(QStringLiteral("Menu_Network"))->setChecked(true);
    } else {
        s_.CommunicationType = 0;
    }
    // Runs after RestoreCommSetting, so that a port ticked by then is seen. The text means 115200
    // baud, 8 data bits, no parity and 1 stop bit.
    for (int i = 1; i <= 4; ++i)
        if (actionNamed(QStringLiteral("Menu_Com%1").arg(i))->isChecked())
            setupPanel_->setText(QStringLiteral("115200 8-N-1"));

    ApplyTopmostRule(this, s_.NotifyFlag);
    CentreOnScreen(this);
}

void MainForm::CtrlValueSetting() {
    ShowCameraSetup();
    ShowRecordSetup();
    ShowEventSetup();
    ShowPlayBackSetup();
    ShowDisplaySetup();
    ShowNetworkSetup();
    ShowSystemSetup();
}

// Centres the page in the frame, less the status bar's height. The camera page, 8775 of 9975 twips
// wide, keeps 600 on either side; vertically, half the bar's height is taken off the top margin.
// The size hint needs no finished layout, and FormLoad gets here before the window is shown.
void MainForm::placePage(QWidget* p) {
    const QRect f = frame_->geometry();
    const int statusHeight = statusBar()->sizeHint().height();
    p->move(f.left() + (f.width() - p->width()) / 2, f.top() + (f.height() - p->height() - statusHeight) / 2);
}

void MainForm::Menu_Click(int index) {
    if (index < 0 || index > 7)
        return;
    // A Windows colour value holds red in its lowest byte, so 0xC0E0FF is red 255, green 224 and
    // blue 192.
    const QColor chosen = vx::toQColor(kChosenButtonColour);
    const QColor face = palette().color(QPalette::Button);
    for (int i = 0; i < 8; ++i) {
        QPushButton* b = buttons_[static_cast<std::size_t>(i)];
        const QColor back = i == index ? chosen : face;
        QPalette pal = b->palette();
        pal.setColor(QPalette::Button, back);
        b->setPalette(pal);
        // The style would shade the colour; the chosen page's colour shows flat.
        b->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 2px outset %2; }"
                                        " QPushButton:pressed { border-style: inset; }")
                             .arg(back.name(), face.darker(140).name()));
    }
    // Index 7 has no page: it only recolours the buttons, leaves the shown page in place and still
    // runs ApplyAllChannel.
    if (index < kPageCount) {
        QWidget* shown = pages_[static_cast<std::size_t>(index)];
        // These heights repeat kPages. They are restored before placePage, which centres by the
        // current height.
        if (index == 1)
            shown->resize(shown->width(), Twips(5655));
        if (index == 5)
            shown->resize(shown->width(), Twips(5000));
        for (QWidget* p : pages_)
            p->setVisible(p == shown);
        placePage(shown);
        shown->raise();
        switch (index) {
        case 2:
            c_.Combo_MotionChannel->setVisible(true);
            c_.Combo_MotionChannel->setFocus();
            break;
        case 3:
            c_.Combo_Playback_Channel->setFocus();
            break;
        case 4:
            // The result is tested, so a stored value without a matching button just leaves the
            // focus where it is.
            if (QRadioButton* b = c_.Display_CameraName->Button(s_.Records.Display.DisplayCameraName))
                b->setFocus();
            break;
        case 5:
            c_.txtDNSServer1->setFocus();
            break;
        case 6:
            c_.txtDVRName->setFocus();
            break;
        default:
            break;
        }
    }
    ApplyAllChannel();
}

void MainForm::SetMenuCaption() {
    for (const MenuText& m : kMenuTexts) {
        const QString text = ModResource::GetResString(m.Text, s_.CurrentLanguage);
        if (QAction* a = actionNamed(QString::fromLatin1(m.Name)))
            a->setText(text);
        if (QMenu* menu = menuNamed(QString::fromLatin1(m.Name)))
            menu->setTitle(text);
    }
}

// Menu index 1 to 18 becomes row 0 to 17; the hidden slot 0 gives -1, which ChangeLanguage
// ignores.
void MainForm::Language_Click(int index) { ChangeLanguage(index - 1); }

void MainForm::ChangeLanguage(int row) {
    if (row < 0 || row >= kLanguageCount)
        return;
    // Checked before anything is stored, so a missing file leaves the current language and the
    // registry value alone.
    if (!LanguageFileExists(row)) {
        ShowFixedMessage(this, LoadErrorText(row));
        return;
    }
    // One pass ticks the chosen entry and clears the rest, so the slots 1 to 18 must be filled by
    // now.
    for (int r = 0; r < kLanguageCount; ++r)
        languages_[static_cast<std::size_t>(r + 1)]->setChecked(r == row);
    s_.CurrentLanguage = LanguageTable()[static_cast<std::size_t>(row)].LangId;
    // CurrentLanguage already holds the new LANGID here, which ShowMessage uses, but captions and
    // registry are left as they are.
    if (!s_.LanguageLoaded)
        return;
    ModRegistry::SetRegString(vx::HKEY_LOCAL_MACHINE, kEnvironmentsKey, kValueLanguage,
                              std::to_string(s_.CurrentLanguage));
    ModPublicVariable::SetFormLanguage(s_.CurrentLanguage, this);
    SetMenuCaption();
}

void MainForm::Menu_About_Click() {
    InfoForm info(s_, this);
    info.FormLoad();
    info.exec();
}

void MainForm::Menu_DateTimeSetup_Click() {
    DVRDateTimeSetupForm clock(s_, actionNamed(QStringLiteral("Menu_Network"))->isChecked(), MSComm1, this);
    clock.FormLoad();
    // Sent before exec, which blocks until the dialog closes; a directly connected receiver can
    // still reach the dialog here, and it is destroyed when this method returns.
    emit dialogOpening(&clock);
    clock.exec();
}

void MainForm::Menu_Exit_Click() {
    // Ends at once: no exit notice, the transport is not saved.
    ended_ = true;
    // With ended_ set, a close event that follows skips FormUnload.
    hide();
    if (onEnd_)
        onEnd_();
}

bool MainForm::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return QMainWindow::event(e);
}

void MainForm::FormActivate() {
    if (s_.ConnectInfoGiven && !s_.AutoReadDone) {
        s_.CommunicationType = 0;
        actionNamed(QStringLiteral("Menu_Network"))->setChecked(true);
        // Set before the read, so that an activation arriving while it runs doesn't start a second
        // one.
        s_.AutoReadDone = true;
        Menu_UpLoad_Click();
    }
    // Topmost was applied once before the window was shown.
}

void MainForm::closeEvent(QCloseEvent* e) {
    e->accept();
    if (!ended_)
        FormUnload();
}

// ended_ goes first, so a second close event does nothing more. The exit notice is posted, not
// sent, so closing doesn't wait for the other window, and it is skipped when NotifyFlag isn't 0 or
// no such window exists. onEnd comes last, after the transport is saved.
void MainForm::FormUnload() {
    ended_ = true;
    if (s_.NotifyFlag == 0)
        if (const vx::WindowHandle client = vx::FindWindow(kExitNoticeWindow))
            vx::PostMessage(client, kExitNotice, 0, 0);
    ToolSettings::Save("Communication", "Value", std::to_string(s_.CommunicationType));
    if (onEnd_)
        onEnd_();
}

} // namespace falbrek
