#pragma once
// DVR Setup > Date & Time Setup: a date and a time, from the PC's clock or
// changed by hand, sent to the recorder as its clock command (a GET of the
// web interface over the network, the "settimestr" line over the serial
// port). It reads and changes nothing of the parameter set. Its texts are
// English in every interface language.
#include <QDateTime>
#include <QDialog>

#include <memory>
#include <string>

class QDateEdit;
class QPushButton;
class QTimeEdit;

namespace vx::http {
class AsyncRequest;
struct Result;
} // namespace vx::http

namespace vx::serial {
class SerialPort;
}

namespace falbrek {

struct SetupState;

// Percent-encodes every byte but the unreserved ones (letters, digits and
// "-._~"), so a password of letters and digits stays as it is.
std::string PercentEncode(const std::string& value);

// The clock command's texts for a date and time: "yyMMddhhmmss" and the
// serial line "settimestr yyyy MM dd hh mm ss\n".
std::string ClockRequestText(const QDateTime& t);
std::string ClockSerialLine(const QDateTime& t);
// The request path with the password field's NULs removed and encoded.
std::string ClockRequestPath(const SetupState& s, const QDateTime& t);

class DVRDateTimeSetupForm : public QDialog {
    Q_OBJECT
public:
    // network: the transport checked in the main window; serial: its port.
    DVRDateTimeSetupForm(SetupState& s, bool network, vx::serial::SerialPort* serial, QWidget* parent = nullptr);
    ~DVRDateTimeSetupForm() override;

    void FormLoad();
    void SetPCTime();
    void cmdApply_Click();
    void SendDateTime();

    // The pickers' date and time together.
    QDateTime Chosen() const;
    // A clock request sent over the network and not answered yet.
    bool Waiting() const;

    QDateEdit* DVRDate = nullptr;
    QTimeEdit* DVRTime = nullptr;
    QPushButton* cmdSetPCTime = nullptr;
    QPushButton* cmdApply = nullptr;

private:
    void answered(const vx::http::Result& r);

    SetupState& s_;
    bool network_;
    vx::serial::SerialPort* serial_;
    std::unique_ptr<vx::http::AsyncRequest> request_;
};

} // namespace falbrek
