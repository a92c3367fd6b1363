/*
 * Asks for the password, and for a network target also the address and port, and puts them into
 * the shared SetupState once OK accepts them. Run resets the window through FormLoad, then either
 * feeds the hook's answers through the boxes and cmd_OK_Click or shows the window modally. Both
 * ways report through the accepted flag. The connect type must be set before Run, because it
 * decides the layout, the number of values asked for and what OK stores.
 */
#include "setuptool/login_form.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "platform/dialogs.h"
#include "platform/msgbox.h"

#include "setuptool/form_controls.h"
#include "setuptool/form_language.h"
#include "setuptool/input_filters.h"
#include "setuptool/language.h"
#include "setuptool/setup_state.h"
#include "setuptool/window_frame.h"

namespace falbrek {

namespace {

constexpr int kWidthTwips = 4560;
constexpr int kNetworkHeightTwips = 2820;
constexpr int kSerialHeightTwips = 1920;
// A hook that keeps answering with entries the window refuses is taken as
// a cancel after this many asks.
constexpr int kMaxAsks = 8;

QLabel* label(const char* name, const char* text, int tag, QWidget* parent) {
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    SetTag(l, tag);
    return l;
}

} // namespace

LoginForm::LoginForm(SetupState& s, QWidget* parent) : QDialog(parent), s_(s) {
    setObjectName(QStringLiteral("LoginForm"));
    setWindowTitle(QStringLiteral("Login"));
    SetFixedToolWindow(this);
    setFont(DesignFont());

    lblAddress_ = label("lblAddress", "DVR Address", 288, this);
    lblPort_ = label("lblPort", "Port", 191, this);
    lblPassword_ = label("lblPassword", "Password", 168, this);
    txtAddress = new TextBox(QStringLiteral("txtAddress"), this);
    txtAddress->MaxLength = 30;
    txtPort = new TextBox(QStringLiteral("txtPort"), this);
    txtPort->MaxLength = 4;
    txtPort->KeyPress = [](int& key) { ModCtrlFunction::CheckNumberKey(key); };
    txtPassword = new TextBox(QStringLiteral("txtPassword"), this);
    txtPassword->MaxLength = 8;
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPassword->KeyPress = [](int& key) { ModCtrlFunction::CheckTextKey(key); };
    for (TextBox* box : {txtAddress, txtPort, txtPassword}) {
        box->GotFocus = [box] { ModCtrlFunction::SelectAllText(box); };
        // The buttons aren't auto-default, so Enter in a box reaches OK only through this filter.
        box->installEventFilter(this);
    }

    cmdOk_ = new QPushButton(QStringLiteral("OK"), this);
    cmdOk_->setObjectName(QStringLiteral("cmd_OK"));
    SetTag(cmdOk_, 233);
    cmdOk_->setAutoDefault(false);
    cmdCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel_->setObjectName(QStringLiteral("cmd_Cancel"));
    cmdCancel_->setAutoDefault(false);
    connect(cmdOk_, &QPushButton::clicked, this, [this] { cmd_OK_Click(); });
    connect(cmdCancel_, &QPushButton::clicked, this, [this] { cmd_Cancel_Click(); });
}

void LoginForm::FormLoad() {
    ModIcon::SetFormIcon(this, kIconFile);
    const bool network = connectType_ == kNetwork;
    MoveTwips(lblAddress_, 240, 240, 1455, 255);
    MoveTwips(txtAddress, 1800, 200, 2500, 315);
    MoveTwips(lblPort_, 240, 720, 1455, 255);
    MoveTwips(txtPort, 1800, 680, 1000, 315);
    // Without the address and port rows the password moves up from 1200 to 360 twips and the
    // buttons from 1800 to 960, both by 840.
    const int passwordTop = network ? 1200 : 360;
    MoveTwips(lblPassword_, 240, passwordTop + 40, 1455, 255);
    MoveTwips(txtPassword, 1800, passwordTop, 1500, 315);
    const int buttonTop = network ? 1800 : 960;
    MoveTwips(cmdOk_, 960, buttonTop, 1215, 375);
    MoveTwips(cmdCancel_, 2400, buttonTop, 1215, 375);
    // The list type is spelled out because labels and text boxes are different pointer types, from
    // which no common one is deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{lblAddress_, txtAddress, lblPort_, txtPort})
        w->setVisible(network);
    setFixedSize(Twips(kWidthTwips), Twips(network ? kNetworkHeightTwips : kSerialHeightTwips));
    if (s_.LanguageLoaded)
        ModPublicVariable::SetFormLanguage(s_.CurrentLanguage, this);
    for (TextBox* box : {txtAddress, txtPort, txtPassword})
        box->SetText(QString());
    ApplyTopmostRule(this, s_.NotifyFlag);
    // Cleared on each load, so a window closed without either button counts as not accepted, even
    // after an earlier accepted run.
    accepted_ = false;
}

bool LoginForm::Run() {
    FormLoad();
    const bool network = connectType_ == kNetwork;
    vx::dialogs::Request req;
    req.kind = vx::dialogs::kPrompt;
    req.caption = windowTitle();
    req.text = network ? QStringLiteral("DVR Address\nPort\nPassword") : QStringLiteral("Password");
    req.values = network ? std::vector<QString>{QString(), QString(), QString()} : std::vector<QString>{QString()};
    int answer = vx::IDCANCEL;
    if (!vx::dialogs::ask(req, &answer)) {
        CentreOnScreen(this);
        exec();
        return accepted_;
    }
    for (int asked = 1;; ++asked) {
        // A wrong number of values is handled like a cancel, which also guards the indexing of
        // req.values below.
        if (answer != vx::IDOK || req.values.size() != (network ? 3u : 1u)) {
            cmd_Cancel_Click();
            return false;
        }
        // The window's own limits and filters hold for the answers too.
        auto typed = [](TextBox* box, const QString& text, void (*filter)(int&)) {
            QString kept;
            for (QChar c : text) {
                // Characters from 128 up become 0 and are dropped. Dropped ones don't count
                // towards the limit: with four digits allowed, "80a16" gives 8016.
                int key = c.unicode() < 128 ? c.unicode() : 0;
                if (filter)
                    filter(key);
                if (key != 0 && (box->MaxLength == 0 || kept.size() < box->MaxLength))
                    kept += QChar(key);
            }
            box->SetText(kept);
        };
        if (network) {
            // The address box has no key filter, so its answer is only cut to length.
            txtAddress->SetText(req.values[0].left(txtAddress->MaxLength));
            typed(txtPort, req.values[1], ModCtrlFunction::CheckNumberKey);
        }
        typed(txtPassword, req.values.back(), ModCtrlFunction::CheckTextKey);
        cmd_OK_Click();
        // Only a blank network address is refused, so the serial prompt ends after one answer.
        if (accepted_ || asked >= kMaxAsks)
            return accepted_;
        req.values = network ? std::vector<QString>{txtAddress->text(), txtPort->text(), txtPassword->text()}
                             : std::vector<QString>{txtPassword->text()};
        // The result of this ask isn't tested; the preset cancel ends the loop if no answer comes.
        answer = vx::IDCANCEL;
        vx::dialogs::ask(req, &answer);
    }
}

void LoginForm::cmd_OK_Click() {
    // The password is taken on OK only: a cancelled window leaves the stored
    // one (also one from the command line) as it was.
    const std::string password = txtPassword->text().toLatin1().toStdString();
    if (connectType_ == kNetwork) {
        if (txtAddress->text().trimmed().isEmpty()) {
            ShowMessage(this, s_.CurrentLanguage, 289);
            txtAddress->setFocus();
            return;
        }
        // Nothing in the target changes before the address check has passed.
        SetTargetPassword(s_.Target, password);
        s_.Target.Address = txtAddress->text().toStdString();
        // An empty port means 80, and four digits at most keep the number within 16 bits.
        s_.Target.Port = txtPort->text().isEmpty() ? 80 : static_cast<std::uint16_t>(txtPort->text().toUInt());
    } else {
        SetTargetPassword(s_.Target, password);
    }
    accepted_ = true;
    // Run's hook path calls this while the window isn't shown; then the flag alone carries the
    // result and there is no modal loop to end.
    if (isVisible())
        accept();
}

void LoginForm::cmd_Cancel_Click() {
    accepted_ = false;
    if (isVisible())
        reject();
}

// Returning true for Enter keeps it from the box and the dialog; Key_Enter is the one on the
// keypad.
bool LoginForm::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            cmd_OK_Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

} // namespace falbrek
