// The main window's network link: the POST that carries the frames to the
// recorder's CGI program, the reply cut into frame lines, and the 60-tick
// limit of a network transfer. Bodies and addresses are never logged: the
// request frames carry the password.
#include "setuptool/main_form.h"

#include <QAction>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>

#include "platform/clock.h"
#include "platform/http.h"

#include "setuptool/language.h"
#include "setuptool/setup_state.h"
#include "setuptool/transmit_form.h"

namespace falbrek {

namespace {

constexpr int kTickMs = 1000;
constexpr int kTickLimit = 60;
constexpr const char* kCgiPath = "/cgi-bin/webapp.cgi";
constexpr const char* kFormHeader = "Content-Type:application/x-www-form-urlencoded";
constexpr std::string_view kStartMark = "<start>";
constexpr std::string_view kEndMark = "<end>";
// A whole 16-channel read is about 20 KB.
constexpr std::size_t kMaxReplyBody = 1u << 20;

// The host of a typed address: a leading "http://" is the scheme we use anyway.
std::string hostOf(const std::string& address) {
    static constexpr std::string_view kScheme = "http://";
    if (address.size() >= kScheme.size() &&
        std::equal(kScheme.begin(), kScheme.end(), address.begin(),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
        return address.substr(kScheme.size());
    return address;
}

} // namespace

void MainForm::wireInet() {
    timerNetwork_->setTimerType(Qt::PreciseTimer);
    timerNetwork_->setInterval(std::max(1, static_cast<int>(kTickMs * vx::timeScale())));
    connect(timerNetwork_, &QTimer::timeout, this, [this] { Timer_Network_Timer(); });
}

bool MainForm::networkChecked() const { return actionNamed(QStringLiteral("Menu_Network"))->isChecked(); }

void MainForm::PostRequest(const std::string& requestText) {
    if (!Inet_)
        Inet_ = std::make_unique<vx::http::AsyncRequest>();
    vx::http::Request r;
    r.method = vx::http::Request::kPost;
    r.host = hostOf(s_.Target.Address);
    r.port = s_.Target.Port;
    r.path = kCgiPath;
    r.body = "MODE=5&OP=16&LEN=" + std::to_string(requestText.size()) + "&REQ=" + requestText;
    r.headers = {kFormHeader};
    r.maxBody = kMaxReplyBody;
    // One request at a time: a new one replaces whatever still runs, also
    // one an ended transfer left open.
    Inet_->Cancel();
    Inet_->Start(r, [this, serial = transferSerial_](const vx::http::Result& result) {
        if (serial != transferSerial_)
            return;
        if (result.ok)
            Inet_StateChanged(12, result.body);
        else
            Inet_StateChanged(11);
    });
}

void MainForm::Inet_StateChanged(int state, const std::string& body) {
    // An error shows nothing: the tick limit ends the transfer.
    if (state != 12)
        return;
    // A reply that finds its transfer ended belongs to no one.
    if (!s_.UpLoadInProgress && !s_.Transfer.DownLoadInProgress)
        return;
    if (body.empty()) {
        endTransfer(269);
        return;
    }
    ParseInetResponse(body);
}

void MainForm::ParseInetResponse(const std::string& body) {
    const std::size_t start = body.find(kStartMark);
    const std::size_t end = body.find(kEndMark);
    if (start == std::string::npos || end == std::string::npos || end < start + kStartMark.size()) {
        endTransfer(269);
        return;
    }
    const std::size_t from = start + kStartMark.size();
    const std::string text = body.substr(from, end - from);
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t lf = text.find('\n', at);
        if (lf == std::string::npos)
            lf = text.size();
        std::string line = text.substr(at, lf - at);
        at = lf + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if (s_.UpLoadInProgress)
            HandleNetUpLoadReply(line);
        else if (s_.Transfer.DownLoadInProgress)
            HandleNetDownLoadReply(line);
        else
            return;
    }
}

bool MainForm::CheckOKReply(const std::string& text) { return text.find("OK") != std::string::npos; }

void MainForm::Timer_Network_Timer() {
    ++networkTicks_;
    if (transmit_)
        transmit_->Progress->setValue(std::min(networkTicks_, kTickLimit));
    if (networkTicks_ == kTickLimit) {
        timerNetwork_->stop();
        ShowMessage(this, s_.CurrentLanguage, 269);
        if (transmit_)
            transmit_->Close();
    }
}

} // namespace falbrek
