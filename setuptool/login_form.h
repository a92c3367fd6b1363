#pragma once
// The login window before a transfer: address, port and password for the
// network, the password alone for the serial line.
//
// Run() asks the dialog hook first with a prompt ("Login"; values: address,
// port, password for the network, the password alone for the serial line),
// so scripted runs answer it; the answer goes through the window's own OK.
// Without a hook the window is shown modally.
#include <QDialog>

#include <cstdint>

class QLabel;
class QPushButton;

namespace falbrek {

struct SetupState;
class TextBox;

class LoginForm : public QDialog {
    Q_OBJECT
public:
    static constexpr std::int16_t kNetwork = 0;

    LoginForm(SetupState& s, QWidget* parent = nullptr);

    // 0 network; any other value serial.
    void SetConnectType(std::int16_t type) { connectType_ = type; }
    std::int16_t ConnectType() const { return connectType_; }

    void FormLoad();
    // The whole use: load, ask, and the accepted flag.
    bool Run();
    bool Accepted() const { return accepted_; }

    void cmd_OK_Click();
    void cmd_Cancel_Click();

    TextBox* txtAddress = nullptr;
    TextBox* txtPort = nullptr;
    TextBox* txtPassword = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    SetupState& s_;
    std::int16_t connectType_ = kNetwork;
    bool accepted_ = false;
    QLabel* lblAddress_ = nullptr;
    QLabel* lblPort_ = nullptr;
    QLabel* lblPassword_ = nullptr;
    QPushButton* cmdOk_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
};

} // namespace falbrek
