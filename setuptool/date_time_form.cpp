/*
 * Shows a date and a time, asks for the login and sends them to the recorder as its clock command.
 * FormLoad fills the pickers from the PC's clock; Apply runs the login and then SendDateTime,
 * which branches on the transport fixed at construction. Over the network the request runs in the
 * background and its outcome is reported when it returns; over the serial port one line is written
 * and no answer is awaited. Address, port and password are read from the shared SetupState at the
 * moment of sending.
 */
#include "setuptool/date_time_form.h"

#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>

#include "platform/http.h"
#include "platform/serial.h"

#include "setuptool/form_controls.h"
#include "setuptool/form_language.h"
#include "setuptool/language.h"
#include "setuptool/login_form.h"
#include "setuptool/setup_state.h"
#include "setuptool/window_frame.h"

namespace falbrek {

namespace {

constexpr int kTextNoAnswer = 269;
constexpr int kTextClockSet = 318;
constexpr int kTextClockRefused = 319;
// The whole GET, connection included; the recorder answers at once.
constexpr std::uint32_t kClockTimeoutMs = 30000;

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// The host part of the recorder's address: a scheme and a path the
// operator may have typed are not part of it.
std::string hostOf(std::string address) {
    // The scheme goes first, because its own slashes would otherwise be taken for the start of the
    // path and leave "http:" as the host.
    const auto scheme = address.find("://");
    if (scheme != std::string::npos)
        address.erase(0, scheme + 3);
    const auto slash = address.find('/');
    if (slash != std::string::npos)
        address.erase(slash);
    return address;
}

} // namespace

std::string PercentEncode(const std::string& value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char ch : value) {
        // The cast keeps bytes from 0x80 up positive where char is signed; otherwise c >> 4 could
        // index before the table. The byte 0xE9 becomes "%E9".
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Each part is padded to two digits, so a valid date and time give 12 characters; 7:05:09 in the
// morning ends the text with "070509".
std::string ClockRequestText(const QDateTime& t) {
    return (t.date().toString(QStringLiteral("yyMMdd")) + t.time().toString(QStringLiteral("HHmmss"))).toStdString();
}

std::string ClockSerialLine(const QDateTime& t) {
    return "settimestr " +
           (t.date().toString(QStringLiteral("yyyy MM dd ")) + t.time().toString(QStringLiteral("HH mm ss")))
               .toStdString() +
           "\n";
}

std::string ClockRequestPath(const SetupState& s, const QDateTime& t) {
    std::string password;
    // Zero bytes are skipped wherever they stand, so the field's padding does not reach the
    // request.
    for (std::uint8_t b : s.Target.Password)
        if (b != 0)
            password.push_back(static_cast<char>(b));
    // LEN is measured on this very text, 12 for a valid time, so the length and the content cannot
    // drift apart.
    const std::string request = ClockRequestText(t);
    return "/cgi-bin/webapp.cgi?MODE=5&OP=19&ID=ADMIN&PW=" + PercentEncode(password) +
           "&LEN=" + std::to_string(request.size()) + "&REQ=" + request;
}

// The widgets are built and wired here, but they show the PC's clock only once FormLoad has run.
// serial may be null; SendDateTime then sends nothing on the serial path.
DVRDateTimeSetupForm::DVRDateTimeSetupForm(SetupState& s, bool network, vx::serial::SerialPort* serial,
                                           QWidget* parent)
    : QDialog(parent), s_(s), network_(network), serial_(serial), request_(std::make_unique<vx::http::AsyncRequest>()) {
    setObjectName(QStringLiteral("DVRDateTimeSetupForm"));
    setWindowTitle(QStringLiteral("DVR Date & Time Setup"));
    SetFixedToolWindow(this);
    setFont(DesignFont());
    setModal(true);

    auto* frame = new QGroupBox(QStringLiteral("DVR Time"), this);
    frame->setObjectName(QStringLiteral("Frame1"));
    MoveTwips(frame, 120, 120, 4335, 1335);
    auto* dateLabel = new QLabel(QStringLiteral("Date Setup"), frame);
    dateLabel->setObjectName(QStringLiteral("lblDate"));
    MoveTwips(dateLabel, 180, 390, 1900, 255);
    DVRDate = new QDateEdit(frame);
    DVRDate->setObjectName(QStringLiteral("DVRDate"));
    MoveTwips(DVRDate, 2160, 330, 1995, 345);
    auto* timeLabel = new QLabel(QStringLiteral("Time Setup(h/m/s)"), frame);
    timeLabel->setObjectName(QStringLiteral("lblTime"));
    MoveTwips(timeLabel, 180, 870, 1900, 255);
    DVRTime = new QTimeEdit(frame);
    DVRTime->setObjectName(QStringLiteral("DVRTime"));
    MoveTwips(DVRTime, 2160, 810, 1995, 345);

    cmdSetPCTime = new QPushButton(QStringLiteral("Set to PC Time"), this);
    cmdSetPCTime->setObjectName(QStringLiteral("cmdSetPCTime"));
    MoveTwips(cmdSetPCTime, 120, 1590, 2100, 405);
    cmdApply = new QPushButton(QStringLiteral("Apply to DVR"), this);
    cmdApply->setObjectName(QStringLiteral("cmdApply"));
    MoveTwips(cmdApply, 2355, 1590, 2100, 405);
    // Push buttons in a QDialog are auto-default, so without this Enter in a picker could press
    // one of them.
    for (QPushButton* b : {cmdSetPCTime, cmdApply})
        b->setAutoDefault(false);
    connect(cmdSetPCTime, &QPushButton::clicked, this, [this] { SetPCTime(); });
    connect(cmdApply, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
    setFixedSize(sizeHint().expandedTo(QSize(cmdApply->geometry().right() + 9, cmdApply->geometry().bottom() + 9)));
}

// Leaving the dialog abandons an unanswered request: its answer belongs to
// this window alone.
DVRDateTimeSetupForm::~DVRDateTimeSetupForm() = default;

void DVRDateTimeSetupForm::FormLoad() {
    ModIcon::SetFormIcon(this, kIconFile);
    DVRDate->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    DVRTime->setDisplayFormat(QStringLiteral("HH : mm : ss"));
    SetPCTime();
    ApplyTopmostRule(this, s_.NotifyFlag);
    CentreOnScreen(this);
}

void DVRDateTimeSetupForm::SetPCTime() {
    // One reading serves both pickers; two could straddle midnight and pair the old date with the
    // new day's time.
    const QDateTime now = QDateTime::currentDateTime();
    DVRDate->setDate(now.date());
    DVRTime->setTime(now.time());
}

QDateTime DVRDateTimeSetupForm::Chosen() const { return QDateTime(DVRDate->date(), DVRTime->time()); }

bool DVRDateTimeSetupForm::Waiting() const { return request_->Busy(); }

void DVRDateTimeSetupForm::cmdApply_Click() {
    // The login is asked on every Apply, with connection data given too.
    LoginForm login(s_, this);
    // Type 1 is used for the serial port and also for the network when ConnectInfoGiven is set;
    // only a network session without connection data gets kNetwork.
    login.SetConnectType(s_.ConnectInfoGiven || !network_ ? 1 : LoginForm::kNetwork);
    if (!login.Run())
        return;
    SendDateTime();
}

void DVRDateTimeSetupForm::SendDateTime() {
    const QDateTime t = Chosen();
    if (network_) {
        vx::http::Request r;
        r.method = vx::http::Request::kGet;
        r.host = hostOf(s_.Target.Address);
        // Port 0 stands for not set and falls back to 80, the HTTP default.
        r.port = s_.Target.Port ? s_.Target.Port : 80;
        // Carries the password: never logged.
        r.path = ClockRequestPath(s_, t);
        r.totalTimeoutMs = kClockTimeoutMs;
        r.maxBody = 64 * 1024;
        // Cancelling first lets a second Apply replace a pending request, so the form waits for
        // one answer at a time.
        request_->Cancel();
        request_->Start(r, [this](const vx::http::Result& res) { answered(res); });
        return;
    }
    if (!serial_)
        return;
    // Both buffers are emptied first, so that leftovers of earlier traffic do not mix with the
    // clock line.
    serial_->FlushOutput();
    serial_->FlushInput();
    if (serial_->IsOpen())
        serial_->Write(ClockSerialLine(t));
}

void DVRDateTimeSetupForm::answered(const vx::http::Result& r) {
    // A failed transfer or an error status says as much as no answer.
    if (!r.ok || r.status < 200 || r.status > 299 || r.body.empty()) {
        ShowMessage(this, s_.CurrentLanguage, kTextNoAnswer);
        return;
    }
    // The recorder's reply counts as success when it contains "OK" in capitals anywhere; other
    // text that is not empty is shown as a refusal.
    ShowMessage(this, s_.CurrentLanguage, r.body.find("OK") != std::string::npos ? kTextClockSet : kTextClockRefused);
}

} // namespace falbrek
