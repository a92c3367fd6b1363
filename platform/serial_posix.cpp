/*
 * Drives a raw serial line through termios and reports its input as a Qt signal. Settings are
 * checked and stored first; opening the port turns them into line modes through apply(), drops old
 * bytes and puts a read notifier on the descriptor. Arriving bytes then lead from the notifier
 * through onActivated() to the signal, whose receiver fetches them with ReadAll(). The descriptor
 * and the notifier live and end together: Open() makes both and Close() ends both.
 */
#include "platform/serial.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace vx::serial {

namespace {

struct Speed {
    int baud;
    speed_t code;
};

// SetSettings() refuses rates outside this table, so baud_ has a termios code whenever apply()
// looks it up.
constexpr Speed kSpeeds[] = {
    {110, B110},     {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},
    {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600},
    {115200, B115200},
};

// The control's own answer to a settings string it cannot take.
constexpr const char* kInvalidSettings = "Invalid property value";

bool speedCode(int baud, speed_t* code) {
    for (const Speed& s : kSpeeds)
        if (s.baud == baud) {
            *code = s.code;
            return true;
        }
    return false;
}

// Takes digits only, so a sign or an inner blank fails. Seven characters cap the value at 9999999,
// which keeps the sum below within an int. "9600" grows as 9, 96, 960, 9600.
bool readInt(const std::string& text, int* out) {
    if (text.empty() || text.size() > 7)
        return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

} // namespace

std::string DevicePath(int port) {
    const std::string var = "VX_COM" + std::to_string(port);
    // A variable that is set but empty counts as unset.
    if (const char* p = std::getenv(var.c_str()); p && *p)
        return p;
    return "/dev/ttyS" + std::to_string(port - 1);
}

SerialPort::SerialPort(QObject* parent) : QObject(parent) {}

SerialPort::~SerialPort() { Close(); }

// Parses into locals and stores them only after all checks pass. "9600, E,7,2" is stored as 9600,
// 'e', 7 and 2.
bool SerialPort::SetSettings(const std::string& settings, std::string* error) {
    std::string parts[4];
    std::size_t at = 0;
    int count = 0;
    for (; count < 4; ++count) {
        const std::size_t comma = settings.find(',', at);
        parts[count] = trimmed(settings.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) {
            // The last field has no comma after it, so it is counted here: "9600,n" ends with
            // count 2 and is refused.
            ++count;
            break;
        }
        at = comma + 1;
    }
    int baud = 0, data = 0, stop = 0;
    speed_t code{};
    // Five fields would also leave count at 4, hence the separate count of commas. The size test
    // on the parity must precede strchr, which would match the zero at the end of an empty text.
    const bool ok = count == 4 && std::count(settings.begin(), settings.end(), ',') == 3 && readInt(parts[0], &baud) &&
                    speedCode(baud, &code) && parts[1].size() == 1 &&
                    std::strchr("nNeEoO", parts[1][0]) != nullptr && readInt(parts[2], &data) && data >= 5 &&
                    data <= 8 && readInt(parts[3], &stop) && (stop == 1 || stop == 2);
    if (!ok) {
        if (error)
            *error = kInvalidSettings;
        return false;
    }
    baud_ = baud;
    // Bit 0x20 makes an ASCII capital small, 'E' (0x45) to 'e' (0x65), the form apply() compares
    // with.
    parity_ = static_cast<char>(parts[1][0] | 0x20);
    dataBits_ = data;
    stopBits_ = stop;
    if (IsOpen())
        apply();
    return true;
}

std::string SerialPort::Settings() const {
    return std::to_string(baud_) + "," + parity_ + "," + std::to_string(dataBits_) + "," + std::to_string(stopBits_);
}

bool SerialPort::apply() {
    termios t{};
    if (tcgetattr(fd_, &t) != 0)
        return false;
    // This also selects 8 data bits and no parity, so it must come before the stored settings are
    // put in.
    cfmakeraw(&t);
    speed_t code = B115200;
    speedCode(baud_, &code);
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
    // The lines below only set bits, so the old size, parity and stop bits have to go first.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // dataBits_ stays within 5 to 8, so the index is 0 to 3; 7 picks CS7 at index 2. CLOCAL
    // ignores the modem status lines and CREAD turns the receiver on.
    t.c_cflag |= kSizes[dataBits_ - 5] | CLOCAL | CREAD;
    if (parity_ == 'e')
        t.c_cflag |= PARENB;
    else if (parity_ == 'o')
        t.c_cflag |= PARENB | PARODD;
    if (stopBits_ == 2)
        t.c_cflag |= CSTOPB;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd_, TCSANOW, &t) == 0;
}

bool SerialPort::Open(std::string* error) {
    if (IsOpen())
        return true;
    const std::string path = DevicePath(port_);
    // O_NONBLOCK keeps the open from waiting for a carrier, and later reads and writes from
    // blocking the thread. O_NOCTTY keeps the line from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    if (!isatty(fd)) {
        ::close(fd);
        if (error)
            *error = "not a serial line";
        return false;
    }
    fd_ = fd;
    if (!apply()) {
        // The text is taken before Close(), which may change errno.
        if (error)
            *error = std::strerror(errno);
        Close();
        return false;
    }
    // Flushing before the notifier exists keeps bytes from before the open from raising an event.
    tcflush(fd_, TCIOFLUSH);
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { onActivated(); });
    return true;
}

void SerialPort::Close() {
    if (notifier_) {
        notifier_->setEnabled(false);
        // A receiver of readable() may call Close() while the notifier is still emitting, so its
        // deletion is left to the event loop.
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void SerialPort::onActivated() {
    if (!notifier_ || inEvent_)
        return;
    if (BytesWaiting() == 0) {
        // Readable with nothing to read: the other end hung up. Stop
        // listening until the port is opened again.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            notifier_->setEnabled(false);
        return;
    }
    QSocketNotifier* n = notifier_;
    // Unread bytes would fire the notifier again in any event loop the receiver runs, so it stays
    // off until the receiver returns.
    n->setEnabled(false);
    inEvent_ = true;
    emit readable();
    inEvent_ = false;
    // The receiver may have closed the port.
    if (notifier_ == n)
        n->setEnabled(true);
}

void SerialPort::FlushInput() {
    if (IsOpen())
        tcflush(fd_, TCIFLUSH);
}

void SerialPort::FlushOutput() {
    if (IsOpen())
        tcflush(fd_, TCOFLUSH);
}

int SerialPort::BytesWaiting() const {
    if (!IsOpen())
        return 0;
    int n = 0;
    if (ioctl(fd_, FIONREAD, &n) != 0)
        return 0;
    return n;
}

bool SerialPort::Write(const std::string& bytes) {
    if (!IsOpen())
        return false;
    // Counts the bytes the line has taken. If 60 of 100 went out, the next call offers 40 from
    // offset 60. A false result can therefore follow a partly sent text.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // The line's buffer is full: wait a little for room, never long.
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 1000) > 0)
                continue;
        }
        return false;
    }
    return true;
}

std::string SerialPort::ReadAll() {
    std::string out;
    if (!IsOpen())
        return out;
    char buf[1024];
    // Reads until nothing is left, so input larger than buf comes back whole; 2500 bytes need at
    // least three reads.
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    return out;
}

} // namespace vx::serial
